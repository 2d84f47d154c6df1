#include "ftp/socket_wait.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <utility>

namespace
{
constexpr int kHookIntervalMs = 50;

int& timeoutMs()
{
    static int ms = kDefaultSocketTimeoutMs;
    return ms;
}

std::function<void()>& waitHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void SetSocketTimeoutMs(int ms)
{
    timeoutMs() = std::max(ms, 1);
}

int SocketTimeoutMs()
{
    return timeoutMs();
}

void SetSocketWaitHook(std::function<void()> hook)
{
    waitHook() = std::move(hook);
}

void RunSocketWaitHook()
{
    if (waitHook())
        waitHook()();
}

SocketClock::time_point SocketDeadline()
{
    return SocketClock::now() + std::chrono::milliseconds(SocketTimeoutMs());
}

int PollUntil(pollfd* fds, unsigned count, SocketClock::time_point deadline)
{
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SocketClock::now());
        if (left.count() <= 0)
            return 0;
        int slice = int(std::min<long long>(left.count(), kHookIntervalMs));
        int ready = ::poll(fds, count, slice);
        if (ready > 0)
            return ready;
        if (ready < 0 && errno != EINTR)
            return -1;
        if (ready == 0)
            RunSocketWaitHook();
    }
}
