/*
 * Runs a copy of the shipped PHP script under PHP's built-in server and talks to it over a raw
 * socket. The constructor lays out the web root and the secret file, installScript writes an
 * edited copy of the script into that web root, and start launches the server and returns once the
 * port accepts connections. SendRequest needs only the port and keeps no state between calls.
 */
#include "tests/receiver/php_receiver.h"

#include "tests/support/unprivileged_user.h"

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
const char* const kPhp = "/usr/bin/php";
const char* const kSetpriv = "/usr/bin/setpriv";
const std::string kShippedScript = std::string(QAMO_SOURCE_DIR) + "/packaging/receiver/qamo-receiver.php";
// Hands the script what the built-in server cannot make (tests/receiver/test_router.php).
const std::string kRouter = std::string(QAMO_SOURCE_DIR) + "/tests/receiver/test_router.php";
// Bounds each single send or receive, not the whole exchange.
constexpr int kAnswerWaitSeconds = 30;

std::string phpString(const std::string& text)
{
    return "'" + text + "'"; // the fixture's paths hold no quote or backslash
}
} // namespace

// Only root can switch to another user, so for anyone else the request is dropped and PHP runs as
// the test's user.
PhpReceiver::PhpReceiver(bool unprivileged)
    : FtpServer("", ""), unprivileged_(unprivileged && ::geteuid() == 0)
{
    std::filesystem::create_directory(webRoot());
    std::filesystem::create_directory(work_.file("private"));
    WriteFile(secretFile(), std::string(kSecret) + "\n");
    ::chmod(secretFile().c_str(), 0600);
}

std::string PhpReceiver::cannotRunHere()
{
    if (::access(kPhp, X_OK) != 0)
        return "php-cli is not installed (scripts/install-deps)";
    return "";
}

bool PhpReceiver::runsAsRoot() const
{
    return ::geteuid() == 0 && !unprivileged_;
}

std::map<std::string, std::string> PhpReceiver::configuration() const
{
    // The values are PHP source, quotes included, because installScript pastes them in as they
    // are.
    return {{"target_folder", phpString(target())}, {"secret_file", phpString(secretFile())}};
}

bool PhpReceiver::installScript(const std::string& name,
                                const std::map<std::string, std::string>& values)
{
    std::string script = ReadFile(kShippedScript);
    for (const auto& [key, value] : values) {
        // The line start, the indent and the quotes are part of the match, so a key that merely
        // ends in the same letters is not taken for it.
        const std::string start = "\n    '" + key + "' => ";
        const size_t at = script.find(start);
        if (at == std::string::npos)
            return false;
        const size_t from = at + start.size();
        // Replaces up to the next comma at a line end and keeps that comma: max_bytes with 1000
        // gives "'max_bytes' => 1000,".
        script.replace(from, script.find(",\n", from) - from, value);
    }
    const std::string path = webRoot() + "/" + name;
    WriteFile(path, script);
    return unprivileged_ ? GiveToUnprivilegedUser(path) : true;
}

bool PhpReceiver::start()
{
    error_ = cannotRunHere();
    if (!error_.empty())
        return false;
    // A port once chosen is kept, so a later start uses the same one.
    if (port_ == 0)
        port_ = FreeLoopbackPort();
    std::vector<std::string> argv = {kPhp, "-S", "127.0.0.1:" + std::to_string(port_), "-t",
                                     webRoot(), kRouter};
    if (unprivileged_) {
        // The secret file has mode 0600, so PHP can read it only as its owner. The iterator does
        // not yield the work folder itself, hence the separate call after the loop.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(work_.path()))
            GiveToUnprivilegedUser(entry.path());
        GiveToUnprivilegedUser(work_.path());
        // setpriv replaces itself with the PHP command, so the spawned PID stays the server's.
        argv.insert(argv.begin(), {kSetpriv, "--reuid=" + std::to_string(kUnprivilegedUid),
                                   "--regid=" + std::to_string(kUnprivilegedGid),
                                   "--clear-groups"});
    }
    return spawn(argv) && waitUntilAccepting(port_);
}

ReceiverAnswer SendRequest(int port, const std::string& method, const std::string& path,
                           const std::vector<std::string>& headers, const std::string& body)
{
    ReceiverAnswer answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return answer;
    timeval wait{kAnswerWaitSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                          std::to_string(port) + "\r\nConnection: close\r\n" +
                          "Content-Type: image/jpeg\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n";
    for (const std::string& header : headers)
        request += header + "\r\n";
    request += "\r\n" + body;
    // A failed connect leaves sent false, which skips both loops and ends in status 0.
    bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    for (size_t done = 0; sent && done < request.size();) {
        // send may take only part of the request, so the loop goes on from done. MSG_NOSIGNAL
        // turns a connection closed by the server into an error instead of a SIGPIPE that would
        // end the test.
        const ssize_t n = ::send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
        sent = n > 0;
        done += sent ? size_t(n) : 0;
    }
    std::string reply;
    char chunk[16384];
    // Ends when the server closes, as "Connection: close" asks, or on an error or timeout; what
    // came before that is still parsed.
    for (ssize_t n; sent && (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
        reply.append(chunk, size_t(n));
    ::close(fd);
    const size_t headEnd = reply.find("\r\n\r\n");
    // 12 characters are the least that hold a status: in "HTTP/1.1 200" the code starts at offset
    // 9.
    if (reply.rfind("HTTP/1.", 0) != 0 || headEnd == std::string::npos || reply.size() < 12)
        return answer;
    answer.status = std::atoi(reply.c_str() + 9);
    answer.body = reply.substr(headEnd + 4);
    return answer;
}
