// Bounds for every wait of the FTP client, and the hook that keeps the window alive while a
// socket call waits.
#pragma once

#include <chrono>
#include <functional>

struct pollfd;

// How long one connect, one reply, the data connection's accept or one send may wait.
inline constexpr int kDefaultSocketTimeoutMs = 30000;

void SetSocketTimeoutMs(int ms);
int SocketTimeoutMs();

// Called about every 50 ms while a socket call waits, so that the window keeps repainting. The
// hook must not use the FTP sockets itself.
void SetSocketWaitHook(std::function<void()> hook);

using SocketClock = std::chrono::steady_clock;

// The moment a wait that starts now must end.
SocketClock::time_point SocketDeadline();

// poll() until one of fds is ready or the deadline passes, calling the wait hook between short
// slices. Gives poll()'s count of ready descriptors, 0 when the deadline passed, -1 on error
// (errno set).
int PollUntil(pollfd* fds, unsigned count, SocketClock::time_point deadline);

// Calls the wait hook, if one is installed.
void RunSocketWaitHook();
