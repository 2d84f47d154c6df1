// Debian's Apache with mod_dav for tests: `apache2 -f CONF -DFOREGROUND` on 127.0.0.1 at a free
// port, with a configuration, PidFile and ServerRoot of its own in a temporary folder, serving
// that folder's "root" to one user who logs in with Digest authentication. As root the whole
// server runs as the unprivileged user. Stopped by its PID.
#pragma once

#include "tests/support/ftp_servers.h"

class ApacheDavServer : public FtpServer
{
  public:
    ApacheDavServer();
    bool start() override;
    std::vector<std::string> commands() const override;
    // Why Apache cannot run here, for a test to skip with; empty when it can.
    static std::string cannotRunHere();
    static constexpr const char* kRealm = "qamo";
};
