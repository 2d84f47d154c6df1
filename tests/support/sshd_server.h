// Debian's OpenSSH server for tests: /usr/sbin/sshd on 127.0.0.1 at a free port, with a host key,
// a client key and a configuration of its own in a temporary folder, serving SFTP
// (internal-sftp) to one user who logs in with the client key. Stopped by its PID.
//
//     SshdServer server;                  // as the user the test runs as
//     ASSERT_TRUE(server.start()) << server.error();
//     ... SFTP to 127.0.0.1:server.port() as server.user() with server.clientKey() ...
#pragma once

#include "tests/support/ftp_servers.h"

class SshdServer : public FtpServer
{
  public:
    // `unprivileged`: when the test runs as root, the server runs as the unprivileged user
    // (and serves only that user), as a server that is not root does.
    explicit SshdServer(bool unprivileged = false);
    bool start() override;
    std::vector<std::string> commands() const override { return {}; }
    // Lines added to sshd_config before start(); sshd takes the first value of a keyword, so
    // these come before the fixture's own.
    void addConfig(const std::string& lines) { extraConfig_ += lines; }

    const std::string& clientKey() const { return clientKey_; }
    // A private key the server does not know.
    const std::string& strangerKey() const { return strangerKey_; }
    // A key the server knows, protected by kKeyPassphrase.
    const std::string& protectedKey() const { return protectedKey_; }
    static constexpr const char* kKeyPassphrase = "cam key phrase";
    // The processes serving the sessions now (sshd's children and theirs).
    std::vector<pid_t> sessions() const;
    // The host key's fingerprint, "SHA256:..." as ssh-keygen prints it.
    const std::string& fingerprint() const { return fingerprint_; }
    // A known_hosts file holding the host key for 127.0.0.1 at the server's port.
    std::string writeKnownHosts() const;
    // What sshd has logged (LogLevel VERBOSE): each login tried names its method and user.
    std::string log() const { return output(); }
    // Why sshd cannot run here, for a test to skip with; empty when it can.
    static std::string cannotRunHere();

  private:
    bool unprivileged_;
    std::string extraConfig_, clientKey_, strangerKey_, protectedKey_, fingerprint_, hostKey_;
};
