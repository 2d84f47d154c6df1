// The receiver script under PHP's built-in server (php-cli) on 127.0.0.1 at a free port, with a
// web root, a target folder and a secret file of its own in a temporary folder, stopped by its
// PID. Requests go to it over a plain socket, so that a test controls every header.
//
//     PhpReceiver receiver;                  // as the user the test runs as
//     receiver.installScript("qamo-receiver.php", receiver.configuration());
//     ASSERT_TRUE(receiver.start()) << receiver.error();
//     ... Post(receiver.port(), "/qamo-receiver.php", ...) ...; receiver.target() + "/cam.jpg"
#pragma once

#include "tests/support/ftp_servers.h"

#include <map>
#include <string>
#include <vector>

class PhpReceiver : public FtpServer
{
  public:
    // `unprivileged`: when the test runs as root, PHP runs as the unprivileged user, as a web
    // server's PHP does; the folders are then that user's.
    explicit PhpReceiver(bool unprivileged = false);
    bool start() override;
    std::vector<std::string> commands() const override { return {}; }

    // Why php-cli cannot run here, for a test to skip with; empty when it can.
    static std::string cannotRunHere();

    // The secret in the secret file.
    static constexpr const char* kSecret = "a receiver secret of 40 bytes for tests";
    // The web root, the folder the pictures go to (the folder's own, outside the web root) and
    // the secret file (outside both).
    std::string webRoot() const { return work_.file("web"); }
    const std::string& target() const { return rootDir(); }
    std::string secretFile() const { return work_.file("private/secret"); }
    // The work folder that holds them all: what a name escaping the target would reach.
    const std::string& workDir() const { return work_.path(); }
    // Whether PHP runs as root (and may then write where a permission says not).
    bool runsAsRoot() const;

    // The configuration that points at this fixture's folders, as PHP values by key.
    std::map<std::string, std::string> configuration() const;
    // Copies the shipped script into the web root as `name`, its configuration block's values
    // replaced by `values` (the rest as shipped); false when a key is not in the block.
    bool installScript(const std::string& name, const std::map<std::string, std::string>& values);

  private:
    bool unprivileged_;
};

// One request as a client sends it, and the answer.
struct ReceiverAnswer {
    int status = 0;   // 0: no answer
    std::string body; // what came after the headers
};
// POSTs (or sends `method` with) `body` to 127.0.0.1:port at `path` with the headers given
// ("Name: value" each), over a connection of its own; every wait bounded.
ReceiverAnswer SendRequest(int port, const std::string& method, const std::string& path,
                           const std::vector<std::string>& headers, const std::string& body);
