/*
 * Drives a non-blocking TCP socket: a call that cannot go on waits in PollUntil, which a deadline
 * or a stop request ends. A client goes through create, connect and perhaps startTls, then sendAll
 * and receive; a listener goes through create and listen, and acceptFrom fills a second object.
 * connect resolves the name on a helper thread and hands each address to connectOne, which makes a
 * new socket when the held one is used or of the other family. Once m_tls is set, sending,
 * receiving and peeking go through it, and it is dropped before its descriptor is closed.
 */
#include "ftp/tcp_connection.h"

#include "ftp/tls_stream.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr TcpResult kOk{};

// Names under "invalid" never exist (RFC 6761): nobody needs to be asked about them.
bool isReservedInvalidName(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // A trailing dot marks a fully qualified name: "Camera.Invalid." becomes "camera.invalid" and
    // matches, while "myinvalid" has no dot before the suffix and does not.
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    const std::string_view suffix = ".invalid";
    return name == "invalid" ||
           (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
}

// Separates faults on this side, given as an errno, from lookups without an answer, given as
// NoSuchHost. systemError counts only for EAI_SYSTEM; should it be 0 there, EINVAL takes its place
// so that the failure still carries an error.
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
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
        // Kept at once, because the calls that follow may change errno.
        const int systemError = errno;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (const addrinfo* a = found; rc == 0 && a; a = a->ai_next)
                addAddress(addresses, a);
            if (rc != 0)
                result = lookupResult(rc, systemError);
            else if (addresses.empty())
                result = TcpResult{TcpStatus::NoSuchHost};
        }
        if (found)
            ::freeaddrinfo(found);
        // Signalled last, after the lock is released: a count above 0 makes the eventfd readable,
        // and resolve() then takes the result and addresses as they stand.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(doneFd, &one, sizeof one);
    }
    static void addAddress(std::vector<TcpAddress>& into, const addrinfo* a)
    {
        // Other families are skipped because the code below knows only the two IP layouts, and the
        // length check keeps the copy within raw.
        if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) ||
            a->ai_addrlen > sizeof(sockaddr_storage))
            return;
        TcpAddress address;
        std::memcpy(&address.raw, a->ai_addr, a->ai_addrlen);
        address.length = a->ai_addrlen;
        // The resolver gives each address once per socket type asked; once is enough.
        for (const TcpAddress& known : into) {
            if (known.sameHost(address))
                return;
        }
        into.push_back(address);
    }

    const std::string host;
    // An eventfd, set by resolve() before the thread starts, so run() can rely on it.
    int doneFd = -1;
    // Guards result and addresses, which run() writes and resolve() copies on another thread.
    std::mutex mutex;
    TcpResult result;
    std::vector<TcpAddress> addresses;
};

// An address literal, IPv4 or IPv6 (with or without brackets), without asking anyone.
bool literalAddress(std::string host, TcpAddress& address)
{
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Keeps getaddrinfo from asking any name service, so this call does not wait for the network;
    // a host name simply fails here.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    std::vector<TcpAddress> addresses;
    Lookup::addAddress(addresses, found);
    ::freeaddrinfo(found);
    if (addresses.empty())
        return false;
    address = addresses.front();
    return true;
}

TcpResult resolve(const std::string& host, std::vector<TcpAddress>& addresses,
                  SocketClock::time_point deadline, const SocketWaits& waits)
{
    TcpAddress literal;
    if (literalAddress(host, literal)) {
        addresses = {literal};
        return kOk;
    }
    if (isReservedInvalidName(host))
        return {TcpStatus::NoSuchHost, 0};
    // Shared with the thread: when the wait below times out and this function returns, the
    // thread's pointer keeps the descriptor open, so its late write cannot hit a number that has
    // been reused for something else.
    auto lookup = std::make_shared<Lookup>(host);
    lookup->doneFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (lookup->doneFd < 0)
        return TcpResult::failed(errno);
    try {
        std::thread([lookup] { lookup->run(); }).detach();
    } catch (const std::system_error&) {
        // Runs without the hook or the deadline. doneFd is set afterwards, so the poll below
        // returns at once, or reports a timeout if the lookup has used up the deadline.
        lookup->run(); // no thread to spare: look the name up here
    }
    pollfd done{lookup->doneFd, POLLIN, 0};
    const int ready = PollUntil(&done, 1, deadline, waits);
    if (ready == 0)
        return {TcpStatus::TimedOut, ETIMEDOUT};
    if (ready < 0)
        return TcpResult::failed(errno);
    std::lock_guard<std::mutex> lock(lookup->mutex);
    addresses = lookup->addresses;
    return lookup->result;
}

// Writes the port in network byte order into the field of the address's own layout. The callers
// have checked it to be 1 to 65535, so the cast to 16 bits loses nothing.
void setPort(TcpAddress& address, int port)
{
    if (address.family() == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&address.raw)->sin6_port = htons(uint16_t(port));
    else
        reinterpret_cast<sockaddr_in*>(&address.raw)->sin_port = htons(uint16_t(port));
}

// Commands and the ends of files are small writes that must go out at once, not wait for the
// peer to acknowledge what went before.
void sendSmallWritesAtOnce(int fd)
{
    // The result is not looked at: without the option the socket still works, only with more
    // delay.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Errors that mean "try again" and not a broken connection: nothing was ready, or a signal came in
// between.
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

std::string TcpAddress::text() const
{
    // Zeroed, so that an address of neither family gives an empty text.
    char text[INET6_ADDRSTRLEN] = {};
    if (family() == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&raw)->sin6_addr, text,
                    sizeof text);
    else if (family() == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&raw)->sin_addr, text,
                    sizeof text);
    return text;
}

int TcpAddress::port() const
{
    if (family() == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&raw)->sin6_port);
    if (family() == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&raw)->sin_port);
    return 0;
}

bool TcpAddress::sameHost(const TcpAddress& other) const
{
    // Families are compared first, so an IPv4 address and its IPv4-mapped IPv6 form count as
    // different hosts.
    if (family() != other.family())
        return false;
    if (family() == AF_INET)
        return reinterpret_cast<const sockaddr_in*>(&raw)->sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in*>(&other.raw)->sin_addr.s_addr;
    if (family() == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&raw);
        const auto* b = reinterpret_cast<const sockaddr_in6*>(&other.raw);
        // A link-local address is unique only on its own interface, so the scope has to match too.
        return std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof a->sin6_addr) == 0 &&
               a->sin6_scope_id == b->sin6_scope_id;
    }
    return false;
}

TcpConnection::~TcpConnection()
{
    // Does not wait for the peer; a file sent over TLS needs finish() before this to end in order.
    close();
}

TcpResult TcpConnection::create(int family)
{
    close();
    // Non-blocking, since a blocking connect or send would wait past the deadline; close-on-exec,
    // so that programs started from here do not inherit the connection and hold it open.
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return TcpResult::failed(errno);
    sockaddr_storage any{};
    socklen_t length = sizeof(sockaddr_in);
    any.ss_family = sa_family_t(family);
    if (family == AF_INET6) {
        length = sizeof(sockaddr_in6);
        reinterpret_cast<sockaddr_in6*>(&any)->sin6_addr = in6addr_any;
    } else {
        reinterpret_cast<sockaddr_in*>(&any)->sin_addr.s_addr = htonl(INADDR_ANY);
    }
#ifdef IP_BIND_ADDRESS_NO_PORT
    // The port is chosen by connect (or listen), not here: bound to a port of its own before it
    // knows where it goes, a socket needs one that no other socket holds, and a run of uploads
    // leaves thousands waiting out TIME_WAIT, so the search for one grew slow and could fail.
    const int deferred = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &deferred, sizeof deferred);
#endif
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), length) != 0) {
        // Closing the descriptor may overwrite errno, so it is saved first.
        const int error = errno;
        ::close(fd);
        return TcpResult::failed(error);
    }
    // Set only after every step has worked: as the old socket went first, a failure above leaves
    // the object closed.
    m_fd = fd;
    m_family = family;
    m_fresh = true;
    return kOk;
}

TcpResult TcpConnection::connectOne(const TcpAddress& address, SocketClock::time_point deadline,
                                    const SocketWaits& waits)
{
    // A socket that has tried a connect cannot try another.
    if (!m_fresh || m_family != address.family()) {
        if (TcpResult created = create(address.family()); !created.ok())
            return created;
    }
    // Cleared before the try, so that after a failed connect the next address gets a new socket.
    m_fresh = false;
    sendSmallWritesAtOnce(m_fd);
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address.raw), address.length) == 0)
        return kOk;
    // Both errors leave the connect going on in the background. After EINTR too it is waited for
    // and not called again.
    if (errno != EINPROGRESS && errno != EINTR)
        return TcpResult::failed(errno);
    pollfd pending{m_fd, POLLOUT, 0};
    const int ready = PollUntil(&pending, 1, deadline, waits);
    if (ready <= 0)
        return pollEnded(ready);
    // Being writable only says that the connect has ended. SO_ERROR says how: 0 for success, or
    // for example ECONNREFUSED when nobody listens there.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return TcpResult::failed(errno);
    return error ? TcpResult::failed(error) : kOk;
}

TcpResult TcpConnection::connect(const std::string& host, int port, const SocketWaits& waits)
{
    // create() has to come first, even though connectOne may replace its socket by one of another
    // family.
    if (!isOpen())
        return TcpResult::failed(ENOTSOCK);
    if (port < 1 || port > 65535)
        return TcpResult::failed(EINVAL);
    std::vector<TcpAddress> addresses;
    if (TcpResult found = resolve(host, addresses, SocketDeadline(waits), waits); !found.ok())
        return found;
    TcpResult result = TcpResult::failed(EADDRNOTAVAIL);
    for (TcpAddress& address : addresses) {
        setPort(address, port);
        // The deadline starts anew for each address: with 30000 ms and two silent addresses the
        // connects take 60 seconds, on top of the lookup. If all fail, the error of the last one
        // is returned.
        result = connectOne(address, SocketDeadline(waits), waits);
        // A stop request ends the whole connect, not just this address.
        if (result.ok() || SocketWaitCutByStop())
            return result;
    }
    return result;
}

TcpResult TcpConnection::connectTo(const TcpAddress& address, int port, const SocketWaits& waits)
{
    if (port < 1 || port > 65535)
        return TcpResult::failed(EINVAL);
    TcpAddress target = address;
    setPort(target, port);
    // Forces connectOne to make a new socket, so this works on a closed object as well, and a
    // connection still held is closed.
    m_fresh = false;
    return connectOne(target, SocketDeadline(waits), waits);
}

TcpResult TcpConnection::listen(int backlog)
{
    if (!isOpen())
        return TcpResult::failed(ENOTSOCK);
    // A listening socket cannot connect, so a later connectOne must not take it for a fresh one.
    m_fresh = false;
    return ::listen(m_fd, backlog) == 0 ? kOk : TcpResult::failed(errno);
}

TcpResult TcpConnection::acceptFrom(const TcpAddress& peer, TcpConnection& into,
                                    const TcpConnection& watched, SocketClock::time_point deadline,
                                    const SocketWaits& waits)
{
    if (!isOpen() || !watched.isOpen())
        return TcpResult::failed(ENOTSOCK);
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {watched.m_fd, POLLIN, 0}};
        const int ready = PollUntil(fds, 2, deadline, waits);
        if (ready <= 0)
            return pollEnded(ready);
        // A connection already waiting goes before bytes on the watched one. A hang-up of the
        // watched connection also lands here, and the caller learns of it by reading there.
        if (!(fds[0].revents & POLLIN))
            return {TcpStatus::OtherReady, 0};
        TcpAddress from;
        // accept4 takes this as the room in raw and replaces it with the real length.
        from.length = sizeof from.raw;
        const int fd = ::accept4(m_fd, reinterpret_cast<sockaddr*>(&from.raw), &from.length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // The caller may have gone again between poll and accept; that is no failure of the
            // listener, so the wait goes on.
            if (wouldBlock(errno) || errno == ECONNABORTED)
                continue;
            return TcpResult::failed(errno);
        }
        // Anyone else who reaches the port could hand us a file of their own.
        if (!from.sameHost(peer)) {
            ::close(fd);
            // The deadline is not renewed, so strangers who keep connecting cannot prolong the
            // wait.
            continue;
        }
        // Closed only now that the right peer is here: on every other ending `into` keeps what it
        // held.
        into.close();
        sendSmallWritesAtOnce(fd);
        into.m_fd = fd;
        into.m_family = from.family();
        return kOk;
    }
}

// Turns a TlsStatus, passed as an int because the header does not declare that type, into a
// TcpResult. On failure it copies the message out of the stream, so m_tls must still be set here
// and may be dropped only afterwards.
TcpResult TcpConnection::tlsResult(int status)
{
    switch (TlsStatus(status)) {
    case TlsStatus::Ok:
    case TlsStatus::WantWait:
        return kOk;
    case TlsStatus::TimedOut:
        return {TcpStatus::TimedOut, ETIMEDOUT};
    case TlsStatus::Closed:
        return {TcpStatus::Closed, 0};
    case TlsStatus::Failed:
        break;
    }
    m_tlsError = m_tls ? m_tls->error() : std::string("TLS failed");
    return {TcpStatus::TlsFailed, 0};
}

TcpResult TcpConnection::startTls(TlsContext& context, const std::string& host,
                                  const TcpConnection* resumeFrom, const SocketWaits& waits)
{
    if (!isOpen())
        return TcpResult::failed(ENOTSOCK);
    auto tls = std::make_unique<TlsStream>();
    // A resumeFrom without TLS on it gives a null stream, the same as no resumeFrom at all.
    const TlsStatus status =
        tls->handshake(context, m_fd, host, resumeFrom ? resumeFrom->m_tls.get() : nullptr,
                       SocketDeadline(waits), waits);
    // Stored before the outcome is known, because tlsResult() reads the error text from m_tls. A
    // failed stream is dropped again below, which keeps tls() null unless the handshake succeeded.
    m_tls = std::move(tls);
    const TcpResult result = tlsResult(int(status));
    if (!result.ok())
        m_tls.reset();
    return result;
}

TcpResult TcpConnection::continueTls(std::unique_ptr<TlsStream> prepared, const SocketWaits& waits)
{
    if (!isOpen())
        return TcpResult::failed(ENOTSOCK);
    if (!prepared)
        return TcpResult::failed(EINVAL);
    // Unlike in startTls, only the socket and the bounds are passed: context, host and session are
    // the business of the step that prepared the stream.
    const TlsStatus status = prepared->handshake(m_fd, SocketDeadline(waits), waits);
    m_tls = std::move(prepared);
    const TcpResult result = tlsResult(int(status));
    if (!result.ok())
        m_tls.reset();
    return result;
}

TcpResult TcpConnection::sendAll(const void* data, size_t size, const SocketWaits& waits)
{
    if (!isOpen())
        return TcpResult::failed(ENOTSOCK);
    const char* next = static_cast<const char*>(data);
    // When this loop runs to its end, size is 0 and the plain loop below sends nothing.
    while (size > 0 && m_tls) {
        size_t written = 0;
        // A new deadline for each write limits a stall, not the whole transfer: a large file may
        // take longer than timeoutMs as long as the peer keeps taking bytes.
        const TlsStatus status = m_tls->write(next, size, written, SocketDeadline(waits), waits);
        if (status != TlsStatus::Ok)
            return tlsResult(int(status));
        next += written;
        size -= written;
    }
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; otherwise SIGPIPE would by
        // default end the program.
        const ssize_t sent = ::send(m_fd, next, size, MSG_NOSIGNAL);
        if (sent > 0) {
            // The socket may take only a part: of 10000 bytes with 4000 taken, 6000 remain for the
            // next round.
            next += sent;
            size -= size_t(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && !wouldBlock(errno))
            return TcpResult::failed(errno);
        pollfd writable{m_fd, POLLOUT, 0};
        const int ready = PollUntil(&writable, 1, SocketDeadline(waits), waits);
        if (ready <= 0)
            return pollEnded(ready);
    }
    return kOk;
}

TcpResult TcpConnection::receive(char* buffer, size_t size, size_t& got,
                                 SocketClock::time_point deadline, const SocketWaits& waits)
{
    got = 0;
    if (!isOpen())
        return TcpResult::failed(ENOTSOCK);
    // Not polled here: a TLS layer can hold decrypted bytes already taken off the socket, and
    // poll() would not report those.
    if (m_tls)
        return tlsResult(int(m_tls->read(buffer, size, got, deadline, waits)));
    for (;;) {
        pollfd readable{m_fd, POLLIN, 0};
        const int ready = PollUntil(&readable, 1, deadline, waits);
        if (ready <= 0)
            return pollEnded(ready);
        const ssize_t n = ::recv(m_fd, buffer, size, 0);
        if (n > 0) {
            got = size_t(n);
            return kOk;
        }
        // For a `size` above 0, a count of 0 is the peer's orderly end of the stream.
        if (n == 0)
            return {TcpStatus::Closed, 0};
        // poll() can report a socket on which recv then finds nothing; the wait goes on under the
        // same deadline.
        if (!wouldBlock(errno))
            return TcpResult::failed(errno);
    }
}

void TcpConnection::finish(const SocketWaits& waits)
{
    if (m_tls && isOpen()) {
        // One deadline covers both close_notify and the reading off below, so a server that never
        // closes cannot hold the caller for two timeouts.
        const auto deadline = SocketDeadline(waits);
        m_tls->shutdown(deadline, waits);
        // Dropped here so that close() at the end does not shut TLS down a second time.
        m_tls.reset();
        // The server may have sent records we never read (a TLS 1.3 session ticket): closing
        // with them unread would reset the connection, and the server would lose the file's
        // end. So the end of our side goes out as FIN, and the rest is read off until the
        // server closes too.
        ::shutdown(m_fd, SHUT_WR);
        char scratch[4096];
        for (;;) {
            pollfd readable{m_fd, POLLIN, 0};
            if (PollUntil(&readable, 1, deadline, waits) <= 0)
                break;
            const ssize_t n = ::recv(m_fd, scratch, sizeof scratch, 0);
            if (n == 0 || (n < 0 && !wouldBlock(errno)))
                break;
        }
    }
    close();
}

void TcpConnection::close()
{
    // TLS goes first, while the descriptor it writes to is still open.
    if (m_tls) {
        m_tls->shutdownAtOnce();
        m_tls.reset();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        // Makes a second call, such as the destructor's, leave alone a number that may belong to
        // another file by then.
        m_fd = -1;
    }
    m_fresh = false;
}

bool TcpConnection::closedOrNextBytesAre(const std::string& prefix) const
{
    if (!isOpen())
        return true;
    char head[8];
    // A longer prefix is compared by its first 8 bytes only.
    const size_t wanted = std::min(prefix.size(), sizeof head);
    if (m_tls) {
        size_t got = 0;
        bool closed = false;
        if (!m_tls->peek(head, wanted, got, closed))
            return closed;
        return wanted > 0 && got == wanted && std::memcmp(head, prefix.data(), wanted) == 0;
    }
    pollfd fd{m_fd, POLLIN, 0};
    // A timeout of 0 makes this a look and not a wait; a quiet connection gives false.
    if (::poll(&fd, 1, 0) <= 0)
        return false;
    // Counts as closed even if unread bytes are still waiting.
    if (fd.revents & (POLLERR | POLLHUP | POLLNVAL))
        return true;
    // MSG_PEEK leaves the bytes for receive(). Fewer bytes than wanted are no match yet: with
    // "426" wanted and only "42" there, the answer is false.
    const ssize_t n = ::recv(m_fd, head, wanted, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && !wouldBlock(errno)) ||
           (wanted > 0 && n == ssize_t(wanted) && std::memcmp(head, prefix.data(), wanted) == 0);
}

TcpResult TcpConnection::localAddress(TcpAddress& address) const
{
    if (!isOpen())
        return TcpResult::failed(ENOTSOCK);
    address.length = sizeof address.raw;
    // Where create() has deferred the choice of port, it reads as 0 until connect or listen has
    // picked one.
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address.raw), &address.length) != 0)
        return TcpResult::failed(errno);
    return kOk;
}

TcpResult TcpConnection::localName(std::string& address, int& port) const
{
    TcpAddress local;
    if (TcpResult named = localAddress(local); !named.ok())
        return named;
    // Both outputs are written only on success; after a failure they keep their old values.
    address = local.text();
    port = local.port();
    return kOk;
}

TcpResult TcpConnection::peerAddress(TcpAddress& address) const
{
    if (!isOpen())
        return TcpResult::failed(ENOTSOCK);
    address.length = sizeof address.raw;
    // Fails with ENOTCONN on a socket that is not connected.
    if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&address.raw), &address.length) != 0)
        return TcpResult::failed(errno);
    return kOk;
}

// Gives up ownership: the caller has to close the descriptor, which is still non-blocking, and
// close() or the destructor here no longer touches it.
int TcpConnection::release()
{
    const int fd = m_fd;
    m_fd = -1;
    m_fresh = false;
    return fd;
}
