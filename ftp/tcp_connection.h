// One IPv4 TCP socket with every wait bounded: name lookup, connect, listen, accept, sending
// and receiving. It knows nothing of FTP; each call says how it ended.
#pragma once

#include "ftp/socket_wait.h"

#include <cstddef>
#include <cstdint>
#include <string>

enum class TcpStatus {
    Ok,
    Failed,     // a system call failed: TcpResult::error holds its errno
    TimedOut,   // the deadline (or the stop bound) passed first
    Closed,     // the peer closed the connection
    NoSuchHost, // the server name does not resolve
    OtherReady, // acceptFrom: the watched connection has something to read first
};

struct TcpResult {
    TcpStatus status = TcpStatus::Ok;
    int error = 0; // errno, for Failed

    bool ok() const { return status == TcpStatus::Ok; }
    static TcpResult failed(int error) { return {TcpStatus::Failed, error}; }
};

class TcpConnection
{
  public:
    TcpConnection() = default;
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // A new socket, bound to any local address and a port chosen by the system, in place of the
    // one held, if any.
    TcpResult create();
    // To a dotted IPv4 address or a host name; the lookup and the connect share one deadline.
    // Names under "invalid" are never looked up.
    TcpResult connect(const std::string& host, int port);
    TcpResult listen(int backlog);
    // On a listening socket: waits until `peer` (an IPv4 address in network order) connects and
    // hands that connection to `into`; a connection from anyone else is closed at once. Ends
    // with OtherReady when `watched` has bytes to read first.
    TcpResult acceptFrom(uint32_t peer, TcpConnection& into, const TcpConnection& watched,
                         SocketClock::time_point deadline);
    // Every byte, each wait for the peer to take more bounded by SocketDeadline().
    TcpResult sendAll(const void* data, size_t size);
    // Whatever arrives first, at most `size` bytes; `got` is their count.
    TcpResult receive(char* buffer, size_t size, size_t& got, SocketClock::time_point deadline);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    // Without waiting: whether the peer has closed the connection, or its next bytes begin with
    // `prefix` (at most 8 bytes), without taking them.
    bool closedOrNextBytesAre(const std::string& prefix) const;
    // Local address as dotted text and local port.
    TcpResult localName(std::string& address, int& port) const;
    // The peer's IPv4 address, in network order.
    TcpResult peerAddress(uint32_t& address) const;

  private:
    int m_fd = -1;
};
