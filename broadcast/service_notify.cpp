/*
 * Sends a service manager short datagrams about the run. The constructor reads the environment
 * once and opens one socket, which the destructor closes. The other methods all go through send(),
 * which does nothing without a socket, so callers need not check first.
 */
#include "broadcast/service_notify.h"

#include "platform/outside_text.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

ServiceNotifier::ServiceNotifier()
{
    const char* socketName = std::getenv("NOTIFY_SOCKET");
    // Only an absolute path or an abstract name that leaves room in sun_path for a final NUL is
    // taken; otherwise fd_ stays -1.
    if (!socketName || (socketName[0] != '/' && socketName[0] != '@') ||
        std::strlen(socketName) >= sizeof(sockaddr_un::sun_path))
        return;
    address_ = socketName;
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const char* usec = std::getenv("WATCHDOG_USEC");
    const char* pid = std::getenv("WATCHDOG_PID");
    const bool forUs = !pid || std::strtol(pid, nullptr, 10) == static_cast<long>(::getpid());
    if (usec && forUs) {
        const long long value = std::strtoll(usec, nullptr, 10);
        if (value > 0)
            watchdog_ = std::chrono::microseconds(value);
    }
}

ServiceNotifier::~ServiceNotifier()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void ServiceNotifier::send(const std::string& message)
{
    if (fd_ < 0)
        return;
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::memcpy(to.sun_path, address_.data(), address_.size());
    // An abstract name is counted exactly, without a NUL: "@ab" is sent as offset + 3 bytes, while
    // "/a" is sent as offset + 3 with its NUL.
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address_.size());
    if (address_[0] == '@')
        to.sun_path[0] = '\0';
    else
        ++length; // the path's terminating NUL
    // A manager that does not listen costs nothing: the datagram is dropped, never waited for.
    (void)::sendto(fd_, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                   reinterpret_cast<const sockaddr*>(&to), length);
}

void ServiceNotifier::update(const std::string& status)
{
    // Newlines separate the protocol's fields, so the status has to stay on one line.
    send((readySent_ ? "STATUS=" : "READY=1\nSTATUS=") + ShownOnOneLine(status));
    readySent_ = true;
}

void ServiceNotifier::stopping()
{
    send("STOPPING=1");
}

void ServiceNotifier::keepAlive()
{
    if (watchdog_.count() <= 0)
        return;
    const Clock::time_point now = Clock::now();
    // A zero lastPing_ lets the first call through. With a 30 s period, later calls within 15 s of
    // the last ping send nothing.
    if (lastPing_ != Clock::time_point{} && now - lastPing_ < watchdog_ / 2)
        return;
    lastPing_ = now;
    send("WATCHDOG=1");
}
