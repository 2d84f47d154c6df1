// One HTTP session (libcurl) with a WebDAV server or an S3-compatible store: one easy handle kept
// for the session, so that its connection, TLS session and login carry from picture to picture.
// Every wait is bounded by the session's SocketWaits and cut by the stop request, as the FTP
// session's are; the server's certificate is verified against the system's authorities, or
// trusted by its SHA-256 fingerprint as FTPS trusts one.
#pragma once

#include "ftp/ftp_outcome.h"
#include "ftp/socket_wait.h"
#include "http/http_outcome.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class HttpKind {
    WebDav, // PUT under the temporary name, MOVE over the final name
    S3,     // PUT of the object under the final name, signed with AWS Signature Version 4
    // The receiver script (packaging/receiver/qamo-receiver.php): each picture one POST signed
    // with the shared secret (http/receiver_signature.h); the file name is the script's path
    // and the picture's name under the script's folder after it: "/cam/qamo-receiver.php/cam.jpg".
    Receiver,
};

// The script refuses a shorter secret.
inline constexpr size_t kShortestReceiverSecret = 32;

// `fileName` split into the receiver script's path ("/cam/qamo-receiver.php") and the picture's
// name after it ("cam.jpg"); false when it names no script (no ".php/") or no picture.
bool SplitReceiverFileName(const std::string& fileName, std::string& script, std::string& name);
// Whether the receiver script takes `name`: letters, digits, '.', '_' and '-' in segments
// separated by '/', none empty or starting with '.', ending in .jpg or .jpeg, at most 255 bytes.
bool ReceiverTakesName(const std::string& name);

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
    // Where the receiver's times come from: milliseconds since the Unix epoch (the system
    // clock unless a test steps it).
    void SetWallClock(std::function<long long()> nowMs) { wallClock_ = std::move(nowMs); }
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
    // Removes `name` (DELETE; the receiver: a signed delete). A name that is not there is gone.
    HttpOutcome Remove(const std::string& name);
    // The archive's needs; names as PublishAs takes them. WebDAV: MKCOL of each folder on the
    // way to `name` that is not there yet (S3 and the receiver need none).
    HttpOutcome MakeFoldersFor(const std::string& name);
    // The names in `folder`, without the folder's part; none when it is not there. WebDAV:
    // PROPFIND with Depth 1, each href decoded and taken only when it is a name right inside
    // the folder; S3: ListObjectsV2 with the folder as prefix and '/' as delimiter, page after
    // page up to a bound. The receiver cannot list.
    HttpOutcome List(const std::string& folder, std::vector<std::string>& names);
    // WebDAV: DELETE of `folder` once a listing has found it empty (a DELETE of a collection
    // takes all it holds); S3: nothing, a folder is only a prefix of its objects' keys.
    HttpOutcome RemoveFolder(const std::string& folder);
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
    // The receiver: the script's path, the final picture's name under its folder, and the last
    // time sent, which the next request goes beyond even when the clock steps back (the script
    // refuses a time not later than the last it took for a name).
    std::string script_, receiverName_;
    long long lastTimeMs_ = 0;
    std::function<long long()> wallClock_;

    // The path of an object or a file: S3's bucket before it in path-style addressing.
    std::string objectPath(const std::string& name) const;
    // The name under the script's folder that `name` (the final name, or one beside it) stands
    // for; false when the script would not take it.
    bool receiverNameOf(const std::string& name, std::string& under) const;
    // One signed request to the receiver script; `action` "put" (with `body`) or "delete".
    HttpOutcome receiverRequest(const std::string& action, const std::string& name,
                                const std::vector<unsigned char>* body);
};
