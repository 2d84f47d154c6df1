// One TCP socket, IPv4 or IPv6, with every wait bounded: name lookup, connect, listen, accept,
// the TLS handshake, sending and receiving. It knows nothing of FTP; each call says how it ended.
#pragma once

#include "ftp/socket_wait.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/socket.h>

class TlsContext;
class TlsStream;

enum class TcpStatus {
    Ok,
    Failed,     // a system call failed: TcpResult::error holds its errno
    TimedOut,   // the deadline (or the stop bound) passed first
    Closed,     // the peer closed the connection
    NoSuchHost, // the server name does not resolve
    OtherReady, // acceptFrom: the watched connection has something to read first
    TlsFailed,  // the TLS handshake or a TLS record failed: TcpConnection::tlsError() says why
};

struct TcpResult {
    TcpStatus status = TcpStatus::Ok;
    int error = 0; // errno, for Failed

    bool ok() const { return status == TcpStatus::Ok; }
    static TcpResult failed(int error) { return {TcpStatus::Failed, error}; }
};

// A socket address of either family.
struct TcpAddress {
    sockaddr_storage raw{};
    socklen_t length = 0;

    int family() const { return raw.ss_family; }
    // The address alone, as text ("127.0.0.1", "::1").
    std::string text() const;
    int port() const;
    // The same address, whatever the ports.
    bool sameHost(const TcpAddress& other) const;
};

class TcpConnection
{
  public:
    TcpConnection() = default;
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // A new IPv4 socket (or one of `family`), bound to any local address and a port chosen by
    // the system, in place of the one held, if any.
    TcpResult create(int family = AF_INET);
    // To an address literal (IPv4, IPv6, with or without brackets) or a host name. A name
    // resolves to all its addresses, IPv6 and IPv4, tried in the resolver's order; the lookup
    // and each address have a deadline of their own. The socket is made again in the family of
    // each address tried. Names under "invalid" are never looked up.
    TcpResult connect(const std::string& host, int port, const SocketWaits& waits);
    // To `address` at `port`, in a new socket of its family.
    TcpResult connectTo(const TcpAddress& address, int port, const SocketWaits& waits);
    TcpResult listen(int backlog);
    // On a listening socket: waits until `peer` connects (any port) and hands that connection
    // to `into`; a connection from anyone else is closed at once. Ends with OtherReady when
    // `watched` has bytes to read first.
    TcpResult acceptFrom(const TcpAddress& peer, TcpConnection& into, const TcpConnection& watched,
                         SocketClock::time_point deadline, const SocketWaits& waits);
    // TLS as a client over the connected socket, the handshake bounded by SocketDeadline(waits);
    // from then on every byte sent and received is encrypted. With `resumeFrom` (a connection
    // with TLS) its session is offered again.
    TcpResult startTls(TlsContext& context, const std::string& host,
                       const TcpConnection* resumeFrom, const SocketWaits& waits);
    // As startTls, for a stream whose first half TlsStream::prepare has done already.
    TcpResult continueTls(std::unique_ptr<TlsStream> prepared, const SocketWaits& waits);
    // The TLS layer once startTls has succeeded, else null.
    const TlsStream* tls() const { return m_tls.get(); }
    // Why the last TLS call failed.
    const std::string& tlsError() const { return m_tlsError; }
    // Ends TLS with close_notify (waiting for the socket at most until SocketDeadline(waits)) and
    // closes: the end of a file sent over TLS.
    void finish(const SocketWaits& waits);
    // Every byte, each wait for the peer to take more bounded by SocketDeadline(waits).
    TcpResult sendAll(const void* data, size_t size, const SocketWaits& waits);
    // Whatever arrives first, at most `size` bytes; `got` is their count.
    TcpResult receive(char* buffer, size_t size, size_t& got, SocketClock::time_point deadline,
                      const SocketWaits& waits);
    // Without waiting: TLS ends with what the socket takes of close_notify at once.
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // Hands the connected socket (no TLS on it) to whoever takes it over; -1 when none.
    int release();

    // Without waiting: whether the peer has closed the connection, or its next bytes begin with
    // `prefix` (at most 8 bytes), without taking them.
    bool closedOrNextBytesAre(const std::string& prefix) const;
    // Local address as text (dotted for IPv4) and local port.
    TcpResult localName(std::string& address, int& port) const;
    TcpResult localAddress(TcpAddress& address) const;
    TcpResult peerAddress(TcpAddress& address) const;

  private:
    TcpResult connectOne(const TcpAddress& address, SocketClock::time_point deadline,
                         const SocketWaits& waits);
    TcpResult tlsResult(int status);

    int m_fd = -1;
    int m_family = AF_INET;
    bool m_fresh = false; // created and not yet used for a connect
    std::unique_ptr<TlsStream> m_tls;
    std::string m_tlsError;
};
