/*
 * Builds JPEGs in memory, checks that bytes decode to a picture of a given size, and sets up the
 * sockets and client calls the FTP tests lean on. The fixture's Open and SendImage run the
 * client's own functions and leave the result in its shared `outcome`, while its recorders gather
 * the boxes, titles and status texts. BoxTexts and NothingShows only read those records, so they
 * say something only after a call that could have shown a text.
 */
#include "tests/ftp/ftp_test_support.h"

#include "app/transfer_presenter.h"
#include "ftp/image_upload.h"
#include "ftp/socket_wait.h"

#include <arpa/inet.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

std::vector<BYTE> MakeSampleJpeg(unsigned width, unsigned height, unsigned seed)
{
    std::vector<BYTE> rgb(size_t(width) * height * 3);
    // The seed picks the start of the noise sequence, so the same arguments give the same pixels.
    // Unsigned arithmetic wraps, which both multiplications rely on.
    unsigned state = seed * 2654435761u + 1;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            BYTE* p = &rgb[(size_t(y) * width + x) * 3];
            // Red grows from left to right and stays below 255: at width 640 the last column gives
            // 639 * 255 / 640 = 254.
            p[0] = BYTE(x * 255 / width);
            p[1] = BYTE(y * 255 / height);
            p[2] = BYTE(state >> 24);
        }
    }
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 libjpeg allocates the output itself and enlarges it as needed;
    // the caller must free it.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    static const char comment[] = "test picture\r\nline two\nline three\r\n";
    // The marker has to come after jpeg_start_compress and before the first scanline. The length
    // leaves out the literal's closing NUL.
    jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(comment),
                      sizeof comment - 1);
    while (cinfo.next_scanline < height) {
        JSAMPROW row = &rgb[size_t(cinfo.next_scanline) * width * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // `buffer` and `size` are final only once jpeg_finish_compress has flushed the last bytes.
    std::vector<BYTE> jpeg(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return jpeg;
}

namespace
{
// `pub` must stay the first member: libjpeg hands back only a pointer to it, and jumpBack casts
// that to the whole struct.
struct JumpingError {
    jpeg_error_mgr pub;
    jmp_buf back;
};
// libjpeg's default handler ends the process, and error_exit must not return, so control jumps
// back into DecodesAsJpeg.
[[noreturn]] void jumpBack(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<JumpingError*>(cinfo->err)->back, 1);
}
} // namespace

bool DecodesAsJpeg(const std::string& bytes, unsigned width, unsigned height)
{
    jpeg_decompress_struct cinfo;
    JumpingError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jumpBack;
    err.pub.emit_message = [](j_common_ptr, int) {};
    jpeg_create_decompress(&cinfo);
    // setjmp gives 0 when called directly and 1 after jumpBack, so the branch runs only on a
    // decoding error.
    if (setjmp(err.back)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // The output size and component count are set by jpeg_start_decompress, so the row is sized
    // after it.
    std::vector<JSAMPLE> row(size_t(cinfo.output_width) * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_decompress(&cinfo);
    bool ok = cinfo.output_width == width && cinfo.output_height == height;
    jpeg_destroy_decompress(&cinfo);
    return ok;
}

std::string AsString(const std::vector<BYTE>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

UnansweredPort::UnansweredPort()
{
    listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening_, 0) != 0 ||
        ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    // Binding to port 0 lets the kernel choose, and getsockname tells which one. If any step above
    // fails, port() stays 0, which a test can check.
    port_ = ntohs(address.sin_port);
    for (int i = 0; i < 2; ++i) {
        // Non-blocking, so that a connect left without an answer does not hold up the constructor.
        // The descriptors are kept because they occupy the queue.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        queued_.push_back(fd);
    }
}

UnansweredPort::~UnansweredPort()
{
    for (int fd : queued_)
        ::close(fd);
    ::close(listening_);
}

void FtpTest::SetTimeoutMs(ASocket& control, int ms)
{
    // Reads the current settings first, so that changing the bound leaves the session's hook in
    // place.
    SocketWaits waits = control.Waits();
    waits.timeoutMs = ms;
    control.SetWaits(waits);
}

BOOL FtpTest::Open(ASocket& control, int port, const std::string& login,
                   const std::string& password, const std::string& fileName)
{
    return OpenServerConnection(control, host, port, login, password, fileName, outcome);
}

BOOL FtpTest::SendImage(ASocket& control, const std::vector<BYTE>& jpeg)
{
    if (UploadImage(control, jpeg, 'S', 'I', outcome))
        return TRUE;
    TransferPresenter().ReportUploadFailure(outcome);
    return FALSE;
}

std::vector<std::string> FtpTest::BoxTexts() const
{
    std::vector<std::string> result;
    for (const MessageBoxRequest& box : boxes.boxes)
        result.push_back(box.text);
    return result;
}

bool FtpTest::NothingShows(const std::string& secret) const
{
    auto holds = [&](const std::string& text) { return text.find(secret) != std::string::npos; };
    for (const MessageBoxRequest& box : boxes.boxes) {
        if (holds(box.text) || holds(box.caption))
            return false;
    }
    for (const std::string& t : texts.titles) {
        if (holds(t))
            return false;
    }
    for (const std::string& s : texts.statuses) {
        if (holds(s))
            return false;
    }
    return true;
}
