// The upload half of the per-frame operation, per image, for one camera-sized JPEG against
// vsftpd on loopback (pyftpdlib where vsftpd cannot run), over curl doing the same exchange
// against the same server in the same run: one curl process that keeps its control connection
// across the uploads, active mode, STOR of the temporary name, then DELE, RNFR and RNTO.
#include "app/transfer_presenter.h"
#include "bench/references.h"
#include "ftp/image_upload.h"
#include "image/frame_encoder.h"
#include "tests/support/ftp_servers.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kImages = 200;
constexpr int kRounds = 5;

// Smooth shading with some grain, 640 x 480: about 38 KB at quality 75.
std::vector<BYTE> encodedPicture()
{
    const unsigned width = 640;
    const unsigned height = 480;
    std::vector<BYTE> rgb(size_t(width) * height * 3);
    unsigned grain = 1;
    for (size_t i = 0; i < rgb.size(); ++i) {
        grain = grain * 1664525u + 1013904223u;
        const size_t pixel = i / 3;
        const unsigned x = unsigned(pixel % width);
        const unsigned y = unsigned(pixel / width);
        const unsigned shade[3] = {x * 255 / width, y * 255 / height, (x + y) * 127 / height};
        rgb[i] = BYTE(std::min(255u, shade[i % 3] + (grain >> 27)));
    }
    FrameToEncode frame;
    frame.picture = rgb.data();
    frame.width = width;
    frame.height = height;
    frame.rowsAvailable = height;
    frame.quality = 75;
    std::vector<BYTE> jpeg;
    EncodeOutcome outcome;
    if (!EncodeFrameToMemory(frame, jpeg, outcome))
        jpeg.clear();
    return jpeg;
}

// Seconds for `images` uploads on one logged-in control connection; negative on a failure.
double timeOurs(const FtpServer& server, const std::vector<BYTE>& jpeg, int images)
{
    ASocket control;
    FtpOutcome outcome;
    if (!OpenServerConnection(control, "127.0.0.1", server.port(), server.user(), server.password(),
                              "cam.jpg", outcome))
        return -1;
    const auto start = Clock::now();
    for (int i = 0; i < images; ++i) {
        if (!UploadImage(control, jpeg, 'S', 'I', outcome))
            return -1;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool storedExactly(const FtpServer& server, const std::vector<BYTE>& jpeg)
{
    return ReadFile(server.rootDir() + "/cam.jpg") == std::string(jpeg.begin(), jpeg.end()) &&
           !FileExists(server.rootDir() + "/cam.tmp");
}
} // namespace

int main()
{
    TempDir work;
    ScopedCurrentDir inWork(work.path()); // the encoder writes its temporary file here
    const std::vector<BYTE> jpeg = encodedPicture();
    if (jpeg.empty()) {
        std::fprintf(stderr, "bench_upload: the picture could not be encoded\n");
        return 1;
    }
    const std::string file = work.file("picture.jpg");
    WriteFile(file, std::string(jpeg.begin(), jpeg.end()));

    VsftpdServer vsftpd;
    PyftpdlibServer pyftpdlib;
    FtpServer* server = &vsftpd;
    const char* serverName = "vsftpd";
    if (!vsftpd.start()) {
        std::printf("vsftpd cannot run here (%s); using pyftpdlib\n", vsftpd.error().c_str());
        server = &pyftpdlib;
        serverName = "pyftpdlib";
        if (!pyftpdlib.start()) {
            std::fprintf(stderr, "bench_upload: no server: %s\n", pyftpdlib.error().c_str());
            return 1;
        }
    }

    // Per image: ours times the uploads on a logged-in connection; curl's start-up and login
    // drop out as the difference between a run of kImages + 1 uploads and a run of one.
    double ours = 1e9;
    double curl = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const double oursRun = timeOurs(*server, jpeg, kImages);
        if (oursRun < 0 || !storedExactly(*server, jpeg)) {
            std::fprintf(stderr, "bench_upload: our upload failed\n");
            return 1;
        }
        const double curlOne = TimeCurlUploads(*server, work, file, 1);
        const double curlRun = TimeCurlUploads(*server, work, file, kImages + 1);
        if (curlOne < 0 || curlRun < 0 || !storedExactly(*server, jpeg)) {
            std::fprintf(stderr, "bench_upload: curl failed\n");
            return 1;
        }
        ours = std::min(ours, oursRun / kImages);
        curl = std::min(curl, std::max(curlRun - curlOne, 1e-9) / kImages);
    }
    std::printf("upload of a %zu-byte JPEG to %s on 127.0.0.1, best of %d rounds of %d images\n",
                jpeg.size(), serverName, kRounds, kImages);
    std::printf("  qamo %.3f ms per image, curl %.3f ms per image\n", ours * 1e3, curl * 1e3);
    std::printf("RATIO upload_vs_curl %.3f\n", ours / curl);
    return 0;
}
