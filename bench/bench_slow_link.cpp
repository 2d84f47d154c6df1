// A picture published across a slow link: qamo-broadcast in passive mode, and in passive mode
// over FTPS, each against curl doing the same exchange over the same link (the upload under the
// program's temporary name, RNFR, RNTO onto cam.jpg) to the same vsftpd. The link joins two
// network namespaces of the benchmark's own with a 40 ms round trip (bench/slow-link); each side
// of a pair is one process that logs in and publishes kPictures pictures, timed per picture
// from the first picture stored to the last, so that start-up and login drop out. The round
// trips each side took per picture are the commands it sent, counted in vsftpd's log.
// Needs root, for the namespaces; as anyone else it is skipped.
#include "bench/paired_rounds.h"
#include "bench/references.h"
#include "bench/slow_link.h"
#include "tests/support/ftp_servers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sstream>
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

constexpr int kPictures = 5;  // per run: four intervals, about ten round trips each
constexpr double kRunLimitSeconds = 60;
const char* const kFrameLine = "frame "; // qamo-broadcast's line per picture

// Seconds per picture from the first picture's line to the last's; negative unless the run
// went well and told of every picture.
double steadySecondsPerPicture(const ProgramRun& run, const char* who)
{
    if (!run.ok || run.lineTimes.size() != size_t(kPictures)) {
        std::fprintf(stderr, "bench_slow_link: %s failed (%zu of %d pictures):\n%s", who,
                     run.lineTimes.size(), kPictures, run.errors.c_str());
        return -1;
    }
    return (run.lineTimes.back() - run.lineTimes.front()) / (kPictures - 1);
}

std::string verb(const std::string& command)
{
    return command.substr(0, command.find(' '));
}

// The commands a side sent per picture once logged in; `cycle` names one picture's.
double commandsPerPicture(const std::vector<std::string>& commands, std::string& cycle)
{
    std::vector<std::string> verbs;
    for (const std::string& c : commands)
        verbs.push_back(verb(c));
    return StepsPerPicture(verbs, [](const std::string& v) { return v == "RNTO"; }, cycle);
}

// The temporary name the program stored under, as the server logged it; empty when there is
// none fit for curl's command line and configuration.
std::string temporaryName(const std::vector<std::string>& commands)
{
    for (const std::string& c : commands) {
        if (verb(c) != "STOR")
            continue;
        const std::string name = c.substr(5);
        const bool plain =
            !name.empty() &&
            name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                   "0123456789._-") == std::string::npos;
        return plain ? name : std::string();
    }
    return std::string();
}

struct Variant {
    const char* ratio;
    VsftpdServer* server;
    std::vector<std::string> qamoArgs;
    CurlTarget curl;
};

class Publisher
{
  public:
    Publisher(const TempDir& work, const SlowLink& link) : work_(work), link_(link) {}

    // One qamo-broadcast run of kPictures pictures: its ProgramRun, the server's new commands.
    ProgramRun runQamo(const Variant& v, std::vector<std::string>& commands) const
    {
        const std::string password = WritePasswordFile(work_, *v.server);
        std::vector<std::string> args = BackToBackBroadcast(work_.file("qamo.INI"), kPictures);
        for (const std::string& a :
             {std::string("--server"), link_.serverAddr, std::string("--port"),
              std::to_string(v.server->port()), std::string("--login"), v.server->user(),
              std::string("--password-file"), password, std::string("--file"),
              std::string("cam.jpg")})
            args.push_back(a);
        args.insert(args.end(), v.qamoArgs.begin(), v.qamoArgs.end());
        const size_t before = v.server->commands().size();
        ProgramRun run = RunProgram(args, kFrameLine, kRunLimitSeconds);
        commands = LinesSince(v.server->commands(), before);
        return run;
    }

    ProgramRun runCurl(const Variant& v, const std::string& picture,
                       std::vector<std::string>& commands) const
    {
        const size_t before = v.server->commands().size();
        ProgramRun run = RunProgram(CurlUploadCommand(*v.server, work_, picture, kPictures, v.curl),
                                    kCurlPictureLine, kRunLimitSeconds);
        commands = LinesSince(v.server->commands(), before);
        return run;
    }

  private:
    const TempDir& work_;
    const SlowLink& link_;
};

} // namespace

int main()
{
    if (SkippedWithoutRoot("bench_slow_link"))
        return 0;
    TempDir work;
    const TestCertificates certificates = MakeTestCertificates(work.path());
    if (!certificates.error.empty()) {
        std::fprintf(stderr, "bench_slow_link: no certificates: %s\n", certificates.error.c_str());
        return 1;
    }
    SlowLink link;
    if (!StartSlowLink(link, "bench_slow_link"))
        return 1;

    // The servers answer on every address of their namespace: the link's end and loopback,
    // where the fixture sees that they have started.
    const std::string anyAddress = "listen_address=0.0.0.0\n";
    VsftpdServer plain, secure;
    plain.addConfig("pasv_enable=YES\n" + anyAddress);
    secure.addConfig(StrictFtpsConfig(certificates) + anyAddress);
    {
        InNamespace server(link.serverNs);
        if (!server.entered()) {
            std::fprintf(stderr, "bench_slow_link: %s\n", server.error.c_str());
            return 1;
        }
        if (!plain.start() || !secure.start()) {
            std::fprintf(stderr, "bench_slow_link: vsftpd did not start: %s%s\n",
                         plain.error().c_str(), secure.error().c_str());
            return 1;
        }
    }

    InNamespace client(link.clientNs);
    if (!client.entered()) {
        std::fprintf(stderr, "bench_slow_link: %s\n", client.error.c_str());
        return 1;
    }
    // Curl checks the certificate against the name it was made out to, which it takes to the
    // server's address on the link.
    CurlTarget curlPlain, curlTls;
    curlPlain.host = link.serverAddr;
    curlPlain.modeArgs = {"--ftp-pasv"};
    curlTls.host = "localhost";
    curlTls.modeArgs = CurlFtpsArgs(certificates);
    for (const std::string& a :
         {std::string("--resolve"),
          "localhost:" + std::to_string(secure.port()) + ":" + link.serverAddr})
        curlTls.modeArgs.push_back(a);
    std::vector<Variant> variants = {
        {"publish_rtt40_vs_curl", &plain, {"--passive"}, curlPlain},
        {"publish_tls_rtt40_vs_curl",
         &secure,
         {"--passive", "--tls-fingerprint", certificates.selfSignedFingerprint},
         curlTls},
    };

    const Publisher publisher(work, link);
    int status = 0;
    for (Variant& v : variants) {
        // A first run of the program, not timed: the picture it stores is the one curl sends,
        // under the temporary name the program uses.
        std::vector<std::string> commands;
        const ProgramRun first = publisher.runQamo(v, commands);
        const std::string picture = work.file("picture.jpg");
        const std::string bytes = ReadFile(v.server->rootDir() + "/cam.jpg");
        v.curl.temporaryName = temporaryName(commands);
        if (steadySecondsPerPicture(first, "qamo-broadcast") < 0 || bytes.empty() ||
            v.curl.temporaryName.empty()) {
            std::fprintf(stderr, "bench_slow_link: %s: the first run stored no picture\n", v.ratio);
            status = 1;
            continue;
        }
        WriteFile(picture, bytes);

        LinkSide qamo, curl;
        auto side = [&](LinkSide& s, const ProgramRun& run, const char* who,
                        const std::vector<std::string>& log) {
            double perPicture = steadySecondsPerPicture(run, who);
            const double n = commandsPerPicture(log, s.cycle);
            if (perPicture >= 0 && (n < 0 || !StoredAlone(*v.server, bytes))) {
                std::fprintf(stderr, "bench_slow_link: %s left no picture, or more than it\n", who);
                perPicture = -1;
            }
            s.steps.push_back(n);
            return perPicture;
        };
        const PairedRatio ratio = MeasurePairs(
            kPairs,
            [&] {
                std::vector<std::string> log;
                const ProgramRun run = publisher.runCurl(v, picture, log);
                return side(curl, run, "curl", log);
            },
            [&] {
                std::vector<std::string> log;
                const ProgramRun run = publisher.runQamo(v, log);
                return side(qamo, run, "qamo-broadcast", log);
            });
        if (ratio.pairs() == 0) {
            status = 1;
            continue;
        }
        std::printf("%s: a %zu-byte JPEG, %zu pairs of %d pictures a side, timed from the "
                    "first picture to the last; medians:\n",
                    v.ratio, bytes.size(), ratio.pairs(), kPictures);
        PrintLinkSide("qamo-broadcast", ratio.program, qamo, link.rttAvg, "commands per picture in vsftpd\'s log");
        PrintLinkSide("curl", ratio.reference, curl, link.rttAvg, "commands per picture in vsftpd\'s log");
        PrintRatio(v.ratio, ratio);
    }
    return status;
}
