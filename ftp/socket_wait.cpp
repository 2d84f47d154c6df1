#include "ftp/socket_wait.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <poll.h>

namespace
{
constexpr int kHookIntervalMs = 50;

// Written by a signal handler: a lock-free atomic and the monotonic clock that steady_clock reads
// (clock_gettime may be called from a handler; steady_clock::now() is not promised to be).
std::atomic<long long> g_stopAtNs{0}; // 0: no stop requested
static_assert(std::atomic<long long>::is_always_lock_free);
// Also set by the SFTP session's watcher thread.
std::atomic<bool> g_cutByStop{false};

// The moment every wait must have ended by, when a stop was requested.
bool stopBound(const SocketWaits& waits, SocketClock::time_point& bound)
{
    const long long ns = g_stopAtNs.load();
    if (ns == 0)
        return false;
    bound = SocketClock::time_point(std::chrono::nanoseconds(ns)) +
            std::chrono::milliseconds(waits.stopGraceMs);
    return true;
}

// When a wait until `deadline` ends: then, or earlier at the stop bound (`stopping`).
SocketClock::time_point waitEnd(SocketClock::time_point deadline, const SocketWaits& waits,
                                bool& stopping)
{
    SocketClock::time_point bound;
    stopping = stopBound(waits, bound) && bound <= deadline;
    return stopping ? bound : deadline;
}
} // namespace

SocketClock::time_point SocketDeadline(const SocketWaits& waits)
{
    const auto deadline = SocketClock::now() + std::chrono::milliseconds(waits.timeoutMs);
    SocketClock::time_point bound;
    return stopBound(waits, bound) ? std::min(deadline, bound) : deadline;
}

int PollUntil(pollfd* fds, unsigned count, SocketClock::time_point deadline,
              const SocketWaits& waits)
{
    for (;;) {
        // Looked at again after every slice: a stop request may have come meanwhile.
        bool stopping = false;
        const SocketClock::time_point end = waitEnd(deadline, waits, stopping);
        auto left = std::chrono::ceil<std::chrono::milliseconds>(end - SocketClock::now());
        if (left.count() <= 0) {
            g_cutByStop = g_cutByStop || stopping;
            return 0;
        }
        int slice = int(std::min<long long>(left.count(), kHookIntervalMs));
        int ready = ::poll(fds, count, slice);
        if (ready > 0)
            return ready;
        if (ready < 0 && errno != EINTR)
            return -1;
        if (ready == 0 && waits.hook)
            waits.hook();
    }
}

bool SocketWaitEnded(SocketClock::time_point deadline, const SocketWaits& waits)
{
    bool stopping = false;
    if (SocketClock::now() < waitEnd(deadline, waits, stopping))
        return false;
    g_cutByStop = g_cutByStop || stopping;
    return true;
}

void RequestSocketStop() noexcept
{
    if (g_stopAtNs.load() != 0)
        return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Never 0, which means "no request".
    g_stopAtNs.store(std::max(1LL, now.tv_sec * 1000000000LL + now.tv_nsec));
}

bool SocketWaitCutByStop()
{
    return g_cutByStop;
}
