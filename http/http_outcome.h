// What an operation of the HTTP client (WebDAV, S3) ended with, as a value: the caller decides
// how the user is told.
#pragma once

#include "ftp/ftp_outcome.h"

#include <string>

enum class HttpProblem {
    None,
    FieldRejected,       // a value cannot be sent: `field` names it
    BadServerName,       // `host` is no host name or address (a path, a user, a blank in it)
    HostNotFound,        // the server name does not resolve: `host` holds it
    ConnectFailed,       // no connection to the server: `systemError` says why
    NoReply,             // nothing moved for `waitedMs` during `request` (or a stop cut it)
    TlsFailed,           // the TLS handshake failed: `curlError` says why
    CertificateRejected, // the server's certificate was not trusted: `detail` says why and
                         // `fingerprint` is its SHA-256; nothing of the login was sent
    LoginRefused,        // 401 or 403 on the login's request
    RequestRefused,      // a 4xx or 5xx answer to `request`
    NotFound,            // 404 (or 409, a folder missing) to `request`
    SizeMismatch,        // the server holds `stored` bytes where `sent` were sent
    TransferFailed,      // the exchange broke off: `curlError` says why
    // The receiver script (packaging/receiver/qamo-receiver.php):
    ReceiverRefused,     // its one-word refusal in `reply` (bad-signature, stale-time, ...)
    ScriptNotFound,      // 404 at the script's path: the web server has no such script
    NotTheReceiver,      // a 200 answer that is not the script's; `detail` is "source" when it
                         // is the script's own text (PHP does not run there)
    FolderNotEmpty,      // WebDAV: a folder to remove holds something
    ListingTooLong,      // a folder's listing went beyond its bound (`request`)
    BadListing,          // a folder's listing was no XML this program reads
};

// The receiver script's refusals that time or the server's state may mend: a clock set by NTP
// meanwhile, a later time, a disk with room again.
inline bool ReceiverRefusalMayPass(const std::string& word)
{
    return word == "stale-time" || word == "replayed" || word == "write-failed";
}

struct HttpOutcome {
    FtpStep step = FtpStep::None;
    HttpProblem problem = HttpProblem::None;
    FtpField field = FtpField::None;
    std::string request;    // as it may be shown: "PUT /cam.jpg.tmp", never a secret or a signature
    int status = 0;         // the HTTP status of the answer; 0 without one
    std::string reply;      // the server's words: its reason phrase, or its error's message
    std::string curlError;  // libcurl's words for a failure below HTTP
    std::string host;       // HostNotFound: the name as typed
    int systemError = 0;    // ConnectFailed: the errno value
    int waitedMs = 0;       // NoReply: the bound that ran out
    std::string detail;     // CertificateRejected: why, in plain words
    std::string fingerprint; // CertificateRejected: "AB:CD:..." (SHA-256 of the certificate)
    bool differsFromTrusted = false; // CertificateRejected: another one is trusted here
    std::string serverDate; // the answer's Date header, as it came
    // How far the server's clock (its Date) is ahead of this machine's; 0 without a Date.
    long long clockAheadSeconds = 0;
    unsigned long long stored = 0, sent = 0; // SizeMismatch
    // An upload that worked on a server that did not tell the stored size; set once a session.
    bool sizeUnchecked = false;

    bool ok() const { return problem == HttpProblem::None; }
    bool refused() const
    {
        // A server's own trouble (5xx) may pass; a refusal of ours (4xx) does not.
        return problem == HttpProblem::FieldRejected || problem == HttpProblem::BadServerName ||
               problem == HttpProblem::CertificateRejected ||
               problem == HttpProblem::LoginRefused || problem == HttpProblem::NotFound ||
               problem == HttpProblem::ScriptNotFound || problem == HttpProblem::NotTheReceiver ||
               problem == HttpProblem::FolderNotEmpty || problem == HttpProblem::ListingTooLong ||
               problem == HttpProblem::BadListing ||
               (problem == HttpProblem::ReceiverRefused && !ReceiverRefusalMayPass(reply)) ||
               (problem == HttpProblem::RequestRefused && status < 500);
    }
};
