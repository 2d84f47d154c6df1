#include "image/frame_encoder.h"

#include "image/jpeg_file.h"
#include "platform/message_box.h"
#include "platform/private_temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr const char* kTempFileName = "temp10.jpg";

// The caption strip's last rows lie under the text window's frame; they are never sent.
constexpr long long kUnsentStripRows = 8;

// The picture's rows, plus the strip's when it is on, but never more than the picture holds:
// the driver's own frame has no strip rows, and the strip may have grown since the buffer was
// allocated.
UINT encodedRows(const FrameToEncode& frame)
{
    long long rows = frame.height;
    if (frame.stripOn)
        rows += frame.stripHeight - kUnsentStripRows;
    if (rows <= 0)
        return 0;
    const unsigned long long limit = std::min<unsigned long long>(frame.rowsAvailable, UINT_MAX);
    return UINT(std::min<unsigned long long>(rows, limit));
}

// Reads the regular file `name` whole into `bytes`; a link in its place is not followed. On
// failure `why` says what went wrong.
bool readWholeFile(const std::string& name, std::vector<BYTE>& bytes, std::string& why)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st {
    };
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok)
        why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode) || st.st_size == 0) {
        // No JPEG file is empty: the writer said it was done, so something else emptied it.
        why = S_ISREG(st.st_mode) ? "the file is empty" : "not a regular file";
        ok = false;
    }
    if (ok) {
        try {
            bytes.resize(size_t(st.st_size));
        } catch (const std::bad_alloc&) {
            why = std::strerror(ENOMEM);
            ok = false;
        }
    }
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            why = n < 0 ? std::strerror(errno) : "the file shrank while it was read";
            ok = false;
        } else
            done += size_t(n);
    }
    ::close(fd);
    return ok;
}

void showProblem(const std::string& what, const std::string& path, const std::string& why)
{
    ShowMessageBox("JpegFile :\n" + what + " " + path + "\n" + why + "\n", kAppTitle, MB_OK);
}

} // namespace

BOOL EncodeFrameToMemory(const FrameToEncode& frame, std::vector<BYTE>& jpeg)
{
    jpeg.clear();
    // Only 24-bit pictures are encoded. Any other type fails the frame, so that nothing is
    // stored over the last good picture.
    if (frame.imageType != 0)
        return FALSE;

    // In the process's own folder: another program in the same current folder would rewrite the
    // file while this one reads it back, and a service may not write its current folder at all.
    std::string why;
    if (!MakePrivateTempDir(why)) {
        showProblem("Can't open", kTempFileName, why);
        return FALSE;
    }
    const std::string path = PrivateTempDir() + "/" + kTempFileName;

    // WriteRGB says itself why it failed.
    const bool written =
        JpegFile::WriteRGB(path, frame.picture, frame.width, encodedRows(frame), frame.quality);
    const bool read = written && readWholeFile(path, jpeg, why);
    if (written && !read)
        showProblem("Can't read", path, why);
    // Also after a failed write: the library may have stopped half-way through the file.
    const bool removed = ::unlink(path.c_str()) == 0 || errno == ENOENT;
    if (read && !removed)
        showProblem("Can't delete", path, std::strerror(errno));
    if (!read || !removed) {
        jpeg.clear();
        return FALSE;
    }
    return TRUE;
}
