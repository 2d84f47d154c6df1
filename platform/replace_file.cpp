/*
 * Sets the mode, writes and, if asked, syncs a temporary file, stopping at the first step that
 * fails, then renames it over the target. After a failure the temporary file is removed and the
 * saved errno, or EIO when there is none, gives the error text.
 */
#include "platform/replace_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

bool writeAll(int fd, const std::string& data)
{
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        // write may take only part: after 4096 of 10000 bytes, p moves on and 5904 remain.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool ReplaceFile(const std::string& target, const std::string& data, mode_t mode, bool durable,
                 std::string& error)
{
    std::string tmp = target + ".XXXXXX";
    std::vector<char> tmpName(tmp.begin(), tmp.end());
    tmpName.push_back('\0');
    const int fd = ::mkstemp(tmpName.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, data) && (!durable || ::fsync(fd) == 0);
    int err = errno;
    // close comes first in the expression, so it runs even after a failed step.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(tmpName.data(), target.c_str()) != 0) {
        err = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(tmpName.data());
        error = std::strerror(err ? err : EIO);
    }
    return ok;
}
