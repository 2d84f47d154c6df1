/*
 * Supplies what a benchmark compares the program with: plain libjpeg encodes and timed curl
 * uploads, plus the test picture, server set-up and process running they depend on. An upload is
 * first laid out as a curl argument list and a configuration file, then spawned with its standard
 * error on a pipe, which is drained until the process closes it or the time limit passes. Failures
 * come back as values, such as a negative time, an empty picture or a null server, so callers have
 * to test for them before using a result.
 */
#include "bench/references.h"

#include "image/frame_encoder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jpeglib.h>

// Passed to posix_spawn so that children inherit this process's environment.
extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

// A curl run of a few hundred pictures on loopback takes a second or two.
constexpr double kCurlLimitSeconds = 120;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}
} // namespace

namespace
{
// The program's library settings; the destination is the caller's.
void compress(jpeg_compress_struct& cinfo, const std::vector<BYTE>& rgb, unsigned width,
              unsigned height, int quality)
{
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. They also reset the
    // quantisation tables, so the quality has to come after them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The library takes rows through a non-const pointer but only reads them. At width 640,
        // row 2 starts at byte 2 * 640 * 3 = 3840.
        JSAMPROW row = const_cast<BYTE*>(rgb.data()) + size_t(cinfo.next_scanline) * width * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
}
} // namespace

size_t RawEncode(const std::vector<BYTE>& rgb, unsigned width, unsigned height, int quality)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    compress(cinfo, rgb, width, height, quality);
    // Destroying the compressor does not release the buffer that jpeg_mem_dest allocated; it
    // belongs to the caller and is freed separately. outSize was settled when the compression
    // finished.
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return outSize;
}

size_t FileEncode(const std::vector<BYTE>& rgb, unsigned width, unsigned height, int quality,
                  const std::string& path, std::vector<BYTE>& jpeg)
{
    jpeg.clear();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    compress(cinfo, rgb, width, height, quality);
    jpeg_destroy_compress(&cinfo);
    // stdio may still hold the last bytes, so the file is closed before it is opened for reading.
    // The result of fclose also tells of a write that failed only at the flush.
    const bool written = std::fclose(file) == 0;
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {
    };
    if (written && in >= 0 && ::fstat(in, &st) == 0) {
        jpeg.resize(size_t(st.st_size));
        // A read of any other length counts as failure and empties the vector, which makes the
        // returned size 0.
        if (::read(in, jpeg.data(), jpeg.size()) != ssize_t(jpeg.size()))
            jpeg.clear();
    }
    if (in >= 0)
        ::close(in);
    ::unlink(path.c_str());
    return jpeg.size();
}

// "-P -" has curl offer the address its control connection already uses, and --disable-eprt makes
// it send PORT instead of EPRT.
const std::vector<std::string> kCurlActiveMode = {"-P", "-", "--disable-eprt"};
const char* const kCurlPictureLine = "curl: picture stored";

std::vector<std::string> CurlUploadCommand(const FtpServer& server, const TempDir& work,
                                           const std::string& file, int images,
                                           const CurlTarget& target)
{
    // The login goes in the configuration file, not on a command line others can read.
    std::string config = "user = \"" + server.user() + ":" + server.password() + "\"\n";
    const std::string url =
        "ftp://" + target.host + ":" + std::to_string(server.port()) + "/" + target.temporaryName;
    // Curl matches upload-file and url entries by position, so they are written in pairs. With the
    // same host and login in all of them, curl can keep one control connection for the whole list.
    for (int i = 0; i < images; ++i)
        config += "upload-file = \"" + file + "\"\nurl = \"" + url + "\"\n";
    const std::string configPath = work.file("curl.config");
    WriteFile(configPath, config);

    // There is no --next among the arguments, so the -w text and the -Q commands apply to each
    // transfer. A leading "-" in a quote means after the transfer, and %{stderr} sends the line to
    // the stream RunProgram reads.
    std::vector<std::string> args = {"/usr/bin/curl",
                                     "-sS",
                                     "-K",
                                     configPath,
                                     "-w",
                                     std::string("%{stderr}") + kCurlPictureLine + "\n",
                                     "-Q",
                                     "-RNFR " + target.temporaryName,
                                     "-Q",
                                     "-RNTO cam.jpg"};
    // After the transfer, before the rename: a quote after the transfer comes in the order given.
    if (target.checkSize)
        args.insert(args.end() - 4, {"-Q", "-SIZE " + target.temporaryName});
    args.insert(args.end(), target.modeArgs.begin(), target.modeArgs.end());
    return args;
}

double TimeCurlUploads(const FtpServer& server, const TempDir& work, const std::string& file,
                       int images, const std::vector<std::string>& modeArgs)
{
    CurlTarget target;
    target.modeArgs = modeArgs;
    return TimeCurlUploads(server, work, file, images, target);
}

double TimeCurlUploads(const FtpServer& server, const TempDir& work, const std::string& file,
                       int images, const CurlTarget& target)
{
    // The empty prefix means no line times are collected; only the total time is used here.
    const ProgramRun run =
        RunProgram(CurlUploadCommand(server, work, file, images, target), "", kCurlLimitSeconds);
    if (!run.ok) {
        std::fprintf(stderr, "curl failed: %s", run.errors.c_str());
        return -1;
    }
    return run.seconds;
}

double CurlSecondsPerImage(const FtpServer& server, const TempDir& work, const std::string& file,
                           int images, const CurlTarget& target)
{
    const double one = TimeCurlUploads(server, work, file, 1, target);
    const double run = TimeCurlUploads(server, work, file, images + 1, target);
    if (one < 0 || run < 0)
        return -1;
    // `images` must be above 0. With 20 images, a run of 21 taking 2.5 s and a run of one taking
    // 0.5 s give 2.0 / 20 = 0.1 s. The floor of 1e-9 keeps the result positive when noise makes
    // the longer run the quicker one, since MeasurePairs takes a reference of 0 or less as failed.
    return std::max(run - one, 1e-9) / images;
}

// Does not wait: the caller must reap the PID and still owns the descriptors it passed. argv must
// not be empty, and argv[0] has to be a path, because posix_spawn does not search PATH.
pid_t SpawnProgram(const std::vector<std::string>& argv, int in, int out, int err,
                   std::string& error)
{
    // posix_spawn wants non-const, null-terminated strings. The pointers lead into this copy,
    // which must not change until the spawn is done.
    std::vector<std::string> args = argv;
    std::vector<char*> cArgs;
    for (std::string& a : args)
        cArgs.push_back(a.data());
    cArgs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int fds[3] = {in, out, err};
    for (int target = 0; target < 3; ++target) {
        if (fds[target] < 0)
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                             target == 0 ? O_RDONLY : O_WRONLY, 0);
        else if (fds[target] != target)
            posix_spawn_file_actions_adddup2(&actions, fds[target], target);
    }
    pid_t pid = -1;
    // posix_spawn returns the error number itself, which is why strerror gets rc and not errno.
    const int rc = ::posix_spawn(&pid, cArgs[0], &actions, nullptr, cArgs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error = "cannot run " + argv[0] + ": " + std::strerror(rc);
        return -1;
    }
    return pid;
}

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& linePrefix,
                      double limitSeconds)
{
    ProgramRun run;
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        run.errors = std::string("no pipe: ") + std::strerror(errno) + "\n";
        return run;
    }
    const auto start = Clock::now();
    // The parent closes its copy of the write end right after this; while it stayed open, the read
    // loop would never see the end of the stream.
    const pid_t pid = SpawnProgram(argv, -1, -1, errorPipe[1], run.errors);
    ::close(errorPipe[1]);
    if (pid < 0) {
        ::close(errorPipe[0]);
        run.errors += "\n";
        return run;
    }
    // A line is timed as it arrives: the program writes it when the step it tells of is over.
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(limitSeconds));
    std::string partial;
    bool timedOut = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{errorPipe[0], POLLIN, 0};
        // A timeout and an interrupted poll both go round again, and the check at the top of the
        // loop decides whether time is up. The extra millisecond makes up for `left` being rounded
        // down.
        if (::poll(&p, 1, int(left) + 1) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(errorPipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const double at = seconds(Clock::now() - start);
        run.errors.append(buffer, size_t(n));
        partial.append(buffer, size_t(n));
        // One read may bring several lines or part of one. After "ab\ncd" the line "ab" is handled
        // and "cd" waits in `partial` for its newline. Lines that come in the same read share one
        // time, and a last line without a newline gets none.
        for (size_t end; (end = partial.find('\n')) != std::string::npos;) {
            if (!linePrefix.empty() && partial.compare(0, linePrefix.size(), linePrefix) == 0)
                run.lineTimes.push_back(at);
            partial.erase(0, end + 1);
        }
    }
    ::close(errorPipe[0]);
    if (timedOut) {
        ::kill(pid, SIGKILL);
        run.errors += argv[0] + " did not end in time and was stopped\n";
    }
    int status = 0;
    // Also needed after a kill, so that no zombie is left. The run's seconds include this wait,
    // and a program ended by a signal is not ok.
    const bool reaped = ::waitpid(pid, &status, 0) == pid;
    run.seconds = seconds(Clock::now() - start);
    run.ok = !timedOut && reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

std::string WritePasswordFile(const TempDir& work, const FtpServer& server)
{
    const std::string password = work.file("password");
    WriteFile(password, server.password() + "\n");
    ::chmod(password.c_str(), 0600);
    return password;
}

// The pointer returned is to one of the two arguments, so the caller keeps ownership and must keep
// that server alive. `name` is set before each attempt and therefore reads "pyftpdlib" even when
// null is returned.
FtpServer* StartBenchServer(VsftpdServer& vsftpd, PyftpdlibServer& pyftpdlib, const char*& name)
{
    name = "vsftpd";
    if (vsftpd.start())
        return &vsftpd;
    std::printf("vsftpd cannot run here (%s); using pyftpdlib\n", vsftpd.error().c_str());
    name = "pyftpdlib";
    if (pyftpdlib.start())
        return &pyftpdlib;
    std::fprintf(stderr, "no FTP server: %s\n", pyftpdlib.error().c_str());
    return nullptr;
}

std::string StrictFtpsConfig(const TestCertificates& certificates)
{
    return "pasv_enable=YES\nssl_enable=YES\nrsa_cert_file=" + certificates.selfSigned +
           "\nrsa_private_key_file=" + certificates.selfSignedKey +
           "\nforce_local_logins_ssl=YES\nforce_local_data_ssl=YES\n"
           "require_ssl_reuse=YES\nssl_ciphers=HIGH\n";
}

std::vector<std::string> CurlFtpsArgs(const TestCertificates& certificates)
{
    // The certificate is self-signed, so naming it as the CA file lets curl verify the server that
    // StrictFtpsConfig sets up with it.
    return {"--ftp-pasv", "--ssl-reqd", "--tls-max", "1.2", "--cacert", certificates.selfSigned};
}

bool StoredAlone(const FtpServer& server, const std::string& bytes)
{
    std::error_code ec;
    size_t entries = 0;
    for (auto it = std::filesystem::directory_iterator(server.rootDir(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++entries;
    // An error while listing counts as false, and the contents are read only once the count is
    // exactly 1.
    return !ec && entries == 1 && ReadFile(server.rootDir() + "/cam.jpg") == bytes;
}

std::vector<BYTE> CameraPicture()
{
    const unsigned width = 640;
    const unsigned height = 480;
    std::vector<BYTE> rgb(size_t(width) * height * 3);
    unsigned grain = 1;
    for (size_t i = 0; i < rgb.size(); ++i) {
        // A fixed seed and wrapping unsigned arithmetic give the same picture on every run, so
        // figures from different runs encode the same data.
        grain = grain * 1664525u + 1013904223u;
        const size_t pixel = i / 3;
        const unsigned x = unsigned(pixel % width);
        const unsigned y = unsigned(pixel / width);
        const unsigned shade[3] = {x * 255 / width, y * 255 / height, (x + y) * 127 / height};
        // The top five bits of `grain` add 0 to 31. The third channel's shade can reach (639 +
        // 479) * 127 / 480 = 295 by itself, so without the clamp the cast to a byte would wrap
        // bright areas to dark.
        rgb[i] = BYTE(std::min(255u, shade[i % 3] + (grain >> 27)));
    }
    return EncodedAsTheProgramDoes(rgb, width, height);
}

std::vector<BYTE> EncodedAsTheProgramDoes(const std::vector<BYTE>& rgb, unsigned width,
                                          unsigned height)
{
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
