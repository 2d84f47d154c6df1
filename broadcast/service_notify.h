// What a service manager is told: that the broadcast is ready, a status line after every frame,
// that it is stopping, and the watchdog's keep-alive. The plain notify protocol of systemd (one
// datagram of "KEY=value" lines to the socket $NOTIFY_SOCKET names); without that variable
// nothing is sent.
#pragma once

#include <chrono>
#include <string>

class ServiceNotifier
{
  public:
    using Clock = std::chrono::steady_clock;

    // Reads $NOTIFY_SOCKET, and $WATCHDOG_USEC when $WATCHDOG_PID is unset or this process.
    ServiceNotifier();
    ~ServiceNotifier();
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    bool active() const { return fd_ >= 0; }
    // The status line; the first one of the run comes with READY=1.
    void update(const std::string& status);
    void stopping();
    // WATCHDOG=1, at most twice in each watchdog period; nothing without a watchdog.
    void keepAlive();

  private:
    void send(const std::string& message);

    int fd_ = -1;
    std::string address_; // the socket's path; a leading '@' is the abstract namespace
    bool readySent_ = false;
    std::chrono::microseconds watchdog_{0};
    Clock::time_point lastPing_{};
};
