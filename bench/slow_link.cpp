/*
 * Brings up a delayed link between two network namespaces through a helper script, and reports
 * what uploads cost over it. The script is tied to this process by a pipe on its standard input:
 * it announces the link on its output, keeps it while the pipe is open, and is waited for when the
 * pipe is closed. A thread moves into one of the namespaces for the span of a scope. The remaining
 * functions turn server logs and timings into steps and round trips per picture.
 */
#include "bench/slow_link.h"

#include "bench/paired_rounds.h"
#include "bench/references.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kLinkLimit = 30s; // for the link to come up, and to go

// The script's output up to the "ready" line, or until it ends or the limit passes.
std::string readUntilReady(int fd)
{
    std::string said;
    const auto end = Clock::now() + kLinkLimit;
    // Waits for the newline after "ready " as well, since a read can stop in the middle of the
    // line and cut an address short. On a timeout or an early end, start() gets whatever was said
    // and judges it.
    while (said.find("ready ") == std::string::npos ||
           said.find('\n', said.find("ready ")) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
            break;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        said.append(buffer, size_t(n));
    }
    return said;
}

// True means the child has been reaped, after which its PID may be reused and must not be
// signalled.
bool waitFor(pid_t pid, std::chrono::seconds limit)
{
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}
} // namespace

bool SlowLink::start(std::string& error)
{
    int toScript[2], fromScript[2];
    // Close-on-exec matters for the write end kept in hold_: if the script or a program started
    // later inherited it, closing it here would not end the script's input.
    if (::pipe2(toScript, O_CLOEXEC) != 0 || ::pipe2(fromScript, O_CLOEXEC) != 0) {
        error = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    pid_ = SpawnProgram({"/bin/bash", std::string(QAMO_SOURCE_DIR) + "/bench/slow-link",
                         std::to_string(kSlowLinkOneWayMs)},
                        toScript[0], fromScript[1], STDERR_FILENO, error);
    ::close(toScript[0]);
    ::close(fromScript[1]);
    hold_ = toScript[1];
    if (pid_ < 0) {
        ::close(fromScript[0]);
        return false;
    }
    const std::string said = readUntilReady(fromScript[0]);
    ::close(fromScript[0]);
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "rtt")
            words >> rttMin >> rttAvg >> rttMax;
        else if (word == "ready")
            words >> clientNs >> serverNs >> clientAddr >> serverAddr;
    }
    // serverAddr is the last word of the ready line, so when it is filled the three before it are
    // too. The average must be positive because round trips are later counted by dividing by it.
    if (serverAddr.empty() || rttAvg <= 0) {
        error = "the link did not come up (bench/slow-link said why above)";
        stop();
        return false;
    }
    return true;
}

// The input is closed before the wait, because that is what makes the script finish. If it
// doesn't, SIGTERM follows after 30 s and SIGKILL after 10 s more. Both members are reset, so a
// second call, such as the destructor's after a failed start(), does nothing.
void SlowLink::stop()
{
    if (hold_ >= 0)
        ::close(hold_);
    hold_ = -1;
    // Without this guard kill() could be given -1, which signals every process it may reach.
    if (pid_ <= 0)
        return;
    if (!waitFor(pid_, kLinkLimit)) {
        ::kill(pid_, SIGTERM);
        if (!waitFor(pid_, 10s)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_ = -1;
}

InNamespace::InNamespace(const std::string& name)
{
    // A network namespace belongs to a thread, hence thread-self. The descriptor stays open as the
    // way back, and the object must be destroyed on the thread that made it.
    original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    entered_ = original_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (!entered_)
        error = "cannot enter the network namespace " + name + ": " + std::strerror(errno);
    if (target >= 0)
        ::close(target);
}

InNamespace::~InNamespace()
{
    if (entered_ && ::setns(original_, CLONE_NEWNET) != 0) {
        // Nothing after this may run in the benchmark's namespace by mistake.
        std::perror("bench: cannot leave the network namespace");
        std::abort();
    }
    if (original_ >= 0)
        ::close(original_);
}

bool SkippedWithoutRoot(const std::string& figures)
{
    if (::geteuid() == 0)
        return false;
    std::printf("%s: skipped: the slow link needs network namespaces, which only root may make "
                "(running as uid %u)\n",
                figures.c_str(), unsigned(::geteuid()));
    return true;
}

bool StartSlowLink(SlowLink& link, const char* who)
{
    if (std::string why; !link.start(why)) {
        std::fprintf(stderr, "%s: %s\n", who, why.c_str());
        return false;
    }
    std::printf("link %s -> %s between two network namespaces, %d ms each way: ping round trip "
                "%.1f ms (%.1f-%.1f)\n",
                link.clientAddr.c_str(), link.serverAddr.c_str(), kSlowLinkOneWayMs, link.rttAvg,
                link.rttMin, link.rttMax);
    return true;
}

double StepsPerPicture(const std::vector<std::string>& steps,
                       const std::function<bool(const std::string&)>& endsPicture,
                       std::string& cycle, const std::string& separator)
{
    std::vector<size_t> ends;
    for (size_t i = 0; i < steps.size(); ++i)
        if (endsPicture(steps[i]))
            ends.push_back(i);
    if (ends.size() < 2)
        return -1;
    cycle.clear();
    // Starting after the first picture's end leaves the login out. For USER PASS STOR RNFR RNTO
    // STOR RNFR RNTO with RNTO ending a picture, the ends are 4 and 7, the cycle is "STOR RNFR
    // RNTO" and the result is (7 - 4) / 1 = 3.
    for (size_t i = ends[0] + 1; i <= ends[1]; ++i)
        cycle += (cycle.empty() ? "" : separator) + steps[i];
    return double(ends.back() - ends.front()) / double(ends.size() - 1);
}

// `seconds` is in seconds but `rtt` in milliseconds and not 0: a median of 0.2 s at 40 ms prints
// 200.0 ms and 5.0 round trips.
void PrintLinkSide(const char* who, const std::vector<double>& seconds, const LinkSide& side,
                   double rtt, const char* steps)
{
    std::printf("  %-14s %7.1f ms per picture (%.1f round trips of the link); %.4g %s: %s\n", who,
                Median(seconds) * 1e3, Median(seconds) * 1e3 / rtt, Median(side.steps), steps,
                side.cycle.c_str());
}

std::vector<std::string> LinesSince(const std::vector<std::string>& all, size_t from)
{
    // The clamp gives an empty result when `from` lies past the end.
    return std::vector<std::string>(all.begin() + ptrdiff_t(std::min(from, all.size())), all.end());
}

std::vector<std::string> BackToBackBroadcast(const std::string& profile, int pictures)
{
    return {std::string(QAMO_BINARY_DIR) + "/broadcast/qamo-broadcast",
            "--source",
            "videotestsrc is-live=false", // the same picture every time
            "--size",
            "640x480",
            "--interval",
            "0",
            "--frames",
            std::to_string(pictures),
            "--profile",
            profile};
}
