#include "platform/termination_signals.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace
{
// Set before the handler is installed, only read by it.
void (*volatile g_handler)(int) = nullptr;
volatile int g_wakeFd = -1;

void onSignal(int sig)
{
    const int savedErrno = errno;
    if (void (*handler)(int) = g_handler)
        handler(sig);
    // After the handler, so that a woken wait finds the flag the handler set.
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(g_wakeFd, &one, sizeof one);
    errno = savedErrno;
}
} // namespace

void OnTerminationSignals(void (*handler)(int))
{
    if (g_wakeFd < 0)
        g_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    g_handler = handler;
    struct sigaction sa {
    };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    struct sigaction hangUp {
    };
    if (sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN)
        sigaction(SIGHUP, &sa, nullptr);
}

int TerminationWakeFd()
{
    return g_wakeFd;
}

void ClearTerminationWake()
{
    std::uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(g_wakeFd, &count, sizeof count);
}
