// The slow link of the benchmarks: two network namespaces of the benchmark's own joined with a
// 40 ms round trip (bench/slow-link), and a way into either. Root only.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

constexpr int kSlowLinkOneWayMs = 20; // a 40 ms round trip

// The link, held for the object's lifetime by the open standard input of bench/slow-link.
class SlowLink
{
  public:
    ~SlowLink() { stop(); }

    bool start(std::string& error);
    // Closing its standard input ends the script, which takes the link down.
    void stop();

    std::string clientNs, serverNs, clientAddr, serverAddr;
    double rttMin = 0, rttAvg = 0, rttMax = 0;

  private:
    pid_t pid_ = -1;
    int hold_ = -1;
};

// What this thread, and every process it starts, sees of the network: the named namespace's,
// for the object's lifetime.
class InNamespace
{
  public:
    explicit InNamespace(const std::string& name);
    ~InNamespace();
    InNamespace(const InNamespace&) = delete;
    InNamespace& operator=(const InNamespace&) = delete;

    bool entered() const { return entered_; }
    std::string error;

  private:
    int original_ = -1;
    bool entered_ = false;
};

// True, with `figures` said to be skipped, when this process may not make the link (not root).
bool SkippedWithoutRoot(const std::string& figures);
// Makes the link and says what it is on standard output; false, with why on standard error
// after `who`, when it could not.
bool StartSlowLink(SlowLink& link, const char* who);

// The steps (commands, requests) a side took per picture once logged in, from a server's log
// in order: those after the first picture's last step up to the last picture's, over the
// pictures between; `cycle` names one picture's, joined by `separator`. Negative when fewer
// than two pictures ended.
double StepsPerPicture(const std::vector<std::string>& steps,
                       const std::function<bool(const std::string&)>& endsPicture,
                       std::string& cycle, const std::string& separator = " ");

// What one side of a link figure did: the steps per picture, run by run, and one picture's.
struct LinkSide {
    std::vector<double> steps;
    std::string cycle;
};
// "  WHO  T ms per picture (N round trips of the link); S STEPS: CYCLE", the medians; `steps`
// says what was counted where ("commands per picture in vsftpd's log").
void PrintLinkSide(const char* who, const std::vector<double>& seconds, const LinkSide& side,
                   double rtt, const char* steps);
// The lines of a server's log from `from` on.
std::vector<std::string> LinesSince(const std::vector<std::string>& all, size_t from);
// qamo-broadcast publishing `pictures` pictures of a still test picture back to back (its
// profile in `work`); the destination's options go after.
std::vector<std::string> BackToBackBroadcast(const std::string& profile, int pictures);
