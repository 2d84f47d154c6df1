// One HTTP session (libcurl) with a WebDAV server or an S3-compatible store: one easy handle kept
// for the session, so that its connection, TLS session and login carry from picture to picture.
// Every wait is bounded by the session's SocketWaits and cut by the stop request, as the FTP
// session's are; the server's certificate is verified against the system's authorities, or
// trusted by its SHA-256 fingerprint as FTPS trusts one.
#pragma once

#include "ftp/ftp_outcome.h"
#include "ftp/socket_wait.h"
#include "http/http_outcome.h"

#include <memory>
#include <string>
#include <vector>

enum class HttpKind {
    WebDav, // PUT under the temporary name, MOVE over the final name
    S3,     // PUT of the object under the final name, signed with AWS Signature Version 4
};

inline constexpr int kDefaultHttpPort = 80;
inline constexpr int kDefaultHttpsPort = 443;

// How the session speaks to the server; kept across openings.
struct HttpOptions {
    HttpKind kind = HttpKind::WebDav;
    bool tls = false; // HTTPS
    // A certificate the user trusts for this server although the check refuses it: its SHA-256
    // as NormalizeFingerprint() writes it (the form FTPS stores); empty for none.
    std::string trustedFingerprint;
    // S3: the bucket, the region the signature names, and whether the bucket goes in the path
    // (https://HOST/BUCKET/KEY) rather than in the host name (https://BUCKET.HOST/KEY).
    std::string bucket;
    std::string region = "us-east-1";
    bool pathStyle = false;
};

class HttpSession
{
  public:
    HttpSession();
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    void SetOptions(const HttpOptions& options) { options_ = options; }
    const HttpOptions& Options() const { return options_; }
    void SetWaits(const SocketWaits& waits);
    SocketWaits Waits() const;

    // Checks the values, connects, verifies the server and logs in with one request that
    // changes nothing (WebDAV: PROPFIND of the final name's folder; S3: HEAD of the bucket);
    // `fileName` is where Publish puts pictures. The password is the S3 secret key.
    HttpOutcome Open(const std::string& host, int port, const std::string& user,
                     const std::string& password, const std::string& fileName,
                     FtpProgress& progress);
    HttpOutcome Publish(const std::vector<unsigned char>& jpeg);
    // Publishes `bytes` under `name` instead of the session's file name (the connection check).
    HttpOutcome PublishAs(const std::string& name, const std::vector<unsigned char>& bytes);
    // Removes `name` (DELETE).
    HttpOutcome Remove(const std::string& name);
    void Close();
    bool IsOpen() const { return open_; }
    const std::string& Server() const { return server_; }
    const std::string& FileName() const { return fileName_; }
    // The server's name for its software (its Server header) at the last login; empty when
    // it gave none.
    const std::string& ServerSoftware() const { return software_; }
    // The server certificate's SHA-256 of the last handshake, "AB:CD:..."; empty without TLS.
    const std::string& ServerFingerprint() const;

  private:
    struct Parts;

    HttpOptions options_;
    std::unique_ptr<Parts> parts_;
    std::string server_, fileName_, software_;
    bool open_ = false;
    bool sizeUncheckedTold_ = false;
};
