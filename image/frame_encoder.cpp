#include "image/frame_encoder.h"

#include "image/jpeg_file.h"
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

// Reads the regular file `path` whole into `bytes`; a link in its place is not followed. On
// failure `outcome` says what went wrong.
bool readWholeFile(const std::string& path, std::vector<BYTE>& bytes, EncodeOutcome& outcome)
{
    auto cantRead = [&](int error, EncodeOutcome::FileFault fault) {
        outcome = EncodeOutcome{};
        outcome.problem = EncodeOutcome::Problem::CantRead;
        outcome.path = path;
        outcome.systemError = error;
        outcome.fault = fault;
        return false;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return cantRead(errno, EncodeOutcome::FileFault::None);
    struct stat st {
    };
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok)
        cantRead(errno, EncodeOutcome::FileFault::None);
    else if (!S_ISREG(st.st_mode) || st.st_size == 0) {
        // No JPEG file is empty: the writer said it was done, so something else emptied it.
        ok = cantRead(0, S_ISREG(st.st_mode) ? EncodeOutcome::FileFault::Empty
                                             : EncodeOutcome::FileFault::NotRegularFile);
    }
    if (ok) {
        try {
            bytes.resize(size_t(st.st_size));
        } catch (const std::bad_alloc&) {
            ok = cantRead(ENOMEM, EncodeOutcome::FileFault::None);
        }
    }
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = n < 0 ? cantRead(errno, EncodeOutcome::FileFault::None)
                       : cantRead(0, EncodeOutcome::FileFault::Shrank);
        else
            done += size_t(n);
    }
    ::close(fd);
    return ok;
}

} // namespace

BOOL EncodeFrameToMemory(const FrameToEncode& frame, std::vector<BYTE>& jpeg,
                         EncodeOutcome& outcome)
{
    jpeg.clear();
    outcome = EncodeOutcome{};
    // Only 24-bit pictures are encoded. Any other type fails the frame, so that nothing is
    // stored over the last good picture.
    if (frame.imageType != ImageType::Rgb24) {
        outcome.problem = EncodeOutcome::Problem::NotEncoded;
        return FALSE;
    }

    // In the process's own folder: another program in the same current folder would rewrite the
    // file while this one reads it back, and a service may not write its current folder at all.
    std::string why;
    if (!MakePrivateTempDir(why)) {
        outcome.problem = EncodeOutcome::Problem::CantOpen;
        outcome.path = kTempFileName;
        outcome.detail = why;
        return FALSE;
    }
    const std::string path = PrivateTempDir() + "/" + kTempFileName;

    const bool written = JpegFile::WriteRGB(path, frame.picture, frame.width, encodedRows(frame),
                                            frame.quality, outcome);
    const bool read = written && readWholeFile(path, jpeg, outcome);
    // Also after a failed write: the library may have stopped half-way through the file.
    const bool removed = ::unlink(path.c_str()) == 0 || errno == ENOENT;
    if (read && !removed) {
        outcome.problem = EncodeOutcome::Problem::CantDelete;
        outcome.path = path;
        outcome.systemError = errno;
    }
    if (!read || !removed) {
        jpeg.clear();
        return FALSE;
    }
    return TRUE;
}
