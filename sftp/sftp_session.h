// One SFTP session over SSH (libssh): the server's key checked before anything of ours is sent,
// a login with a key file, the ssh-agent or a password, and pictures stored under the temporary
// name and renamed over the final one. Every wait is bounded by the session's SocketWaits and
// cut by the stop request, as the FTP session's are.
#pragma once

#include "ftp/ftp_outcome.h"
#include "ftp/socket_wait.h"
#include "sftp/sftp_outcome.h"

#include <memory>
#include <string>
#include <vector>

// An idle session sends a message the server ignores this often, so that a NAT on the way keeps
// it (as OpenSSH's ServerAliveInterval does).
inline constexpr int kSshKeepaliveSeconds = 60;
inline constexpr int kDefaultSftpPort = 22;

// How the session checks the server and logs in; kept across openings.
struct SftpOptions {
    // The server's key trusted by its fingerprint ("SHA256:..." as OpenSSH prints it); empty:
    // the known_hosts files decide.
    std::string pinnedFingerprint;
    // The one known_hosts file to read instead of ~/.ssh/known_hosts and the system's; empty
    // for those.
    std::string knownHostsFile;
    // A private key to log in with (its passphrase is the login's password); empty: the
    // ssh-agent, then the password.
    std::string identityFile;
    // How long an idle session waits before its keepalive.
    int keepaliveSeconds = kSshKeepaliveSeconds;
};

class SftpSession
{
  public:
    SftpSession();
    ~SftpSession();
    SftpSession(const SftpSession&) = delete;
    SftpSession& operator=(const SftpSession&) = delete;

    void SetOptions(const SftpOptions& options) { options_ = options; }
    const SftpOptions& Options() const { return options_; }
    void SetWaits(const SocketWaits& waits);
    SocketWaits Waits() const;

    // Connects, checks the server's key, logs in and starts SFTP; `fileName` is where Publish
    // puts pictures. Told to `progress` step by step.
    SftpOutcome Open(const std::string& host, int port, const std::string& user,
                     const std::string& password, const std::string& fileName,
                     FtpProgress& progress);
    SftpOutcome Publish(const std::vector<unsigned char>& jpeg);
    // Removes `name` on the server.
    SftpOutcome Remove(const std::string& name);
    void Close();
    bool IsOpen() const;
    // Without waiting: whether the server has closed the session.
    bool DroppedByPeer();
    const std::string& Server() const { return server_; }
    // Whether the server renames over an existing name in one step (posix-rename@openssh.com);
    // without it the final name is removed first.
    bool RenamesOver() const { return renamesOver_; }

    // The server's key fingerprint of the last opening, "SHA256:..."; empty before one.
    const std::string& ServerFingerprint() const { return fingerprint_; }

    // As Publish, under `name` (a path as the server takes it) instead of the final name.
    SftpOutcome PublishAs(const std::string& name, const std::vector<unsigned char>& jpeg);
    // Makes each folder on the way to `name` ("a/b/c.jpg": "a", then "a/b"); one that is there
    // already, or refused, is left to the store that follows to tell.
    SftpOutcome MakeFoldersFor(const std::string& name);
    // The names in `folder` but "." and ".."; none when it is not there.
    SftpOutcome List(const std::string& folder, std::vector<std::string>& names);
    // Removes the empty folder `folder`.
    SftpOutcome RemoveFolder(const std::string& folder);

  private:
    struct Parts;

    SftpOptions options_;
    std::unique_ptr<Parts> parts_;
    std::string server_, fileName_, fingerprint_;
    bool renamesOver_ = true;
    bool sizeUncheckedTold_ = false;
};
