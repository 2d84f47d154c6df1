// What qamo-broadcast costs the machine between the frames it uploads: its CPU time per uploaded
// frame at a 1 s interval over its CPU time per uploaded frame back to back (interval 0), the
// same source, frame size and server, in one run, a fresh process for each side of a pair. And
// what telling an MQTT broker of every frame adds, back to back, with the picture and without.
// Between paced frames the camera keeps delivering; a frame that is not used should cost next to
// nothing. And the live picture's period with a dated copy beside every picture against the
// interval asked for, on loopback and across a 40 ms link: the copy waits for room in the
// frame's period (app/archive.cpp). And the resident memory after many frames over what it was
// once the run had settled.
#include "bench/paired_rounds.h"
#include "bench/references.h"
#include "bench/slow_link.h"
#include "tests/broadcast/mqtt_broker.h"
#include "tests/support/ftp_servers.h"
#include "tests/support/temp_dir.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// CPU time of every thread of the process, in seconds, at nanosecond resolution.
double cpuSeconds(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir)
        return -1;
    double total = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
        unsigned long long ns = 0;
        if (in >> ns)
            total += double(ns) * 1e-9;
    }
    ::closedir(dir);
    return total;
}

// The resident memory of the process, in kB; negative when it cannot be read.
double residentKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6));
    return -1;
}

size_t framesUploaded(const std::string& errPath)
{
    const std::string text = ReadFile(errPath);
    size_t n = 0;
    for (size_t at = text.find(" bytes, "); at != std::string::npos;
         at = text.find(" bytes, ", at + 1))
        ++n;
    return n;
}

struct Sample {
    double cpuPerFrame = -1;
    size_t frames = 0;
    double seconds = 0;
    double rssBeforeKb = -1, rssAfterKb = -1; // after the warm-up, and at the end
};

// Starts the program, lets it upload `warmUp` frames, then measures over the next `frames`.
Sample measure(const FtpServer& server, const TempDir& dir, const std::string& interval,
               size_t warmUp, size_t frames, const std::vector<std::string>& more = {})
{
    const std::string errPath = dir.file("stderr-" + interval + ".txt");
    const std::string password = WritePasswordFile(dir, server);
    std::vector<std::string> args = {std::string(QAMO_BINARY_DIR) + "/broadcast/qamo-broadcast",
                                     "--server",
                                     "127.0.0.1",
                                     "--port",
                                     std::to_string(server.port()),
                                     "--login",
                                     server.user(),
                                     "--password-file",
                                     password,
                                     "--file",
                                     "cam.jpg",
                                     "--source",
                                     "test",
                                     "--size",
                                     "640x480",
                                     "--interval",
                                     interval,
                                     "--profile",
                                     dir.file("qamo.INI")};
    args.insert(args.end(), more.begin(), more.end());
    // Emptied before the program starts: the count below must not see the last run's frames.
    const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (errFd < 0)
        return Sample();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(errFd, STDERR_FILENO);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(errFd);
    Sample sample;
    auto waitForFrames = [&](size_t n) {
        const auto end = Clock::now() + 300s;
        while (framesUploaded(errPath) < n && Clock::now() < end &&
               ::waitpid(pid, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(5ms);
        return framesUploaded(errPath);
    };
    const size_t from = waitForFrames(warmUp);
    const double cpu0 = cpuSeconds(pid);
    sample.rssBeforeKb = residentKb(pid);
    const auto t0 = Clock::now();
    const size_t to = waitForFrames(from + frames);
    const double cpu1 = cpuSeconds(pid);
    sample.rssAfterKb = residentKb(pid);
    sample.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    if (from < warmUp || to < from + frames || cpu0 < 0 || cpu1 < 0) {
        std::fprintf(stderr, "bench_broadcast: the run at interval %s stopped early:\n%s",
                     interval.c_str(), ReadFile(errPath).c_str());
        return sample;
    }
    sample.frames = to - from;
    sample.cpuPerFrame = (cpu1 - cpu0) / double(sample.frames);
    return sample;
}

// The live picture's period with a dated copy of every picture, over FTP: on loopback at 0.2 s,
// and across the 40 ms link of bench_slow_link (root only) at 1 s, where a picture takes about
// ten round trips and its copy as many.
struct PeriodRun {
    const char* name;
    std::string host;
    double interval;
    int pictures;
    std::vector<std::string> more; // how the program speaks to the server
};

// From the second picture's line to the last's: the first is late by what is done once (the
// transfer's mode after the login; the archive's folders, a round trip each across the link).
// Negative when the run failed.
double livePeriod(const FtpServer& server, const TempDir& dir, const PeriodRun& p,
                  const std::vector<std::string>& archive)
{
    const std::string password = WritePasswordFile(dir, server);
    std::vector<std::string> args = {std::string(QAMO_BINARY_DIR) + "/broadcast/qamo-broadcast",
                                     "--server", p.host, "--port", std::to_string(server.port()),
                                     "--login", server.user(), "--password-file", password,
                                     "--file", "cam.jpg", "--source", "test", "--size", "640x480",
                                     "--interval", std::to_string(p.interval), "--frames",
                                     std::to_string(p.pictures), "--profile",
                                     dir.file("qamo.INI")};
    for (const auto* more : {&p.more, &archive})
        args.insert(args.end(), more->begin(), more->end());
    const ProgramRun run = RunProgram(args, "frame ", 120);
    if (!run.ok || run.lineTimes.size() != size_t(p.pictures)) {
        std::fprintf(stderr, "bench_broadcast: %s: a run failed:\n%s", p.name, run.errors.c_str());
        return -1;
    }
    return (run.lineTimes.back() - run.lineTimes[1]) / (p.pictures - 2);
}

// How many files there are under `folder`, every level down.
size_t filesUnder(const std::string& folder)
{
    size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        n += it->is_regular_file() ? 1 : 0;
    return n;
}

// The period with the archive against the interval asked for; the period without it, measured
// in the same pairs, is told beside.
bool periodWithArchive(const FtpServer& server, const TempDir& dir, const PeriodRun& p)
{
    const std::string archive = server.rootDir() + "/archive";
    const std::vector<std::string> every = {"--archive", "archive/%Y/%m/%d/cam-%H%M%S.jpg",
                                            "--archive-every", "1"};
    std::vector<double> without;
    size_t copies = 0;
    const PairedRatio ratio = MeasurePairs(
        kPairs,
        [&] {
            without.push_back(livePeriod(server, dir, p, {}));
            return without.back() > 0 ? p.interval : -1.0;
        },
        [&] {
            std::filesystem::remove_all(archive);
            const double period = livePeriod(server, dir, p, every);
            copies = filesUnder(archive);
            return copies > 0 ? period : -1.0;
        });
    if (ratio.pairs() == 0)
        return false;
    std::printf("%s: qamo-broadcast over FTP to %s, %d pictures at %.1f s, a dated copy of each "
                "(the last run left %zu, one name a second); the live period from the second "
                "picture to the last, medians: %.1f ms with the archive, %.1f ms without\n",
                p.name, p.host.c_str(), p.pictures, p.interval, copies,
                Median(ratio.program) * 1e3, Median(without) * 1e3);
    return PrintRatio(p.name, ratio, 4);
}

bool periodWithArchiveAcrossTheLink(const TempDir& dir)
{
    const char* const name = "period_with_archive_rtt40_vs_requested";
    if (SkippedWithoutRoot(name))
        return true;
    SlowLink link;
    if (!StartSlowLink(link, "bench_broadcast"))
        return false;
    VsftpdServer server;
    // On every address of its namespace: the link's end, and loopback, where the fixture sees
    // that it has started.
    server.addConfig("pasv_enable=YES\nlisten_address=0.0.0.0\n");
    {
        InNamespace inServer(link.serverNs);
        if (!inServer.entered() || !server.start()) {
            std::fprintf(stderr, "bench_broadcast: vsftpd did not start: %s%s\n",
                         inServer.error.c_str(), server.error().c_str());
            return false;
        }
    }
    InNamespace client(link.clientNs);
    if (!client.entered()) {
        std::fprintf(stderr, "bench_broadcast: %s\n", client.error.c_str());
        return false;
    }
    return periodWithArchive(server, dir, {name, link.serverAddr, 1.0, 12, {"--passive"}});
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
    Sample fast, paced;
    const PairedRatio ratio = MeasurePairs(
        kPairs,
        [&] {
            fast = measure(*server, dir, "0", 10, 90);
            return fast.cpuPerFrame;
        },
        [&] {
            paced = measure(*server, dir, "1", 2, 6);
            return paced.cpuPerFrame;
        });
    if (ratio.pairs() == 0)
        return 1;
    std::printf("qamo-broadcast, test source 640x480 at 30 frames a second, CPU per uploaded "
                "frame, medians:\n  back to back %.2f ms (%zu frames in %.1f s each), at 1 s "
                "%.2f ms (%zu frames in %.1f s each)\n",
                Median(ratio.reference) * 1e3, fast.frames, fast.seconds,
                Median(ratio.program) * 1e3, paced.frames, paced.seconds);
    PrintRatio("cpu_per_frame_paced_vs_back_to_back", ratio);

    // What telling an MQTT broker of every frame costs: the state (and the notify socket's
    // messages, sent either way where a service manager listens), then the picture too.
    MosquittoBroker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "bench_broadcast: no MQTT broker: %s\n", broker.error().c_str());
        return 1;
    }
    // A run against itself spreads 0.87-1.09 a pair on a busy machine, which moves the median of
    // seven pairs by as much as the few per cent these figures are judged by: more pairs here.
    constexpr int kMqttPairs = 15;
    const std::vector<std::string> mqtt = {
        "--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.port()), "--mqtt-name", "bench"};
    std::vector<std::string> mqttPicture = mqtt;
    mqttPicture.push_back("--mqtt-picture");
    for (const auto& [name, with] :
         {std::pair{"broadcast_with_mqtt_vs_without", mqtt},
          std::pair{"broadcast_with_mqtt_picture_vs_without", mqttPicture}}) {
        Sample without, withMqtt;
        const PairedRatio mqttRatio = MeasurePairs(
            kMqttPairs,
            [&] {
                without = measure(*server, dir, "0", 10, 90);
                return without.cpuPerFrame;
            },
            [&] {
                withMqtt = measure(*server, dir, "0", 10, 90, with);
                return withMqtt.cpuPerFrame;
            });
        if (mqttRatio.pairs() == 0)
            return 1;
        std::printf("  %s: CPU per frame %.2f ms without, %.2f ms with (medians)\n", name,
                    Median(mqttRatio.reference) * 1e3, Median(mqttRatio.program) * 1e3);
        PrintRatio(name, mqttRatio);
    }
    // Weeks of pictures in a few minutes: what the process holds after many frames over what it
    // held once it had settled. Memory that grew with every frame, or with every archive copy,
    // shows here.
    Sample longRun;
    const std::vector<std::string> archiveEach = {
        "--archive", "archive/%Y/%m/%d/cam-%H%M%S.jpg", "--archive-every", "1"};
    const PairedRatio memory = MeasurePairs(
        kPairs,
        [&] {
            longRun = measure(*server, dir, "0", 200, 1800, archiveEach);
            return longRun.cpuPerFrame > 0 ? longRun.rssBeforeKb : -1.0;
        },
        [&] { return longRun.rssAfterKb; });
    if (memory.pairs() == 0)
        return 1;
    std::printf("  resident memory after 200 frames %.0f kB, after 2000 %.0f kB (medians; a dated "
                "copy of every frame, %zu frames in %.1f s each)\n",
                Median(memory.reference), Median(memory.program), longRun.frames, longRun.seconds);
    PrintRatio("rss_after_2000_frames_vs_after_200", memory, 4);

    const bool loopback = periodWithArchive(
        *server, dir, {"period_with_archive_vs_requested", "127.0.0.1", 0.2, 27, {}});
    const bool link = periodWithArchiveAcrossTheLink(dir);
    return loopback && link ? 0 : 1;
}
