// SSH servers for tests: each on 127.0.0.1 at a free port, with a host key, client keys and a
// configuration of its own in a temporary folder, serving SFTP to one user who logs in with the
// client key. Stopped by its PID.
//
//     SshdServer server;                  // as the user the test runs as
//     ASSERT_TRUE(server.start()) << server.error();
//     ... SFTP to 127.0.0.1:server.port() as server.user() with server.clientKey() ...
#pragma once

#include "tests/support/ftp_servers.h"

// What the SSH servers share: the keys, and the host key as a client knows it.
class SshTestServer : public FtpServer
{
  public:
    const std::string& clientKey() const { return clientKey_; }
    // A private key the server does not know.
    const std::string& strangerKey() const { return strangerKey_; }
    // A key the server knows, protected by kKeyPassphrase.
    const std::string& protectedKey() const { return protectedKey_; }
    static constexpr const char* kKeyPassphrase = "cam key phrase";
    // The processes serving the sessions now (the server's children and theirs).
    std::vector<pid_t> sessions() const;
    // The host key's fingerprint, "SHA256:..." as ssh-keygen prints it.
    const std::string& fingerprint() const { return fingerprint_; }
    // A known_hosts file holding the host key for `host` (127.0.0.1) at the server's port.
    std::string writeKnownHosts(const std::string& host = "127.0.0.1") const;
    // Why OpenSSH's keys cannot be made here; empty when they can.
    static std::string cannotMakeKeysHere();

  protected:
    // `unprivileged`: when the test runs as root, the server runs as the unprivileged user
    // (and serves only that user), as a server that is not root does.
    explicit SshTestServer(bool unprivileged);
    // The keys (once), the host key's fingerprint and the authorized_keys file; false, with
    // error() saying why, when they cannot be made.
    bool makeKeys();
    std::string authorizedKeys() const { return work_.file("authorized_keys"); }
    // For a server that is to run unprivileged: the work folder handed over, and `argv` run
    // as that user.
    void runUnprivileged(std::vector<std::string>& argv);

    bool unprivileged_;
    std::string clientKey_, strangerKey_, protectedKey_, fingerprint_, hostKey_;
};

// Debian's OpenSSH server, /usr/sbin/sshd, serving internal-sftp.
class SshdServer : public SshTestServer
{
  public:
    explicit SshdServer(bool unprivileged = false) : SshTestServer(unprivileged) {}
    bool start() override;
    std::vector<std::string> commands() const override { return {}; }
    // Lines added to sshd_config before start(); sshd takes the first value of a keyword, so
    // these come before the fixture's own.
    void addConfig(const std::string& lines) { extraConfig_ += lines; }
    // The SFTP server's command instead of internal-sftp, run by the user's shell: OpenSSH's
    // sftp-server with its log to a file of ours, where each request it answers is seen.
    void setSftpServer(const std::string& command) { sftpServer_ = command; }
    // What sshd has logged (LogLevel VERBOSE): each login tried names its method and user.
    std::string log() const { return output(); }
    // Why sshd cannot run here, for a test to skip with; empty when it can.
    static std::string cannotRunHere();

  private:
    std::string extraConfig_;
    std::string sftpServer_ = "internal-sftp";
};
