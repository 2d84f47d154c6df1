#include "bench/references.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <jpeglib.h>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;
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
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<BYTE*>(rgb.data()) + size_t(cinfo.next_scanline) * width * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return outSize;
}

const std::vector<std::string> kCurlActiveMode = {"-P", "-", "--disable-eprt"};

double TimeCurlUploads(const FtpServer& server, const TempDir& work, const std::string& file,
                       int images, const std::vector<std::string>& modeArgs)
{
    // The login goes in the configuration file, not on a command line others can read.
    std::string config = "user = \"" + server.user() + ":" + server.password() + "\"\n";
    const std::string url = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/cam.tmp";
    for (int i = 0; i < images; ++i)
        config += "upload-file = \"" + file + "\"\nurl = \"" + url + "\"\n";
    const std::string configPath = work.file("curl.config");
    WriteFile(configPath, config);

    std::vector<std::string> args = {"/usr/bin/curl", "-sS", "-K",           configPath, "-Q",
                                     "-RNFR cam.tmp", "-Q",  "-RNTO cam.jpg"};
    args.insert(args.end(), modeArgs.begin(), modeArgs.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double CurlSecondsPerImage(const FtpServer& server, const TempDir& work, const std::string& file,
                           int images)
{
    const double one = TimeCurlUploads(server, work, file, 1);
    const double run = TimeCurlUploads(server, work, file, images + 1);
    if (one < 0 || run < 0)
        return -1;
    return std::max(run - one, 1e-9) / images;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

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
