// The slow link of the benchmarks: two network namespaces of the benchmark's own joined with a
// 40 ms round trip (bench/slow-link), and a way into either. Root only.
#pragma once

#include <string>
#include <sys/types.h>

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
