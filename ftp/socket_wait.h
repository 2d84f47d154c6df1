// Bounds for every wait of the FTP client, the hook that keeps the window alive while a socket
// call waits, and the stop request that cuts every wait short.
#pragma once

#include <chrono>
#include <functional>

struct pollfd;

// How long one connect, one reply, the data connection's accept or one send may wait.
inline constexpr int kDefaultSocketTimeoutMs = 30000;

// How the waits of one session are bounded, and what runs while they last. Each session keeps
// its own; its data connections wait with the same.
struct SocketWaits {
    int timeoutMs = kDefaultSocketTimeoutMs;
    // After a stop request, how long what is in flight may still take; 0 ends every wait at once.
    int stopGraceMs = 0;
    // Called about every 50 ms while a socket call waits, so that the window keeps repainting.
    // It must not use the FTP sockets itself.
    std::function<void()> hook;
};

using SocketClock = std::chrono::steady_clock;

// The moment a wait that starts now must end.
SocketClock::time_point SocketDeadline(const SocketWaits& waits);

// poll() until one of fds is ready or the deadline passes, calling the wait hook between short
// slices. Gives poll()'s count of ready descriptors, 0 when the deadline (or the stop bound)
// passed, -1 on error (errno set).
int PollUntil(pollfd* fds, unsigned count, SocketClock::time_point deadline,
              const SocketWaits& waits);

// Without waiting: whether a wait until `deadline` must end now, at its deadline or at the stop
// bound (which SocketWaitCutByStop() then tells). For loops that do not always wait in
// PollUntil.
bool SocketWaitEnded(SocketClock::time_point deadline, const SocketWaits& waits);

// A stop request (the program was asked to end) wakes every wait within a slice of 50 ms, at
// once when the signal interrupts it, and from then on no wait outlasts the request by more than
// the grace of its session: what is in flight may still finish, but the program ends on time.
// Safe to call from a signal handler.
void RequestSocketStop() noexcept;
// Whether a wait has ended at the stop bound rather than its own deadline since the request.
bool SocketWaitCutByStop();
