#include "ftp/tcp_connection.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr TcpResult kOk{};

// Names under "invalid" never exist (RFC 6761): nobody needs to be asked about them.
bool isReservedInvalidName(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    const std::string_view suffix = ".invalid";
    return name == "invalid" ||
           (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
}

TcpResult lookupResult(int rc, int systemError)
{
    switch (rc) {
    case EAI_SYSTEM:
        return TcpResult::failed(systemError ? systemError : EINVAL);
    case EAI_MEMORY:
        return TcpResult::failed(ENOMEM);
    case EAI_BADFLAGS:
    case EAI_FAMILY:
    case EAI_SERVICE:
    case EAI_SOCKTYPE:
        return TcpResult::failed(EINVAL);
    default: // no such name, no address for it, or no name server that could say
        return {TcpStatus::NoSuchHost, 0};
    }
}

// A name lookup on a thread of its own, so that the wait for it is a poll() like every other
// wait: bounded by the deadline and by a stop request, with the wait hook running. A lookup that
// outlives the wait finishes unseen; the last of the two owners closes the descriptor.
struct Lookup {
    explicit Lookup(std::string name) : host(std::move(name)) {}
    ~Lookup()
    {
        if (doneFd >= 0)
            ::close(doneFd);
    }
    void run()
    {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
        const int systemError = errno;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (rc == 0 && found)
                address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
            else
                result = rc != 0 ? lookupResult(rc, systemError) : TcpResult{TcpStatus::NoSuchHost};
        }
        if (found)
            ::freeaddrinfo(found);
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(doneFd, &one, sizeof one);
    }

    const std::string host;
    int doneFd = -1;
    std::mutex mutex;
    TcpResult result;
    in_addr address{};
};

TcpResult resolveIPv4(const std::string& host, in_addr& address, SocketClock::time_point deadline)
{
    if (::inet_pton(AF_INET, host.c_str(), &address) == 1)
        return kOk;
    if (isReservedInvalidName(host))
        return {TcpStatus::NoSuchHost, 0};
    auto lookup = std::make_shared<Lookup>(host);
    lookup->doneFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (lookup->doneFd < 0)
        return TcpResult::failed(errno);
    try {
        std::thread([lookup] { lookup->run(); }).detach();
    } catch (const std::system_error&) {
        lookup->run(); // no thread to spare: look the name up here
    }
    pollfd done{lookup->doneFd, POLLIN, 0};
    const int ready = PollUntil(&done, 1, deadline);
    if (ready == 0)
        return {TcpStatus::TimedOut, ETIMEDOUT};
    if (ready < 0)
        return TcpResult::failed(errno);
    std::lock_guard<std::mutex> lock(lookup->mutex);
    address = lookup->address;
    return lookup->result;
}

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// A poll() that ended: 0 is the deadline, below 0 a failure with errno set.
TcpResult pollEnded(int ready)
{
    return ready == 0 ? TcpResult{TcpStatus::TimedOut, ETIMEDOUT} : TcpResult::failed(errno);
}
} // namespace

TcpConnection::~TcpConnection()
{
    close();
}

TcpResult TcpConnection::create()
{
    close();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return TcpResult::failed(errno);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
        const int error = errno;
        ::close(fd);
        return TcpResult::failed(error);
    }
    m_fd = fd;
    return kOk;
}

TcpResult TcpConnection::connect(const std::string& host, int port)
{
    if (!isOpen())
        return TcpResult::failed(ENOTSOCK);
    if (port < 1 || port > 65535)
        return TcpResult::failed(EINVAL);
    const auto deadline = SocketDeadline();
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(uint16_t(port));
    if (TcpResult found = resolveIPv4(host, peer.sin_addr, deadline); !found.ok())
        return found;
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0)
        return kOk;
    if (errno != EINPROGRESS && errno != EINTR)
        return TcpResult::failed(errno);
    pollfd pending{m_fd, POLLOUT, 0};
    const int ready = PollUntil(&pending, 1, deadline);
    if (ready <= 0)
        return pollEnded(ready);
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return TcpResult::failed(errno);
    return error ? TcpResult::failed(error) : kOk;
}

TcpResult TcpConnection::listen(int backlog)
{
    if (!isOpen())
        return TcpResult::failed(ENOTSOCK);
    return ::listen(m_fd, backlog) == 0 ? kOk : TcpResult::failed(errno);
}

TcpResult TcpConnection::acceptFrom(uint32_t peer, TcpConnection& into,
                                    const TcpConnection& watched, SocketClock::time_point deadline)
{
    if (!isOpen() || !watched.isOpen())
        return TcpResult::failed(ENOTSOCK);
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {watched.m_fd, POLLIN, 0}};
        const int ready = PollUntil(fds, 2, deadline);
        if (ready <= 0)
            return pollEnded(ready);
        if (!(fds[0].revents & POLLIN))
            return {TcpStatus::OtherReady, 0};
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const int fd = ::accept4(m_fd, reinterpret_cast<sockaddr*>(&from), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (wouldBlock(errno) || errno == ECONNABORTED)
                continue;
            return TcpResult::failed(errno);
        }
        // Anyone else who reaches the port could hand us a file of their own.
        if (from.sin_family != AF_INET || from.sin_addr.s_addr != peer) {
            ::close(fd);
            continue;
        }
        into.close();
        into.m_fd = fd;
        return kOk;
    }
}

TcpResult TcpConnection::sendAll(const void* data, size_t size)
{
    if (!isOpen())
        return TcpResult::failed(ENOTSOCK);
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t sent = ::send(m_fd, next, size, MSG_NOSIGNAL);
        if (sent > 0) {
            next += sent;
            size -= size_t(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && !wouldBlock(errno))
            return TcpResult::failed(errno);
        pollfd writable{m_fd, POLLOUT, 0};
        const int ready = PollUntil(&writable, 1, SocketDeadline());
        if (ready <= 0)
            return pollEnded(ready);
    }
    return kOk;
}

TcpResult TcpConnection::receive(char* buffer, size_t size, size_t& got,
                                 SocketClock::time_point deadline)
{
    got = 0;
    if (!isOpen())
        return TcpResult::failed(ENOTSOCK);
    for (;;) {
        pollfd readable{m_fd, POLLIN, 0};
        const int ready = PollUntil(&readable, 1, deadline);
        if (ready <= 0)
            return pollEnded(ready);
        const ssize_t n = ::recv(m_fd, buffer, size, 0);
        if (n > 0) {
            got = size_t(n);
            return kOk;
        }
        if (n == 0)
            return {TcpStatus::Closed, 0};
        if (!wouldBlock(errno))
            return TcpResult::failed(errno);
    }
}

void TcpConnection::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool TcpConnection::closedOrNextBytesAre(const std::string& prefix) const
{
    if (!isOpen())
        return true;
    pollfd fd{m_fd, POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0)
        return false;
    if (fd.revents & (POLLERR | POLLHUP | POLLNVAL))
        return true;
    char head[8];
    const size_t wanted = std::min(prefix.size(), sizeof head);
    const ssize_t n = ::recv(m_fd, head, wanted, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && !wouldBlock(errno)) ||
           (wanted > 0 && n == ssize_t(wanted) && std::memcmp(head, prefix.data(), wanted) == 0);
}

TcpResult TcpConnection::localName(std::string& address, int& port) const
{
    if (!isOpen())
        return TcpResult::failed(ENOTSOCK);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return TcpResult::failed(errno);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
    address = text;
    port = ntohs(local.sin_port);
    return kOk;
}

TcpResult TcpConnection::peerAddress(uint32_t& address) const
{
    if (!isOpen())
        return TcpResult::failed(ENOTSOCK);
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return TcpResult::failed(errno);
    address = peer.sin_addr.s_addr;
    return kOk;
}
