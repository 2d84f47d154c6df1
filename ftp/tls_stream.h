// TLS over one connected non-blocking socket, as a client, with every wait bounded as the plain
// socket calls are. The OpenSSL types stay behind this header.
#pragma once

#include "ftp/socket_wait.h"

#include <cstddef>
#include <memory>
#include <string>

struct ssl_st;
struct ssl_ctx_st;
struct bio_st;
struct x509_st;

// What a TLS call ended with.
enum class TlsStatus {
    Ok,
    WantWait, // internal: the call must wait for the socket
    TimedOut, // the deadline (or the stop bound) passed first
    Closed,   // the peer ended the connection
    Failed,   // the handshake or the record layer failed: `TlsStream::error()` says why
};

// The settings every connection of one session shares: the system's trusted authorities (or
// those $SSL_CERT_FILE and $SSL_CERT_DIR name), TLS 1.2 at least.
class TlsContext
{
  public:
    TlsContext();
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;
    // Null when OpenSSL could not set one up.
    ssl_ctx_st* get() const { return m_ctx; }

  private:
    ssl_ctx_st* m_ctx = nullptr;
};

// The server's certificate as the check found it.
struct TlsPeer {
    bool trusted = false;    // the chain leads to a trusted authority and the name matches
    std::string problem;     // why not, in plain words
    std::string fingerprint; // SHA-256 of the certificate, "AB:CD:..."; empty without one
};

class TlsStream
{
  public:
    TlsStream() = default;
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    // The handshake on `fd` for `host` (a name or an address literal, checked against the
    // certificate). With `resumeFrom`, the session of that stream is offered again, as servers
    // that tie data connections to their control connection demand.
    TlsStatus handshake(TlsContext& context, int fd, const std::string& host,
                        const TlsStream* resumeFrom, SocketClock::time_point deadline,
                        const SocketWaits& waits);
    // The first half of that handshake, before there is a connection: the client's first
    // message, key share included, is made and kept until handshake(fd) sends it. Nothing
    // waits here.
    TlsStatus prepare(TlsContext& context, const std::string& host, const TlsStream* resumeFrom);
    // The rest of the handshake of a prepared stream, on `fd`.
    TlsStatus handshake(int fd, SocketClock::time_point deadline, const SocketWaits& waits);
    TlsStatus write(const void* data, size_t size, size_t& written,
                    SocketClock::time_point deadline, const SocketWaits& waits);
    TlsStatus read(char* buffer, size_t size, size_t& got, SocketClock::time_point deadline,
                   const SocketWaits& waits);
    // Without waiting: bytes already decrypted, or a record that may hold some, can be read.
    // `peek` copies at most `size` of them without taking them; false when none are there yet.
    bool peek(char* buffer, size_t size, size_t& got, bool& closed);
    // Sends close_notify, waiting at most until the deadline for the socket to take it.
    void shutdown(SocketClock::time_point deadline, const SocketWaits& waits);
    // Sends as much of close_notify as the socket takes at once.
    void shutdownAtOnce();

    TlsPeer peer() const;
    // Whether the handshake resumed the offered session.
    bool resumed() const;
    const std::string& error() const { return m_error; }

  private:
    // Waits on the socket as the last call asked; Ok to call it again.
    TlsStatus waitFor(int result, SocketClock::time_point deadline, const SocketWaits& waits);
    // WantWait once `fd` is ready for `events`.
    TlsStatus pollSocket(int fd, short events, SocketClock::time_point deadline,
                         const SocketWaits& waits);
    // Sends what prepare() left in memory, then lets the stream use `fd` itself.
    TlsStatus sendPrepared(int fd, SocketClock::time_point deadline, const SocketWaits& waits);
    // close_notify, with `waits` null when nothing may wait.
    void sendCloseNotify(SocketClock::time_point deadline, const SocketWaits* waits);

    ssl_st* m_ssl = nullptr;
    bio_st* m_prepared = nullptr; // the first flight, while there is no socket yet
    int m_fd = -1;
    std::string m_error;
};

// Why a certificate check with this result (X509_V_...) refused the certificate, in plain words;
// empty for X509_V_OK.
std::string CertificateProblemText(long verifyResult);

// The SHA-256 of `certificate`, "AB:CD:..."; empty when it cannot be made.
std::string CertificateFingerprint(x509_st* certificate);

// "AB:CD:..." in upper case from any spelling of 32 hex bytes (colons optional, any case);
// empty when `text` is not one.
std::string NormalizeFingerprint(const std::string& text);
