// A picture published over SFTP against OpenSSH's own client doing the same: `sftp -b` with a
// batch of `put` under the program's temporary name and `rename` over the final name (OpenSSH's
// sftp renames with posix-rename where the server offers it, as Debian's sshd does), the same
// pictures over one session to the same sshd.
//
// upload_sftp_vs_openssh, on loopback: the program's session (SftpSession, logged in) publishing
// kImages pictures, per picture; sftp's start-up and login drop out as the difference between a
// batch of kImages + 1 pictures and a batch of one.
//
// publish_sftp_rtt40_vs_openssh, across the 40 ms link of bench_slow_link (root only):
// qamo-broadcast publishing kLinkPictures pictures, timed from the first picture's line to the
// last's, against sftp's batches as above. The SFTP requests each side sent per picture are
// counted in the log of OpenSSH's sftp-server, which serves both.
#include "app/outcome_texts.h"
#include "bench/paired_rounds.h"
#include "bench/references.h"
#include "bench/slow_link.h"
#include "ftp/a_socket.h"
#include "sftp/sftp_session.h"
#include "tests/support/sshd_server.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kImages = 300;
constexpr int kLinkPictures = 5;
constexpr double kRunLimitSeconds = 120;
const char* const kSftpServer = "/usr/lib/openssh/sftp-server";
const char* const kFrameLine = "frame "; // qamo-broadcast's line per picture

// Where the pictures go on the server, as both sides name them.
struct Target {
    std::string host, finalName;
    std::string temporaryName() const { return ASocket::GetTempName(finalName); }
};

// OpenSSH's sftp sending `images` pictures over one session in one batch; its seconds,
// negative when it failed.
double timeOpenSsh(const SshdServer& server, const TempDir& work, const std::string& picture,
                   const Target& target, const std::string& knownHosts, int images)
{
    const std::string batch = work.file("batch");
    std::string lines;
    for (int i = 0; i < images; ++i)
        lines += "put " + picture + " " + target.temporaryName() + "\nrename " +
                 target.temporaryName() + " " + target.finalName + "\n";
    WriteFile(batch, lines);
    const ProgramRun run = RunProgram({"/usr/bin/sftp",
                                       "-q",
                                       "-F",
                                       "/dev/null",
                                       "-o",
                                       "BatchMode=yes",
                                       "-o",
                                       "StrictHostKeyChecking=yes",
                                       "-o",
                                       "UserKnownHostsFile=" + knownHosts,
                                       "-o",
                                       "GlobalKnownHostsFile=/dev/null",
                                       "-o",
                                       "IdentitiesOnly=yes",
                                       "-i",
                                       server.clientKey(),
                                       "-P",
                                       std::to_string(server.port()),
                                       "-b",
                                       batch,
                                       server.user() + "@" + target.host},
                                      "", kRunLimitSeconds);
    if (!run.ok) {
        std::fprintf(stderr, "bench_sftp: OpenSSH's sftp failed:\n%s", run.errors.c_str());
        return -1;
    }
    return run.seconds;
}

// Per picture, sftp's batches of images + 1 and of one; `beforeTheLongRun` is called between.
double openSshPerPicture(
    const SshdServer& server, const TempDir& work, const std::string& picture, const Target& target,
    const std::string& knownHosts, int images,
    const std::function<void()>& beforeTheLongRun = [] {})
{
    const double one = timeOpenSsh(server, work, picture, target, knownHosts, 1);
    beforeTheLongRun();
    const double run = timeOpenSsh(server, work, picture, target, knownHosts, images + 1);
    if (one < 0 || run < 0)
        return -1;
    return std::max(run - one, 1e-9) / images;
}

// The program's session publishing `images` pictures once logged in; seconds per picture,
// negative when it failed.
double oursPerPicture(const SshdServer& server, const Target& target, const std::vector<BYTE>& jpeg,
                      int images)
{
    SftpSession session;
    SftpOptions options;
    options.pinnedFingerprint = server.fingerprint();
    options.identityFile = server.clientKey();
    session.SetOptions(options);
    FtpProgress progress;
    SftpOutcome outcome =
        session.Open(target.host, server.port(), server.user(), "", target.finalName, progress);
    const auto start = Clock::now();
    for (int i = 0; i < images && outcome.ok(); ++i)
        outcome = session.Publish(jpeg);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!outcome.ok()) {
        std::fprintf(stderr, "bench_sftp: our publish failed: %s\n",
                     OutcomeText(DestinationOutcome(outcome)).c_str());
        return -1;
    }
    return seconds / images;
}

// The SFTP requests sftp-server answered, in order, from its log's "request N: VERB" lines.
std::vector<std::string> requests(const std::string& log)
{
    std::vector<std::string> found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(": request ");
        if (at == std::string::npos)
            continue;
        const size_t colon = line.find(": ", at + 10);
        if (colon == std::string::npos || line.compare(colon + 2, 5, "sent ") == 0)
            continue;
        std::istringstream words(line.substr(colon + 2));
        std::string verb;
        words >> verb;
        found.push_back(verb);
    }
    return found;
}

// Requests per picture once logged in; `cycle` names one picture's.
double requestsPerPicture(const std::vector<std::string>& all, std::string& cycle)
{
    return StepsPerPicture(all, [](const std::string& r) { return r == "posix-rename"; }, cycle);
}

// Loopback: the figure, or false.
bool onLoopback(const TempDir& work, const std::vector<BYTE>& jpeg)
{
    SshdServer server;
    if (!server.start()) {
        std::fprintf(stderr, "bench_sftp: sshd did not start: %s\n", server.error().c_str());
        return false;
    }
    const std::string picture = work.file("picture.jpg");
    WriteFile(picture, std::string(jpeg.begin(), jpeg.end()));
    const Target target{"127.0.0.1", server.rootDir() + "/cam.jpg"};
    const std::string knownHosts = server.writeKnownHosts();
    const std::string bytes(jpeg.begin(), jpeg.end());
    const PairedRatio ratio = MeasurePairs(
        kPairs,
        [&] {
            const double s = openSshPerPicture(server, work, picture, target, knownHosts, kImages);
            return s >= 0 && StoredAlone(server, bytes) ? s : -1.0;
        },
        [&] {
            const double s = oursPerPicture(server, target, jpeg, kImages);
            return s >= 0 && StoredAlone(server, bytes) ? s : -1.0;
        });
    if (ratio.pairs() == 0)
        return false;
    std::printf("upload_sftp_vs_openssh: a %zu-byte JPEG to sshd on 127.0.0.1, %zu pairs of %d "
                "pictures a side\n",
                jpeg.size(), ratio.pairs(), kImages);
    std::printf("  medians: qamo %.3f ms per picture, OpenSSH's sftp %.3f ms per picture\n",
                Median(ratio.program) * 1e3, Median(ratio.reference) * 1e3);
    return PrintRatio("upload_sftp_vs_openssh", ratio);
}

// Across the slow link: the figure, or false. Root only (true, said, for anyone else).
bool acrossTheLink(const TempDir& work)
{
    if (SkippedWithoutRoot("publish_sftp_rtt40_vs_openssh"))
        return true;
    SlowLink link;
    if (!StartSlowLink(link, "bench_sftp"))
        return false;
    SshdServer server;
    const std::string log = work.file("sftp-server.log");
    server.addConfig("ListenAddress " + link.serverAddr + "\n");
    server.setSftpServer(std::string(kSftpServer) + " -e -l DEBUG3 2>>" + log);
    {
        InNamespace inServer(link.serverNs);
        if (!inServer.entered() || !server.start()) {
            std::fprintf(stderr, "bench_sftp: sshd did not start: %s%s\n", inServer.error.c_str(),
                         server.error().c_str());
            return false;
        }
    }
    InNamespace client(link.clientNs);
    if (!client.entered()) {
        std::fprintf(stderr, "bench_sftp: %s\n", client.error.c_str());
        return false;
    }
    const Target target{link.serverAddr, server.rootDir() + "/cam.jpg"};
    const std::string knownHosts = server.writeKnownHosts(link.serverAddr);
    std::vector<std::string> qamo = BackToBackBroadcast(work.file("qamo.INI"), kLinkPictures);
    for (const std::string& a :
         {std::string("--server"),
          "sftp://" + server.user() + "@" + link.serverAddr + ":" + std::to_string(server.port()) +
              target.finalName,
          std::string("--identity"), server.clientKey(), std::string("--ssh-fingerprint"),
          server.fingerprint()})
        qamo.push_back(a);

    // A first run of the program, not timed: the picture it stores is the one sftp sends.
    if (!RunProgram(qamo, kFrameLine, kRunLimitSeconds).ok) {
        std::fprintf(stderr, "bench_sftp: the first run of qamo-broadcast failed\n");
        return false;
    }
    const std::string bytes = ReadFile(target.finalName);
    const std::string picture = work.file("picture.jpg");
    WriteFile(picture, bytes);

    LinkSide ours, theirs;
    // What the side sent, from its part of the log.
    auto counted = [&](LinkSide& side, double seconds, size_t logFrom) {
        const std::string all = ReadFile(log);
        const double n =
            requestsPerPicture(requests(all.substr(std::min(logFrom, all.size()))), side.cycle);
        side.steps.push_back(n);
        return seconds >= 0 && n > 0 && StoredAlone(server, bytes) ? seconds : -1.0;
    };
    const PairedRatio ratio = MeasurePairs(
        kPairs,
        [&] {
            size_t from = 0;
            const double seconds =
                openSshPerPicture(server, work, picture, target, knownHosts, kLinkPictures,
                                  [&] { from = ReadFile(log).size(); });
            return counted(theirs, seconds, from);
        },
        [&] {
            const size_t from = ReadFile(log).size();
            const ProgramRun run = RunProgram(qamo, kFrameLine, kRunLimitSeconds);
            const bool whole = run.ok && run.lineTimes.size() == size_t(kLinkPictures);
            if (!whole)
                std::fprintf(stderr, "bench_sftp: qamo-broadcast failed:\n%s", run.errors.c_str());
            return counted(
                ours,
                whole ? (run.lineTimes.back() - run.lineTimes.front()) / (kLinkPictures - 1) : -1.0,
                from);
        });
    if (ratio.pairs() == 0)
        return false;
    std::printf("publish_sftp_rtt40_vs_openssh: a %zu-byte JPEG, %zu pairs of %d pictures a side; "
                "medians:\n",
                bytes.size(), ratio.pairs(), kLinkPictures);
    PrintLinkSide("qamo-broadcast", ratio.program, ours, link.rttAvg, "SFTP requests per picture in sftp-server\'s log");
    PrintLinkSide("OpenSSH sftp", ratio.reference, theirs, link.rttAvg, "SFTP requests per picture in sftp-server\'s log");
    return PrintRatio("publish_sftp_rtt40_vs_openssh", ratio);
}
} // namespace

int main()
{
    const std::string why = SshdServer::cannotRunHere();
    if (!why.empty() || ::access("/usr/bin/sftp", X_OK) != 0 || ::access(kSftpServer, X_OK) != 0) {
        std::fprintf(stderr, "bench_sftp: %s\n",
                     why.empty() ? "OpenSSH's sftp and sftp-server are not installed"
                                 : why.c_str());
        return 1;
    }
    TempDir work;
    ScopedCurrentDir inWork(work.path());
    const std::vector<BYTE> jpeg = CameraPicture();
    if (jpeg.empty()) {
        std::fprintf(stderr, "bench_sftp: the picture could not be encoded\n");
        return 1;
    }
    const bool loopback = onLoopback(work, jpeg);
    const bool link = acrossTheLink(work);
    return loopback && link ? 0 : 1;
}
