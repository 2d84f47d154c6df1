#include "image/jpeg_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <jerror.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// A fatal library error long-jumps from inside libjpeg back into writeRgbFile. So no object
// with a destructor may live in JpegErrorExit's frame, nor in writeRgbFile's while the library
// runs: the outcome is filled by helpers, before the library starts or after the jump.

namespace
{

void recordFailure(EncodeOutcome& outcome, EncodeOutcome::Problem problem, const char* fileName,
                   int error, const char* detail)
{
    outcome = EncodeOutcome{};
    outcome.problem = problem;
    outcome.path = fileName;
    outcome.systemError = error;
    outcome.detail = detail;
}

// Big enough for a whole frame's JPEG at the usual sizes, so that it goes out in one write: the
// library hands stdio 4 KiB at a time, and stdio's own buffer of a block would write each.
constexpr size_t kWriteBufferBytes = 256 * 1024;

// One per thread that writes, kept from frame to frame: a file is closed before its writer
// returns. Null, and stdio's own buffer is used, where it cannot be had.
char* writeBuffer()
{
    static thread_local std::vector<char> buffer;
    if (buffer.empty()) {
        try {
            buffer.resize(kWriteBufferBytes);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return buffer.data();
}

// "wb", except that a link planted under the name is not followed, a new file is private to its
// owner and a FIFO without a reader cannot hold us up. Null with errno set when it fails.
FILE* openForWriting(const char* fileName)
{
    const int fd =
        ::open(fileName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
               S_IRUSR | S_IWUSR);
    if (fd < 0)
        return nullptr;
    // One left by an earlier run keeps the mode it was made with; the picture is ours alone.
    FILE* file = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 ? ::fdopen(fd, "wb") : nullptr;
    if (file)
        std::setvbuf(file, writeBuffer(), _IOFBF, kWriteBufferBytes);
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

BOOL writeRgbFile(const char* fileName, const BYTE* data, UINT width, UINT height, int quality,
                  EncodeOutcome& outcome)
{
    jpeg_compress_struct cinfo;
    JpegErrorManager jerr;
    // Changed after setjmp and read after a jump: must live in memory.
    FILE* volatile outfile = nullptr;

    cinfo.err = jpeg_std_error(&jerr.pub);
    jerr.pub.error_exit = JpegErrorExit;
    jerr.message[0] = '\0';
    if (setjmp(jerr.setjmp_buffer)) {
        recordFailure(outcome, EncodeOutcome::Problem::LibraryError, fileName, 0, jerr.message);
        jpeg_destroy_compress(&cinfo);
        if (outfile)
            std::fclose(outfile);
        return FALSE;
    }

    jpeg_create_compress(&cinfo);

    outfile = openForWriting(fileName);
    if (!outfile) {
        recordFailure(outcome, EncodeOutcome::Problem::CantOpen, fileName, errno, "");
        jpeg_destroy_compress(&cinfo);
        return FALSE;
    }
    jpeg_stdio_dest(&cinfo, outfile);

    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);

    const size_t rowBytes = size_t(width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        // The library only reads the rows it is given.
        JSAMPROW row = const_cast<BYTE*>(data) + cinfo.next_scanline * rowBytes;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);

    // A write that fails only at close is reported like any other failed write.
    FILE* written = outfile;
    outfile = nullptr;
    if (std::fclose(written) != 0)
        ERREXIT(&cinfo, JERR_FILE_WRITE);

    jpeg_destroy_compress(&cinfo);
    return TRUE;
}

} // namespace

void JpegErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->setjmp_buffer, 1);
}

namespace JpegFile
{

BOOL WriteRGB(const std::string& fileName, const BYTE* data, UINT width, UINT height, int quality,
              EncodeOutcome& outcome)
{
    outcome = EncodeOutcome{};
    if (!data || width == 0 || height == 0) {
        outcome.problem = EncodeOutcome::Problem::NotEncoded;
        return FALSE;
    }
    return writeRgbFile(fileName.c_str(), data, width, height, quality, outcome);
}

} // namespace JpegFile
