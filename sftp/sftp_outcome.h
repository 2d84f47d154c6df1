// What an operation of the SFTP client ended with, as a value: the caller decides how the user is
// told.
#pragma once

#include "ftp/ftp_outcome.h"

#include <string>

enum class SftpProblem {
    None,
    FieldRejected,   // a value cannot be sent: `field` names it
    SocketError,     // a socket call failed: `systemError` says why
    HostNotFound,    // the server name does not resolve: `host` holds it
    NoReply,         // the server did not answer `what` within `waitedMs` (or a stop cut it)
    Closed,          // the server closed the connection during `what`
    SshFailed,       // the SSH connection failed during `what`: `detail` says why
    HostKeyUnknown,  // the server's key is in no known_hosts file and none is pinned:
                     // `fingerprint` is its SHA-256; nothing was sent
    HostKeyChanged,  // the server's key is not the one known (or pinned) for it; nothing was sent
    LoginRefused,    // no method worked: `methods` are those the server offered
    KeyUnreadable,   // the key file could not be read or its passphrase is wrong: `detail`
    RequestRefused,  // the server refused `what`: `detail` holds its words
    SizeMismatch,    // the server holds `stored` bytes where `sent` were sent
    NotSsh,          // the server greeted with an FTP reply, not SSH's banner: `detail` holds
                     // its first line; nothing was sent
};

struct SftpOutcome {
    FtpStep step = FtpStep::None;
    SftpProblem problem = SftpProblem::None;
    FtpField field = FtpField::None;
    std::string what;        // the request as it may be shown: "open cam.jpg.tmp"
    std::string detail;      // libssh's or the server's words
    std::string host;        // HostNotFound: the name as typed
    int systemError = 0;     // SocketError: the errno value
    int waitedMs = 0;        // NoReply: the bound that ran out
    std::string fingerprint; // HostKeyUnknown, HostKeyChanged: "SHA256:..." as OpenSSH prints it
    bool pinned = false;     // HostKeyChanged: the key differs from the pinned fingerprint
    std::string methods;     // LoginRefused: "publickey, password"
    unsigned long long stored = 0, sent = 0; // SizeMismatch
    // An upload that worked on a server that did not tell the stored size; set once a session.
    bool sizeUnchecked = false;

    bool ok() const { return problem == SftpProblem::None; }
    bool refused() const
    {
        return problem == SftpProblem::FieldRejected || problem == SftpProblem::HostKeyUnknown ||
               problem == SftpProblem::HostKeyChanged || problem == SftpProblem::LoginRefused ||
               problem == SftpProblem::KeyUnreadable || problem == SftpProblem::RequestRefused;
    }
};
