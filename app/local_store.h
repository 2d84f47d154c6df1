// The archive's copies kept on this machine too, for the day's film, so that it needs no
// download: a folder of the user's (mode 0700) that holds at most so many bytes, the oldest
// copies removed first. It holds copies under the names the archive pattern made (its folders
// included) and the record of the last film; it removes only names the pattern could have
// made. Every name is reached from the folder's own handle without following a symbolic link,
// so a link someone planted is never written through or removed through.
#pragma once

#include "platform/types.h"

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The cap when the user gives none.
inline constexpr char kDefaultStoreCap[] = "1G";
// "500M", "2G", "800K" or bytes; 1 MiB to 1 TiB. None otherwise.
std::optional<unsigned long long> ParseStoreCap(const std::string& text);
// Where the copies go when the user names no folder: the service's cache folder
// ($CACHE_DIRECTORY, which systemd's CacheDirectory= sets), else $XDG_CACHE_HOME/qamo/archive,
// else ~/.cache/qamo/archive.
std::string DefaultStoreFolder();

class LocalStore
{
  public:
    LocalStore() = default;
    LocalStore(const LocalStore&) = delete;
    LocalStore& operator=(const LocalStore&) = delete;
    ~LocalStore();

    // Makes `folder` (and the folders above it) unless it is there, makes it private, and
    // reads what it holds under `pattern`. False with `why` (the end of a sentence) when it is
    // not the user's own folder or cannot be made; the store is then closed.
    bool open(const std::string& folder, const std::string& pattern, unsigned long long cap,
              std::string& why);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    const std::string& folder() const { return folder_; }

    // Keeps `bytes` whole under `name` (as the pattern made it; a leading '/' is dropped), then
    // removes the oldest copies until the store holds no more than its cap.
    bool keep(const std::string& name, const std::vector<BYTE>& bytes, std::string& why);
    // The copies taken in [from, to), oldest first, as paths that reach them through the
    // store's own handle.
    std::vector<std::string> copiesBetween(std::time_t from, std::time_t to) const;
    // A path of a file of the store's own (the film while it is made, its record).
    std::string pathOf(const std::string& leaf) const;
    // The record of the last film's day; none when there is none or it is not one.
    std::optional<int> lastFilmDay() const;
    bool recordFilmDay(int day, std::string& why);

    unsigned long long bytes() const { return total_; }
    size_t count() const { return copies_.size(); }

  private:
    void scan(int fd, const std::string& prefix, size_t segment);
    // The folder holding `name` below the store, made when `make`; -1 when it cannot be.
    int parentOf(const std::string& name, bool make, std::string& leaf) const;
    void removeOldest();

    int fd_ = -1;
    std::string folder_;
    std::string pattern_;
    std::vector<std::string> segments_;
    unsigned long long cap_ = 0;
    unsigned long long total_ = 0;
    // By the time the name says, then the name: each copy's size.
    std::map<std::pair<std::time_t, std::string>, unsigned long long> copies_;
};
