// The upload half of the per-frame operation, per image, for one camera-sized JPEG against
// vsftpd on loopback (pyftpdlib where vsftpd cannot run), over curl doing the same exchange
// against the same server in the same run: one curl process that keeps its control connection
// across the uploads, STOR of the temporary name, then RNFR and RNTO. Three ways: active mode,
// passive mode, and FTPS in passive mode (vsftpd only), curl checking the same certificate.
#include "app/outcome_texts.h"
#include "app/transfer_presenter.h"
#include "bench/paired_rounds.h"
#include "bench/references.h"
#include "ftp/image_upload.h"
#include "tests/support/ftp_servers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kImages = 300;

// Seconds for `images` uploads on one logged-in control connection; negative on a failure.
double timeOurs(const FtpServer& server, const std::vector<BYTE>& jpeg, int images,
                const FtpOptions& options)
{
    ASocket control;
    control.SetOptions(options);
    FtpOutcome outcome;
    if (!OpenServerConnection(control, "127.0.0.1", server.port(), server.user(), server.password(),
                              "cam.jpg", outcome))
        return -1;
    const auto start = Clock::now();
    for (int i = 0; i < images; ++i) {
        if (!UploadImage(control, jpeg, 'S', 'I', outcome)) {
            std::fprintf(stderr, "bench_upload: image %d: %s\n", i + 1,
                         OutcomeText(outcome).c_str());
            return -1;
        }
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Variant {
    const char* ratio;
    FtpServer* server;
    FtpOptions options;
    std::vector<std::string> curlArgs;
};

// Per image: ours times the uploads on a logged-in connection; curl's start-up and login drop
// out as the difference between a run of kImages + 1 uploads and a run of one. No pair when a
// run failed or left something else than the picture on the server.
PairedRatio measure(const Variant& v, const TempDir& work, const std::string& file,
                    const std::vector<BYTE>& jpeg)
{
    const std::string bytes(jpeg.begin(), jpeg.end());
    return MeasurePairs(
        kPairs,
        [&] {
            const double one = TimeCurlUploads(*v.server, work, file, 1, v.curlArgs);
            const double run = TimeCurlUploads(*v.server, work, file, kImages + 1, v.curlArgs);
            if (one < 0 || run < 0 || !StoredAlone(*v.server, bytes)) {
                std::fprintf(stderr, "bench_upload: curl failed (%s)\n", v.ratio);
                return -1.0;
            }
            return std::max(run - one, 1e-9) / kImages;
        },
        [&] {
            const double run = timeOurs(*v.server, jpeg, kImages, v.options);
            if (run < 0 || !StoredAlone(*v.server, bytes)) {
                std::fprintf(stderr, "bench_upload: our upload failed (%s)\n", v.ratio);
                return -1.0;
            }
            return run / kImages;
        });
}
} // namespace

int main()
{
    TempDir work;
    ScopedCurrentDir inWork(work.path()); // the encoder writes its temporary file here
    const std::vector<BYTE> jpeg = CameraPicture();
    if (jpeg.empty()) {
        std::fprintf(stderr, "bench_upload: the picture could not be encoded\n");
        return 1;
    }
    const std::string file = work.file("picture.jpg");
    WriteFile(file, std::string(jpeg.begin(), jpeg.end()));

    VsftpdServer vsftpd;
    vsftpd.addConfig("pasv_enable=YES\n");
    PyftpdlibServer pyftpdlib;
    const char* serverName = nullptr;
    FtpServer* server = StartBenchServer(vsftpd, pyftpdlib, serverName);
    if (!server)
        return 1;
    std::vector<Variant> variants = {
        {"upload_vs_curl", server, FtpOptions{}, kCurlActiveMode},
        {"upload_passive_vs_curl", server, FtpOptions{true, false, ""}, {"--ftp-pasv"}},
    };

    // FTPS as strict servers run it, with a certificate curl is told to trust and ours trusts
    // by its fingerprint.
    const TestCertificates certificates = MakeTestCertificates(work.path());
    VsftpdServer secure;
    if (server == &vsftpd && certificates.error.empty()) {
        secure.addConfig(StrictFtpsConfig(certificates));
        if (secure.start())
            variants.push_back({"upload_tls_vs_curl", &secure,
                                FtpOptions{true, true, certificates.selfSignedFingerprint},
                                CurlFtpsArgs(certificates)});
        else
            std::printf("no FTPS server: %s\n", secure.error().c_str());
    } else {
        std::printf("no FTPS server: %s\n", certificates.error.empty()
                                                ? "vsftpd cannot run here"
                                                : certificates.error.c_str());
    }

    int status = 0;
    for (const Variant& v : variants) {
        const PairedRatio ratio = measure(v, work, file, jpeg);
        if (ratio.pairs() == 0) {
            status = 1;
            continue;
        }
        std::printf("%s: a %zu-byte JPEG to %s on 127.0.0.1, %zu pairs of %d images a side\n",
                    v.ratio, jpeg.size(), v.server == &secure ? "vsftpd (FTPS)" : serverName,
                    ratio.pairs(), kImages);
        std::printf("  medians: qamo %.3f ms per image, curl %.3f ms per image\n",
                    Median(ratio.program) * 1e3, Median(ratio.reference) * 1e3);
        PrintRatio(v.ratio, ratio);
    }
    return status;
}
