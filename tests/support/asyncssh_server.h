// An SFTP server that is not OpenSSH's, for what a client must do without posix-rename: Python's
// asyncssh (Debian's python3-asyncssh), whose SFTP server renames onto an existing name not at
// all, as a plain SFTP v3 server does. Keys as SshdServer's, and a login with password() too;
// every remove and rename it is asked for is kept, in order, as commands().
//
//     AsyncsshServer server(AsyncsshServer::PosixRename::Absent);
//     ASSERT_TRUE(server.start()) << server.error();
#pragma once

#include "tests/support/sshd_server.h"

class AsyncsshServer : public SshTestServer
{
  public:
    enum class PosixRename {
        Absent,  // not among the extensions the server offers
        Refused, // offered, but every request answered "unsupported"
    };
    explicit AsyncsshServer(PosixRename posixRename, bool unprivileged = false)
        : SshTestServer(unprivileged), posixRename_(posixRename)
    {
        password_ = "ssh pass 1";
    }
    bool start() override;
    // "remove NAME", "rename OLD NEW", "posix-rename OLD NEW", as they came.
    std::vector<std::string> commands() const override;
    // How long the server takes over each write it is asked for; set before start().
    int writeDelayMs = 0;
    // Why it cannot run here, for a test to skip with; empty when it can.
    static std::string cannotRunHere();

  private:
    PosixRename posixRename_;
};
