// Whether making the day's film holds the live picture back: qamo-broadcast at a 0.25 s interval
// with a store of a day of copies of the day before (one a minute), whose film it makes at its
// start, on a thread of its own at the lowest priority, and publishes between frames. The figure is
// the live period measured while the film is made and published, over the period asked for.
#include "app/archive_name.h"
#include "bench/paired_rounds.h"
#include "bench/references.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kPattern = "archive/%Y/%m/%d/cam-%H%M%S.jpg";
constexpr double kInterval = 0.25;
// A day of copies at one a minute.
constexpr int kCopies = 1440;
// Pictures that differ from each other, as a day's do, so that the encoder has work to do.
constexpr int kDistinct = 24;

size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::vector<std::vector<BYTE>> dayPictures()
{
    std::vector<std::vector<BYTE>> pictures;
    const unsigned width = 640, height = 480;
    std::vector<BYTE> rgb(size_t(width) * height * 3);
    for (int k = 0; k < kDistinct; ++k) {
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x) {
                BYTE* p = &rgb[(size_t(y) * width + x) * 3];
                const unsigned grain = (x * 2654435761u ^ y * 40503u ^ unsigned(k) * 977u) >> 28;
                p[0] = BYTE((x + unsigned(k) * 11) / 3 + grain);
                p[1] = BYTE((y + unsigned(k) * 5) / 2 + grain);
                p[2] = BYTE((x + y) / 5 + unsigned(k) * 9);
            }
        std::vector<BYTE> jpeg = EncodedAsTheProgramDoes(rgb, width, height);
        if (jpeg.empty())
            return {};
        pictures.push_back(std::move(jpeg));
    }
    return pictures;
}

// Yesterday's copies, a minute apart from midnight, as an earlier run kept them.
void plantYesterday(const std::string& store, const std::vector<std::vector<BYTE>>& pictures)
{
    std::filesystem::remove_all(store);
    std::time_t now = std::time(nullptr);
    std::tm day{};
    localtime_r(&now, &day);
    day.tm_mday -= 1;
    day.tm_hour = 0;
    day.tm_min = day.tm_sec = 0;
    day.tm_isdst = -1;
    const std::time_t start = std::mktime(&day);
    for (int i = 0; i < kCopies; ++i) {
        const std::string path = store + "/" + ArchiveNameAt(kPattern, start + i * 60);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const std::vector<BYTE>& jpeg = pictures[size_t(i % kDistinct)];
        WriteFile(path, std::string(jpeg.begin(), jpeg.end()));
    }
    ::chmod(store.c_str(), 0700);
}

// The live period while the film is made: from the first frame until the status file says the
// film ended; negative when the run did not get that far.
double periodDuringFilm(const FtpServer& server, const TempDir& dir,
                        const std::vector<std::vector<BYTE>>& pictures, size_t& frames)
{
    const std::string store = dir.file("store");
    plantYesterday(store, pictures);
    const std::string status = dir.file("status.json");
    const std::string err = dir.file("stderr.txt");
    std::remove(status.c_str());
    const std::string password = dir.file("password");
    WriteFile(password, server.password() + "\n");
    ::chmod(password.c_str(), 0600);
    char interval[16];
    std::snprintf(interval, sizeof interval, "%.2f", kInterval);
    const std::vector<std::string> argv = {
        std::string(QAMO_BINARY_DIR) + "/broadcast/qamo-broadcast", "--server", "127.0.0.1",
        "--port", std::to_string(server.port()), "--login", server.user(), "--password-file",
        password, "--file", "cam.jpg", "--source", "test", "--size", "640x480", "--interval",
        interval, "--profile", dir.file("qamo.INI"), "--status-file", status, "--archive", kPattern,
        "--archive-every", "1h", "--timelapse", "films/%Y-%m-%d.webm", "--timelapse-latest",
        "films/latest.webm",
        // Not yet today's time, unless the run falls in the day's last minute: the day before's.
        "--timelapse-at", "23:59", "--timelapse-store", store};
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string why;
    const pid_t pid = SpawnProgram(argv, -1, -1, errFd, why);
    ::close(errFd);
    if (pid < 0) {
        std::fprintf(stderr, "bench_timelapse: %s\n", why.c_str());
        return -1;
    }
    // Each frame's line is noted as it comes, within a millisecond.
    size_t seen = 0;
    Clock::time_point first{}, last{};
    bool filmEnded = false;
    for (const auto end = Clock::now() + 300s; Clock::now() < end && !filmEnded;) {
        if (::waitpid(pid, nullptr, WNOHANG) != 0)
            break;
        const size_t now = countOf(ReadFile(err), " bytes, ");
        if (now > seen) {
            if (seen == 0)
                first = Clock::now();
            last = Clock::now();
            frames = now - 1;
            seen = now;
            filmEnded = ReadFile(status).find("\"lastFilm\"") != std::string::npos;
        }
        std::this_thread::sleep_for(1ms);
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    const std::string said = ReadFile(status);
    if (!filmEnded || said.find("\"lastFilm\":{") == std::string::npos ||
        said.find("\"error\":null}", said.find("\"lastFilm\"")) == std::string::npos ||
        frames < 10) {
        std::fprintf(stderr, "bench_timelapse: no film in time (%zu frames):\n%s\n%s", frames,
                     said.c_str(), ReadFile(err).c_str());
        return -1;
    }
    return std::chrono::duration<double>(last - first).count() / double(frames);
}
} // namespace

int main()
{
    TempDir dir;
    VsftpdServer vsftpd;
    PyftpdlibServer pyftpdlib;
    const char* serverName = nullptr;
    FtpServer* server = StartBenchServer(vsftpd, pyftpdlib, serverName);
    if (!server)
        return 1;
    const std::vector<std::vector<BYTE>> pictures = dayPictures();
    if (pictures.empty())
        return 1;
    size_t frames = 0;
    const PairedRatio ratio = MeasurePairs(
        kPairs, [] { return kInterval; },
        [&] { return periodDuringFilm(*server, dir, pictures, frames); });
    if (ratio.pairs() == 0)
        return 1;
    std::printf("qamo-broadcast at %.2f s, a film of %d copies of 640x480 made and published: "
                "live period %.4f s (median; %zu frames while the last film was made)\n",
                kInterval, kCopies, Median(ratio.program), frames);
    PrintRatio("period_during_timelapse_vs_requested", ratio);
    return 0;
}
