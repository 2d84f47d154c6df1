/*
 * Checks at start that the status file's name can be used, then replaces the file with fresh JSON
 * at each update. refusal() only gives a reason and changes nothing, so the caller has to act on
 * it. update() looks at the file type again because the name can change during the run, and it
 * remembers the last result so that a lasting failure is reported once.
 */
#include "broadcast/status_file.h"

#include "platform/replace_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace
{

// What a name that is not a regular file is, for the refusal.
const char* kindOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// Both names are one file: the same inode, or, where either does not exist yet, the same path.
bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa {
    }, sb{};
    // Comparing device and inode also catches hard links and symbolic links, which path comparison
    // alone can miss.
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ea, eb;
    const auto pa = std::filesystem::weakly_canonical(std::filesystem::absolute(a), ea);
    const auto pb = std::filesystem::weakly_canonical(std::filesystem::absolute(b), eb);
    return !ea && !eb && pa == pb;
}

mode_t currentUmask()
{
    // The umask can only be read by setting it, so it is zero for a moment for the whole process;
    // a file made by another thread then would get wider permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

StatusFile::StatusFile(std::string path)
    : path_(std::move(path)), mode_((S_IRUSR | S_IWUSR) & ~currentUmask())
{
}

std::string StatusFile::refusal(const std::vector<RunInput>& reads) const
{
    if (path_.empty())
        return {};
    const std::string named = "the status file " + path_;
    struct stat st {
    };
    // lstat does not follow a link, so a link is seen as itself and not as its target. ENOENT is
    // accepted because the first update creates the file.
    if (::lstat(path_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return named + " is " + kindOf(st.st_mode) +
                   "; name a regular file or one that does not exist yet";
    } else if (errno != ENOENT) {
        return "cannot use " + named + ": " + std::strerror(errno);
    }
    for (const RunInput& read : reads)
        if (!read.path.empty() && sameFile(path_, read.path))
            return named + " is " + read.what + " " + read.path +
                   ", which it would overwrite; name a file of its own";
    return {};
}

bool StatusFile::update(const std::string& json, bool onTerminal)
{
    if (path_.empty())
        return true;
    std::string error;
    struct stat st {
    };
    bool ok = false;
    // Put there since the start, a link or a device is not replaced.
    if (::lstat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        error = std::string("it is now ") + kindOf(st.st_mode);
    else
        ok = ReplaceFile(path_, json, mode_, false, error);
    if (!ok && !failed_)
        std::fprintf(stderr, "%sqamo-broadcast: cannot write the status file %s: %s\n",
                     onTerminal ? "\n" : "", path_.c_str(), error.c_str());
    // A success clears the flag, so a failure after it is reported again.
    failed_ = !ok;
    return ok;
}
