/*
 * Runs the client side of TLS on a non-blocking socket with OpenSSL, retrying each call after a
 * bounded wait. A stream is prepared without a socket, its first message going into a memory
 * buffer; the handshake then sends those bytes on the real descriptor, hands that to OpenSSL and
 * finishes. From then on read, write and close share one pattern: clear the error state, call
 * OpenSSL, let waitFor() turn the result into a status, repeat on WantWait. A finished handshake
 * does not mean an accepted certificate: the caller has to look at peer() before sending anything.
 */
#include "ftp/tls_stream.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

namespace
{
std::string openSslError(const char* during)
{
    // Takes the oldest queued error, the one nearest the cause, and drops the rest so that they
    // are not blamed on a later call.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return during;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return std::string(during) + ": " + text;
}

bool isAddressLiteral(const std::string& host)
{
    // Sized for IPv6, so it holds the four bytes of an IPv4 address too. The parsed bytes are not
    // used, just whether parsing worked.
    unsigned char bytes[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), bytes) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

// An empty text means accepted: peer() derives `trusted` from it, so each refusal must return some
// words.
std::string certificateProblem(long result)
{
    switch (result) {
    case X509_V_OK:
        return std::string();
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return "the certificate has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return "the certificate is not valid yet";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return "the certificate's name does not match the server name";
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return "the certificate is self-signed: no authority this system trusts vouches for it";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return "the certificate was issued by an authority this system does not trust";
    case X509_V_ERR_CERT_REVOKED:
        return "the certificate has been revoked";
    default:
        return std::string("the certificate was not accepted: ") +
               X509_verify_cert_error_string(result);
    }
}

// OpenSSL writes with write(), which raises SIGPIPE on a connection the peer has closed; the
// plain sends say MSG_NOSIGNAL. While one lives, SIGPIPE is held for this thread, and one it
// raised is taken away before it is let through again.
class HoldSigpipe
{
  public:
    HoldSigpipe()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        // Noted before blocking: a SIGPIPE that was already pending belongs to someone else, and
        // the destructor must leave it in place.
        m_alreadyPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        // The old mask is saved rather than assumed, so the destructor also restores a thread that
        // had SIGPIPE blocked before.
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }
    ~HoldSigpipe()
    {
        sigset_t pending;
        // The pending signal has to be consumed before the mask is restored; unblocked first, it
        // would be delivered at once, and its default action ends the process.
        if (!m_alreadyPending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            // A zero timeout makes sigtimedwait() take what is pending without waiting.
            const timespec none{0, 0};
            sigtimedwait(&m_pipe, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    HoldSigpipe(const HoldSigpipe&) = delete;
    HoldSigpipe& operator=(const HoldSigpipe&) = delete;

  private:
    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_alreadyPending = false;
};

std::string hexFingerprint(const unsigned char* digest, unsigned length)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        // The colon goes before each byte but the first: 0x0A, 0xFF becomes "0A:FF".
        if (i)
            text += ':';
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}
} // namespace

std::string CertificateProblemText(long verifyResult)
{
    return certificateProblem(verifyResult);
}

std::string CertificateFingerprint(X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (!certificate || X509_digest(certificate, EVP_sha256(), digest, &length) != 1)
        return std::string();
    return hexFingerprint(digest, length);
}

TlsContext::TlsContext()
{
    m_ctx = SSL_CTX_new(TLS_client_method());
    // m_ctx stays null here; prepare() tests get() and reports the failure.
    if (!m_ctx)
        return;
    SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
    // The key share goes out for the first group only; servers that take P-256 alone (vsftpd)
    // would answer every handshake, one per picture, with a request to try again.
    SSL_CTX_set1_groups_list(m_ctx, "P-256:X25519");
    // The check is made after the handshake, before anything is sent: the user is then told
    // why, and may trust one certificate by its fingerprint.
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_NONE, nullptr);
    // A write may succeed after part of the data: with 40000 bytes given, `written` can be 16384,
    // and the caller goes on from there.
    SSL_CTX_set_mode(m_ctx, SSL_MODE_ENABLE_PARTIAL_WRITE);
    // Without the system's authorities no chain could be verified, so the context is given up and
    // prepare() fails.
    if (SSL_CTX_set_default_verify_paths(m_ctx) != 1) {
        SSL_CTX_free(m_ctx);
        m_ctx = nullptr;
    }
}

TlsContext::~TlsContext()
{
    SSL_CTX_free(m_ctx);
}

TlsStream::~TlsStream()
{
    // Frees the attached memory buffers as well, m_prepared among them, so that one must not be
    // freed here. The descriptor stays open, since SSL_set_fd() does not take ownership of it; the
    // caller closes it.
    SSL_free(m_ssl);
}

// Turns a failed OpenSSL call into a status. WantWait means that the socket is ready and the same
// call should be made again; m_error is set for Failed, not for Closed or TimedOut.
TlsStatus TlsStream::waitFor(int result, SocketClock::time_point deadline, const SocketWaits& waits)
{
    // Saved first, before another call can change it.
    const int savedErrno = errno;
    const int error = SSL_get_error(m_ssl, result);
    short events = 0;
    switch (error) {
    case SSL_ERROR_WANT_READ:
        events = POLLIN;
        break;
    case SSL_ERROR_WANT_WRITE:
        events = POLLOUT;
        break;
    case SSL_ERROR_ZERO_RETURN:
        return TlsStatus::Closed;
    case SSL_ERROR_SYSCALL:
        // An empty error queue leaves errno as the only clue. The callers set it to 0 before their
        // call, so 0 here means that no system error was reported.
        if (ERR_peek_error() == 0) {
            ERR_clear_error();
            if (savedErrno == 0 || savedErrno == ECONNRESET || savedErrno == EPIPE)
                return TlsStatus::Closed;
            m_error = std::strerror(savedErrno);
            return TlsStatus::Failed;
        }
        m_error = openSslError("TLS failed");
        return TlsStatus::Failed;
    default:
        m_error = openSslError("TLS failed");
        return TlsStatus::Failed;
    }
    return pollSocket(m_fd, events, deadline, waits);
}

TlsStatus TlsStream::pollSocket(int fd, short events, SocketClock::time_point deadline,
                                const SocketWaits& waits)
{
    pollfd ready{fd, events, 0};
    // Any positive count is taken as ready, even if poll() flagged an error or hang-up: the
    // repeated call then meets that itself.
    const int count = PollUntil(&ready, 1, deadline, waits);
    if (count == 0)
        return TlsStatus::TimedOut;
    if (count < 0) {
        m_error = std::strerror(errno);
        return TlsStatus::Failed;
    }
    return TlsStatus::WantWait;
}

TlsStatus TlsStream::handshake(TlsContext& context, int fd, const std::string& host,
                               const TlsStream* resumeFrom, SocketClock::time_point deadline,
                               const SocketWaits& waits)
{
    const TlsStatus prepared = prepare(context, host, resumeFrom);
    return prepared == TlsStatus::Ok ? handshake(fd, deadline, waits) : prepared;
}

TlsStatus TlsStream::prepare(TlsContext& context, const std::string& host,
                             const TlsStream* resumeFrom)
{
    ERR_clear_error();
    // A stream serves one connection. m_ssl also stays set when a later step here fails, so a
    // failed stream cannot be prepared again.
    if (m_ssl) {
        m_error = "TLS was already set up";
        return TlsStatus::Failed;
    }
    if (!context.get() || !(m_ssl = SSL_new(context.get()))) {
        m_error = openSslError("TLS could not be set up");
        return TlsStatus::Failed;
    }
    // An address is compared with the certificate's IP entries and is not sent as server name,
    // because that extension carries host names only. A name is both checked and sent.
    const bool literal = isAddressLiteral(host);
    const bool named = literal
                           ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), host.c_str()) == 1
                           : SSL_set1_host(m_ssl, host.c_str()) == 1 &&
                                 SSL_set_tlsext_host_name(m_ssl, host.c_str()) == 1;
    if (!named) {
        m_error = openSslError("the server name cannot be checked");
        return TlsStatus::Failed;
    }
    if (resumeFrom && resumeFrom->m_ssl) {
        // SSL_get1_session() hands over a reference and SSL_set_session() takes its own, so ours
        // is released straight away.
        if (SSL_SESSION* session = SSL_get1_session(resumeFrom->m_ssl)) {
            SSL_set_session(m_ssl, session);
            SSL_SESSION_free(session);
        }
    }
    // Nothing comes in before the first flight has gone out; the empty read side only makes
    // the handshake stop there.
    BIO* in = BIO_new(BIO_s_mem());
    m_prepared = BIO_new(BIO_s_mem());
    if (!in || !m_prepared) {
        // Until SSL_set_bio() succeeds in taking them, both buffers belong to this function;
        // BIO_free() accepts null for the one that was not made.
        BIO_free(in);
        BIO_free(m_prepared);
        m_prepared = nullptr;
        m_error = openSslError("TLS could not be set up");
        return TlsStatus::Failed;
    }
    SSL_set_bio(m_ssl, in, m_prepared);
    ERR_clear_error();
    const int result = SSL_connect(m_ssl);
    // Wanting to read is the success case: the first message is in m_prepared and OpenSSL now
    // looks for an answer in the empty buffer. Any other result is a failure.
    if (result <= 0 && SSL_get_error(m_ssl, result) == SSL_ERROR_WANT_READ)
        return TlsStatus::Ok;
    m_error = openSslError("TLS could not be set up");
    return TlsStatus::Failed;
}

TlsStatus TlsStream::sendPrepared(int fd, SocketClock::time_point deadline,
                                  const SocketWaits& waits)
{
    char* bytes = nullptr;
    // `bytes` points into the buffer's own memory, so m_prepared must stay alive and unchanged
    // until the loop ends.
    const long size = BIO_get_mem_data(m_prepared, &bytes);
    for (long sent = 0; sent < size;) {
        // A short send resumes where it stopped: of 500 bytes with 300 taken, the next call offers
        // 200 from offset 300.
        const ssize_t n = ::send(fd, bytes + sent, size_t(size - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            m_error = errno == ECONNRESET || errno == EPIPE
                          ? "the server ended the connection during the TLS handshake"
                          : std::strerror(errno);
            return TlsStatus::Failed;
        }
        // The descriptor is passed along because m_fd is not set yet. WantWait means there is room
        // again, and the loop sends on.
        if (const TlsStatus status = pollSocket(fd, POLLOUT, deadline, waits);
            status != TlsStatus::WantWait)
            return status;
    }
    // Both memory buffers go with this; the socket serves either way from now on.
    m_prepared = nullptr;
    // This frees the memory buffers, which is why m_prepared is cleared beforehand: it would
    // dangle otherwise, and a second handshake is refused by its being null.
    if (SSL_set_fd(m_ssl, fd) != 1) {
        m_error = openSslError("TLS could not be set up");
        return TlsStatus::Failed;
    }
    m_fd = fd;
    return TlsStatus::Ok;
}

TlsStatus TlsStream::handshake(int fd, SocketClock::time_point deadline, const SocketWaits& waits)
{
    if (!m_ssl || !m_prepared) {
        m_error = "TLS was not prepared";
        return TlsStatus::Failed;
    }
    const HoldSigpipe held;
    TlsStatus status = sendPrepared(fd, deadline, waits);
    if (status != TlsStatus::Ok)
        return status;
    for (;;) {
        // SSL_get_error() also looks at this thread's error queue, so a leftover entry from
        // another connection would be read as this call's failure. waitFor() relies on errno being
        // 0 in the same way.
        ERR_clear_error();
        errno = 0;
        const int result = SSL_connect(m_ssl);
        if (result == 1)
            return TlsStatus::Ok;
        status = waitFor(result, deadline, waits);
        // A close is an ordinary end for read() and write(), but here there is no usable
        // connection yet, so it becomes a failure with its own text.
        if (status == TlsStatus::Closed) {
            m_error = "the server ended the connection during the TLS handshake";
            return TlsStatus::Failed;
        }
        if (status != TlsStatus::WantWait)
            return status;
    }
}

TlsStatus TlsStream::write(const void* data, size_t size, size_t& written,
                           SocketClock::time_point deadline, const SocketWaits& waits)
{
    written = 0;
    const HoldSigpipe held;
    for (;;) {
        ERR_clear_error();
        errno = 0;
        if (SSL_write_ex(m_ssl, data, size, &written) == 1)
            return TlsStatus::Ok;
        // The _ex calls return 0 on any failure, hence the fixed 0. The loop then repeats with the
        // same data and size, as OpenSSL requires of a retried write.
        const TlsStatus status = waitFor(0, deadline, waits);
        if (status != TlsStatus::WantWait)
            return status;
    }
}

TlsStatus TlsStream::read(char* buffer, size_t size, size_t& got, SocketClock::time_point deadline,
                          const SocketWaits& waits)
{
    got = 0;
    const HoldSigpipe held; // a read may answer the peer
    for (;;) {
        ERR_clear_error();
        errno = 0;
        if (SSL_read_ex(m_ssl, buffer, size, &got) == 1)
            return TlsStatus::Ok;
        const TlsStatus status = waitFor(0, deadline, waits);
        if (status != TlsStatus::WantWait)
            return status;
    }
}

bool TlsStream::peek(char* buffer, size_t size, size_t& got, bool& closed)
{
    got = 0;
    closed = false;
    // Bytes already decrypted no longer show on the socket, so poll() is asked only when there are
    // none.
    if (SSL_pending(m_ssl) == 0) {
        pollfd fd{m_fd, POLLIN, 0};
        if (::poll(&fd, 1, 0) <= 0)
            return false;
    }
    ERR_clear_error();
    errno = 0;
    if (SSL_peek_ex(m_ssl, buffer, size, &got) == 1)
        return true;
    const int error = SSL_get_error(m_ssl, 0);
    ERR_clear_error();
    // A readable socket may hold just part of a record, or one without application data; OpenSSL
    // then wants more, which is not an end. Everything else counts as closed.
    closed = error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE;
    return false;
}

void TlsStream::shutdown(SocketClock::time_point deadline, const SocketWaits& waits)
{
    sendCloseNotify(deadline, &waits);
}

void TlsStream::shutdownAtOnce()
{
    // With null waits the loop ends after one attempt, so the deadline given here is not used.
    sendCloseNotify(SocketClock::now(), nullptr);
}

void TlsStream::sendCloseNotify(SocketClock::time_point deadline, const SocketWaits* waits)
{
    if (!m_ssl)
        return;
    const HoldSigpipe held;
    for (;;) {
        ERR_clear_error();
        errno = 0;
        // 0: our close_notify is out; the peer's is not waited for.
        const int result = SSL_shutdown(m_ssl);
        // The order of the tests matters: `waits` is checked before it is dereferenced. A timeout
        // or failure simply ends the attempt, with no status for the caller.
        if (result >= 0 || !waits || waitFor(result, deadline, *waits) != TlsStatus::WantWait)
            break;
    }
    ERR_clear_error();
}

TlsPeer TlsStream::peer() const
{
    TlsPeer peer;
    X509* certificate = m_ssl ? SSL_get1_peer_certificate(m_ssl) : nullptr;
    // Must come before the verify result is read, because OpenSSL reports X509_V_OK when the peer
    // sent no certificate at all.
    if (!certificate) {
        peer.problem = "the server showed no certificate";
        return peer;
    }
    peer.fingerprint = CertificateFingerprint(certificate);
    X509_free(certificate);
    // Covers the chain and the name or address that prepare() set for checking.
    peer.problem = certificateProblem(SSL_get_verify_result(m_ssl));
    peer.trusted = peer.problem.empty();
    return peer;
}

bool TlsStream::resumed() const
{
    return m_ssl && SSL_session_reused(m_ssl) == 1;
}

// Yields the same form as CertificateFingerprint(), so that the two can be compared as plain
// strings.
std::string NormalizeFingerprint(const std::string& text)
{
    std::string hex;
    for (char c : text) {
        // Colons are skipped wherever they stand; any other non-hex character, a blank included,
        // rejects the whole text.
        if (c == ':')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::string();
        hex += char(std::toupper(static_cast<unsigned char>(c)));
    }
    // 32 bytes are 64 digits; the result is 95 characters long, with 31 colons between the pairs.
    if (hex.size() != 64)
        return std::string();
    std::string result;
    for (size_t i = 0; i < hex.size(); i += 2) {
        if (i)
            result += ':';
        result += hex.substr(i, 2);
    }
    return result;
}
