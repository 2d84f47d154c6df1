// What an operation of the FTP client ended with, as a value: the caller decides how the user is
// told. And the observer that hears how far the opening of a connection has come.
#pragma once

#include <string>

// How the session speaks to the server; set on the session before it is opened and kept across
// openings, so that a new login speaks as the last one did.
struct FtpOptions {
    bool passive = false; // the client connects to the server for each transfer (EPSV, PASV)
    bool tls = false;     // explicit FTPS, required: nothing is sent in the clear
    // A certificate the user trusts for this server although the check refuses it: its
    // SHA-256 as NormalizeFingerprint() writes it; empty for none.
    std::string trustedFingerprint;
};

// More preliminary (1xx) replies than this to one command: the server is not speaking FTP.
inline constexpr int kMaxPreliminaryReplies = 20;

// Where the operation was when it ended.
enum class FtpStep {
    None,
    Check,   // the values given, before anything is sent
    Connect, // creating the control socket and connecting it
    Login,   // greeting, USER, PASS
    Upload,  // one image: data connection, STOR, size check, rename
};

enum class FtpProblem {
    None,
    FieldRejected,       // a value would break the command line: `field` names it
    SocketError,         // a socket call failed: `systemError` says why
    HostNotFound,        // the server name does not resolve: `host` holds it
    LoginRefused,        // the server answered the login with a code that refuses it
    BadReply,            // a complete reply with a code the step does not take
    NoReply,             // no complete reply within `waitedMs`
    Closed,              // the server closed the control connection instead of answering
    ServiceClosing,      // the server answered 421: it is closing the connection
    TooLong,             // a reply longer than any sensible reply
    NoDataConnection,    // the server did not connect to the listening socket within `waitedMs`
    SendStalled,         // the peer took no data for `waitedMs`
    SizeMismatch,        // the server holds `stored` bytes where `sent` were sent
    TlsRefused,          // TLS is required and the server refused AUTH TLS: nothing else was sent
    TlsFailed,           // the TLS handshake or a TLS record failed: `detail` says why
    CertificateRejected, // the server's certificate was not trusted: `detail` says why, and
                         // `fingerprint` is its SHA-256
    BadPassiveReply,     // the reply to EPSV or PASV names no port
    DataPortUnreachable, // this computer could not connect to the `port` the reply to EPSV or
                         // PASV named: `systemError` says why
    EndlessPreliminary,  // more than kMaxPreliminaryReplies 1xx replies to one command
    UnprotectedAfterTls, // bytes came after the server agreed to AUTH TLS and before the
                         // handshake, where nothing protects them: nothing else was sent
    TlsHandshakeStalled, // the server stopped answering during the TLS handshake after AUTH
                         // TLS, which did not end within `waitedMs`
    Unsupported,         // the protocol has no way to do `command`
    NotFtp,              // the greeting is no FTP reply (an SSH server's banner, say): `reply`
                         // holds it, and nothing was sent
};

// The value that FieldRejected refuses.
enum class FtpField { None, Login, Password, FileName };

struct FtpOutcome {
    FtpStep step = FtpStep::None;
    FtpProblem problem = FtpProblem::None;
    FtpField field = FtpField::None;
    std::string command;           // the command line as it may be shown, never with a password;
                                   // empty for the greeting, which answers no command
    std::string reply;             // the server's reply, when it gave one
    std::string host;              // HostNotFound: the name as typed
    int systemError = 0;           // SocketError, DataPortUnreachable: the errno value
    int port = 0;                  // DataPortUnreachable: the port the server named
    int waitedMs = 0;              // NoReply, NoDataConnection, SendStalled, TlsHandshakeStalled:
                                   // the bound that ran out
    unsigned long long stored = 0; // SizeMismatch: what the server holds
    unsigned long long sent = 0;   // SizeMismatch: what was sent
    std::string detail;            // TlsFailed, CertificateRejected: why, in plain words
    std::string fingerprint;       // CertificateRejected: "AB:CD:..." (SHA-256)
    // CertificateRejected: a certificate is trusted for this server by its fingerprint, and the
    // server showed another.
    bool differsFromTrusted = false;
    // An upload that worked on a server that cannot tell the size of a stored file, so that a
    // picture cut short on the way went up unnoticed; set once a connection.
    bool sizeUnchecked = false;

    bool ok() const { return problem == FtpProblem::None; }
    // The server answered and said no, or a value could not be sent at all: trying again with
    // the same values changes nothing.
    bool refused() const
    {
        return problem == FtpProblem::LoginRefused || problem == FtpProblem::BadReply ||
               problem == FtpProblem::FieldRejected || problem == FtpProblem::TlsRefused ||
               problem == FtpProblem::CertificateRejected ||
               problem == FtpProblem::UnprotectedAfterTls;
    }
};

// Told how far the opening of a control connection has come. Each call comes before the step
// it names blocks in a socket call.
class FtpProgress
{
  public:
    virtual ~FtpProgress() = default;
    virtual void connecting() {} // the connect to the server is about to start
    virtual void loggingIn() {}  // connected; greeting, USER and PASS follow
    // Logged in to `server`, the name as it was given.
    virtual void loggedIn(const std::string& server) { (void)server; }
};
