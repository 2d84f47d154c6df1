#include "image/frame_encoder.h"

#include "image/jpeg_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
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

// Reads the regular file `name` whole into `bytes`; a link in its place is not followed.
bool readWholeFile(const char* name, std::vector<BYTE>& bytes)
{
    const int fd = ::open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {
    };
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        try {
            bytes.resize(size_t(st.st_size));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false; // an error, or the file shrank under us
        else
            done += size_t(n);
    }
    ::close(fd);
    return ok;
}

} // namespace

BOOL EncodeFrameToMemory(const FrameToEncode& frame, std::vector<BYTE>& jpeg)
{
    jpeg.clear();
    // Only 24-bit pictures are encoded. Any other type fails the frame, so that nothing is
    // stored over the last good picture.
    if (frame.imageType != 0)
        return FALSE;

    if (!JpegFile::WriteRGB(kTempFileName, frame.picture, frame.width, encodedRows(frame),
                            frame.quality))
        return FALSE;

    const bool read = readWholeFile(kTempFileName, jpeg);
    ::unlink(kTempFileName);
    if (!read) {
        jpeg.clear();
        return FALSE;
    }
    return TRUE;
}
