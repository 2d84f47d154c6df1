/*
 * Keeps copies in a folder tree within a byte limit and indexes them in memory by time and name.
 * open checks the folder, holds it as the handle fd_, and has scan rebuild copies_ and total_ from
 * the names found; keep writes a file, updates both and calls removeOldest. Since copies_ is
 * sorted by time first, its beginning is the oldest copy, and total_ must stay the sum of its
 * sizes. File work after open starts from fd_, so the other operations need a store that opened.
 */
#include "app/local_store.h"

#include "app/archive_name.h"
#include "platform/outside_text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr char kFilmRecord[] = "last-film";

std::string systemWords(int error)
{
    return std::strerror(error);
}

bool writeAll(int fd, const BYTE* p, size_t left)
{
    // write may take fewer bytes than asked, so the rest is offered again; a result of 0 counts as
    // failure, which keeps the loop from spinning.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= size_t(n);
    }
    return true;
}

// `size` bytes whole under `leaf` in `folder`: written under a name the pattern cannot make,
// then renamed onto it. The system's errno when it failed, else 0.
int writeWholeAt(int folder, const std::string& leaf, const BYTE* data, size_t size)
{
    const std::string temp = leaf + ".tmp";
    ::unlinkat(folder, temp.c_str(), 0);
    const int fd =
        ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && writeAll(fd, data, size);
    // Saved now because close and unlinkat may overwrite errno; the value counts only when ok is
    // false.
    int error = errno;
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // Renaming replaces an existing copy in one step, so a reader finds the old contents or the
    // new, not a part.
    if (ok && ::renameat(folder, temp.c_str(), folder, leaf.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (ok)
        return 0;
    ::unlinkat(folder, temp.c_str(), 0);
    return error ? error : EIO;
}

// A folder below `fd`, never through a link.
int openFolderAt(int fd, const std::string& name)
{
    return ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Makes each folder of the absolute or relative `path` that is missing, private.
bool makeFolders(const std::string& path)
{
    // Starting at 1 skips a leading slash: /a/b makes /a, then /a/b. An existing name passes here
    // even if it is a plain file; open's O_DIRECTORY refuses that later.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}
} // namespace

std::optional<unsigned long long> ParseStoreCap(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    unsigned long long unit = 1;
    std::string digits = text;
    switch (text.back()) {
    case 'K':
        unit = 1ull << 10;
        break;
    case 'M':
        unit = 1ull << 20;
        break;
    case 'G':
        unit = 1ull << 30;
        break;
    case 'T':
        unit = 1ull << 40;
        break;
    default:
        break;
    }
    if (unit != 1)
        digits.pop_back();
    if (digits.empty() || digits.size() > 13 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long long n = std::strtoull(digits.c_str(), nullptr, 10);
    // Dividing the limit keeps the product below from overflowing: with G the quotient is 1024, so
    // 1024G passes and 1025G does not.
    if (n == 0 || n > (1ull << 40) / unit)
        return std::nullopt;
    const unsigned long long cap = n * unit;
    if (cap < (1ull << 20))
        return std::nullopt;
    return cap;
}

std::string DefaultStoreFolder()
{
    if (const char* cache = std::getenv("CACHE_DIRECTORY"); cache && cache[0] == '/') {
        // systemd may name several, separated by ':'; the first is the unit's own.
        const std::string first(cache, std::strcspn(cache, ":"));
        return first + "/archive";
    }
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
        return std::string(xdg) + "/qamo/archive";
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] == '/' ? home : "/tmp") + "/.cache/qamo/archive";
}

LocalStore::~LocalStore()
{
    close();
}

void LocalStore::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    copies_.clear();
    total_ = 0;
}

bool LocalStore::open(const std::string& folder, const std::string& pattern, unsigned long long cap,
                      std::string& why)
{
    close();
    const std::string shown = "the local folder " + ShownOutsideText(folder);
    if (pattern.empty() || folder.empty() || !makeFolders(folder)) {
        why = shown + " cannot be made: " + systemWords(folder.empty() ? ENOENT : errno);
        return false;
    }
    // The checks below use this handle, not the path, so they hold for the very folder that is
    // later written to, even if the path is changed meanwhile.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {
    };
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        why = shown + " cannot be opened: " + systemWords(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // Someone else's folder, planted where ours should be, is never written into.
    if (st.st_uid != ::geteuid()) {
        why = shown + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
        ::close(fd);
        return false;
    }
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        why = shown + " cannot be made private: " + systemWords(errno);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    folder_ = folder;
    pattern_ = pattern;
    segments_ = ArchiveSegments(pattern);
    cap_ = cap;
    // scan gives its descriptor to a directory stream that closes it, so it gets a duplicate and
    // fd_ stays open.
    scan(::dup(fd_), std::string(), 0);
    removeOldest();
    return true;
}

void LocalStore::scan(int fd, const std::string& prefix, size_t segment)
{
    if (fd < 0)
        return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    const bool files = segment + 1 == segments_.size();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        ArchiveFields fields;
        if (name == "." || name == ".." || !MatchArchiveSegment(segments_[segment], name, fields))
            continue;
        struct stat st {
        };
        // A link is reported as a link here, so it is neither a regular file nor a folder below
        // and is passed over.
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const std::string path = prefix.empty() ? name : prefix + "/" + name;
        if (files && S_ISREG(st.st_mode)) {
            if (const auto when =
                    ArchiveNameTime(pattern_, pattern_[0] == '/' ? "/" + path : path)) {
                copies_[{*when, path}] = (unsigned long long)st.st_size;
                total_ += (unsigned long long)st.st_size;
            }
        } else if (!files && S_ISDIR(st.st_mode)) {
            scan(openFolderAt(::dirfd(dir), name), path, segment + 1);
        }
    }
    ::closedir(dir);
}

// Opens one folder at a time from a duplicate of fd_, closing the outer one after each step. The
// caller owns the returned descriptor and must close it, also when name has no folders and it is
// just the duplicate. name must not be empty.
int LocalStore::parentOf(const std::string& name, bool make, std::string& leaf) const
{
    std::vector<std::string> parts = ArchiveSegments(name);
    leaf = parts.back();
    parts.pop_back();
    int fd = ::dup(fd_);
    for (const std::string& part : parts) {
        if (fd < 0)
            return -1;
        if (make && ::mkdirat(fd, part.c_str(), 0700) != 0 && errno != EEXIST) {
            ::close(fd);
            return -1;
        }
        const int inner = openFolderAt(fd, part);
        ::close(fd);
        fd = inner;
    }
    return fd;
}

bool LocalStore::keep(const std::string& name, const std::vector<BYTE>& bytes, std::string& why)
{
    const std::string relative = !name.empty() && name[0] == '/' ? name.substr(1) : name;
    const std::string shown =
        "\"" + ShownOutsideText(relative) + "\" in " + ShownOutsideText(folder_);
    // The time comes from the name as given, slash included, to match the pattern; a name without
    // one could not be indexed or found by a later scan.
    const std::optional<std::time_t> when = ArchiveNameTime(pattern_, name);
    if (fd_ < 0 || !when || relative.empty()) {
        why = shown + " is no copy the archive name makes";
        return false;
    }
    std::string leaf;
    const int folder = parentOf(relative, true, leaf);
    if (folder < 0) {
        why = "the folder for " + shown + " cannot be made: " + systemWords(errno);
        return false;
    }
    const int error = writeWholeAt(folder, leaf, bytes.data(), bytes.size());
    if (error != 0) {
        ::close(folder);
        why = shown + " cannot be written: " + systemWords(error);
        return false;
    }
    ::close(folder);
    // A new name starts at 0; for a rewritten one the old size goes out first, so replacing 300
    // bytes with 500 raises total_ by 200.
    const auto at = copies_.try_emplace({*when, relative}, 0).first;
    total_ -= at->second;
    at->second = bytes.size();
    total_ += bytes.size();
    removeOldest();
    return true;
}

void LocalStore::removeOldest()
{
    // Each pass erases one entry even if the unlink failed, so the loop ends. A copy that alone
    // exceeds the cap goes too.
    while (total_ > cap_ && !copies_.empty()) {
        const auto oldest = copies_.begin();
        std::string leaf;
        const int folder = parentOf(oldest->first.second, false, leaf);
        if (folder >= 0) {
            ::unlinkat(folder, leaf.c_str(), 0);
            ::close(folder);
        }
        // The folders it leaves empty go too; one that holds anything else stays.
        std::vector<std::string> parts = ArchiveSegments(oldest->first.second);
        // For a/b/c.jpg this tries a/b, then a. Removing a folder that is not empty fails, and the
        // folders above it then cannot be empty either, so the loop stops.
        for (parts.pop_back(); !parts.empty(); parts.pop_back()) {
            std::string path;
            for (const std::string& part : parts)
                path += (path.empty() ? "" : "/") + part;
            std::string last;
            const int above = parentOf(path, false, last);
            const bool gone = above >= 0 && ::unlinkat(above, last.c_str(), AT_REMOVEDIR) == 0;
            if (above >= 0)
                ::close(above);
            if (!gone)
                break;
        }
        total_ -= oldest->second;
        copies_.erase(oldest);
    }
}

std::vector<std::string> LocalStore::copiesBetween(std::time_t from, std::time_t to) const
{
    std::vector<std::string> paths;
    // An empty name sorts before every other, so the search starts at the first copy taken at from
    // itself; one taken at to is left out.
    for (auto at = copies_.lower_bound({from, std::string()});
         at != copies_.end() && at->first.first < to; ++at)
        paths.push_back(pathOf(at->first.second));
    return paths;
}

std::string LocalStore::pathOf(const std::string& leaf) const
{
    // The path leads through the open handle, so it holds only in this process and until close;
    // O_CLOEXEC keeps the handle from programs started with exec.
    return "/proc/self/fd/" + std::to_string(fd_) + "/" + leaf;
}

std::optional<int> LocalStore::lastFilmDay() const
{
    const int fd = ::openat(fd_, kFilmRecord, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char text[16] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    const std::string day(text, n > 0 ? size_t(n) : 0);
    // Only eight digits and a line break pass: 12345678 with its line break is 9 bytes. Reading up
    // to 15 lets a longer file show itself by its size.
    if (day.size() != 9 || day.back() != '\n' || day.find_first_not_of("0123456789") != 8)
        return std::nullopt;
    return std::atoi(day.c_str());
}

bool LocalStore::recordFilmDay(int day, std::string& why)
{
    const std::string text = std::to_string(day) + "\n";
    const int error =
        writeWholeAt(fd_, kFilmRecord, reinterpret_cast<const BYTE*>(text.data()), text.size());
    if (error != 0)
        why = "the record of the last film in " + ShownOutsideText(folder_) +
              " cannot be written: " + systemWords(error);
    return error == 0;
}
