#include "platform/own_file.h"

#include "platform/outside_text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// As many as the system follows for one name.
constexpr int kMostLinks = 40;

bool ownerIsUser(uid_t uid)
{
    return uid == ::geteuid() || uid == 0;
}

std::string folderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string belongsToAnother(const std::string& what, uid_t uid)
{
    return what + " belongs to another user (uid " + std::to_string(uid) + ")";
}

// What keeps `st`, described as `what` ("it", "the folder /srv"), from being the user's own and
// private; empty when nothing does.
std::string problemOf(const struct stat& st, const std::string& what)
{
    if (!ownerIsUser(st.st_uid))
        return belongsToAnother(what, st.st_uid);
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        return "group or others may write " + what + " (mode " + mode + ")";
    }
    return {};
}

struct Walk {
    std::string file;               // where the links lead; it need not exist
    std::vector<std::string> links; // each link on the way, `path` first
};

// Follows the final symbolic links of `path`. Each link is checked and read through one handle,
// so the link read is the one whose owner was checked. False with `why` when a link is not the
// user's or cannot be read.
bool followLinks(const std::string& path, Walk& walk, std::string& why)
{
    std::string current = path;
    for (int hops = 0;; ++hops) {
        const int fd = ::open(current.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno != ENOENT) {
            why = ShownOutsideText(current) + " cannot be checked: " + std::strerror(errno);
            return false;
        }
        struct stat st {
        };
        const bool isLink = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode);
        char target[PATH_MAX];
        ssize_t length = -1;
        if (isLink && ownerIsUser(st.st_uid))
            length = ::readlinkat(fd, "", target, sizeof target);
        const int readError = errno;
        if (fd >= 0)
            ::close(fd);
        if (!isLink) {
            walk.file = current;
            return true;
        }
        const std::string link = "the symbolic link " + ShownOutsideText(current);
        if (!ownerIsUser(st.st_uid)) {
            why = belongsToAnother(link, st.st_uid);
            return false;
        }
        if (length < 0 || length == ssize_t(sizeof target) || hops == kMostLinks) {
            why = link + " cannot be followed: " +
                  std::strerror(length < 0           ? readError
                                : hops == kMostLinks ? ELOOP
                                                     : ENAMETOOLONG);
            return false;
        }
        walk.links.push_back(current);
        const std::string next(target, size_t(length));
        current = !next.empty() && next.front() == '/' ? next : folderOf(current) + "/" + next;
    }
}

} // namespace

std::string WhyNotOwnPrivateFile(const std::string& path)
{
    Walk walk;
    std::string why;
    if (!followLinks(path, walk, why))
        return why;
    const std::string file = walk.links.empty() ? "it" : "the file " + ShownOutsideText(walk.file);
    struct stat st {
    };
    if (::stat(walk.file.c_str(), &st) != 0)
        return file + " cannot be checked: " + std::strerror(errno);
    why = problemOf(st, file);
    // Whoever may write a folder may put another file or link in the place of the one checked.
    walk.links.push_back(walk.file);
    for (size_t i = 0; i < walk.links.size() && why.empty(); ++i) {
        const std::string folder = folderOf(walk.links[i]);
        if (::stat(folder.c_str(), &st) != 0)
            return "the folder " + ShownOutsideText(folder) +
                   " cannot be checked: " + std::strerror(errno);
        why = problemOf(st, "the folder " + ShownOutsideText(folder));
    }
    return why;
}

bool FollowOwnLinks(const std::string& path, std::string& target, std::string& why)
{
    Walk walk;
    if (!followLinks(path, walk, why))
        return false;
    struct stat st {
    };
    if (!walk.links.empty() && ::lstat(walk.file.c_str(), &st) == 0 && !ownerIsUser(st.st_uid)) {
        why = belongsToAnother("it leads to " + ShownOutsideText(walk.file) + ", which", st.st_uid);
        return false;
    }
    target = walk.file;
    return true;
}
