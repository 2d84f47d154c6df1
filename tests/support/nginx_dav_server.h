// Debian's nginx with its WebDAV module for tests: on 127.0.0.1 at a free port, with a
// configuration of its own in a temporary folder, serving that folder's "root" to one user who
// logs in with Basic authentication, over HTTP or HTTPS. Its MOVE renames over the final name
// in one step. Stopped by its PID.
//
//     NginxDavServer server;              // as the user the test runs as
//     ASSERT_TRUE(server.start()) << server.error();
//     ... http://127.0.0.1:server.port()/cam.jpg as server.user() / server.password() ...
#pragma once

#include "tests/support/ftp_servers.h"

class NginxDavServer : public FtpServer
{
  public:
    // `unprivileged`: when the test runs as root, the whole server runs as the unprivileged
    // user, as a server that is not root does; otherwise root's workers run as that user.
    explicit NginxDavServer(bool unprivileged = false);
    // Before start(): HTTPS with this certificate and key.
    void setCertificate(const std::string& certificate, const std::string& key)
    {
        certificate_ = certificate;
        key_ = key;
    }
    // Before start(): the address it listens on instead of 127.0.0.1 ("0.0.0.0" for every one
    // of its network namespace; it is seen to have started on loopback).
    void setAddress(const std::string& address) { address_ = address; }
    bool start() override;
    // Every request the server answered, in order: "PUT /cam.jpg.tmp 201".
    std::vector<std::string> commands() const override;
    // How many connections the requests so far came on.
    size_t connectionsUsed() const;
    // The worker processes that serve the requests.
    std::vector<pid_t> workers() const;
    // Why nginx cannot run here, for a test to skip with; empty when it can.
    static std::string cannotRunHere();

  private:
    bool unprivileged_;
    std::string certificate_, key_;
    std::string address_ = "127.0.0.1";
};
