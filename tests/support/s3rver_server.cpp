#include "tests/support/s3rver_server.h"

#include <chrono>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
const char* const kNode = "/usr/bin/node";

// What the tests mend in s3rver's listing before it starts (tests/support/s3rver_listing.js).
std::string listingMend()
{
    return std::string(QAMO_SOURCE_DIR) + "/tests/support/s3rver_listing.js";
}

std::string s3rverScript()
{
    return std::string(QAMO_SOURCE_DIR) + "/tests/support/s3rver/node_modules/s3rver/bin/s3rver.js";
}
} // namespace

// s3rver's own key pair: it takes signatures made with no other.
S3rverServer::S3rverServer() : FtpServer("S3RVER", "S3RVER") {}

std::string S3rverServer::cannotRunHere()
{
    if (::access(kNode, X_OK) != 0)
        return "node is not installed (scripts/install-deps)";
    if (::access(s3rverScript().c_str(), R_OK) != 0)
        return "s3rver is not installed under tests/support/s3rver (scripts/install-deps)";
    return "";
}

std::string S3rverServer::object(const std::string& key) const
{
    return ReadFile(rootDir_ + "/" + kBucket + "/" + key + "._S3rver_object");
}

std::vector<std::string> S3rverServer::commands() const
{
    // "\e[32minfo\e[39m: pics/cam.jpg 200 12ms 0b" for each answer; its other lines tell more.
    static const std::regex answer(R"(info\S*: (\S*) (\d{3}) \d+ms \S+$)");
    std::vector<std::string> lines;
    std::istringstream log(output());
    std::smatch found;
    for (std::string line; std::getline(log, line);)
        if (std::regex_search(line, found, answer))
            lines.push_back(found[1].str() + " " + found[2].str());
    return lines;
}

bool S3rverServer::start()
{
    error_ = cannotRunHere();
    if (!error_.empty())
        return false;
    rootDir_ = work_.file("data");
    ::mkdir(rootDir_.c_str(), 0755);
    if (port_ == 0)
        port_ = FreeLoopbackPort();
    // Its continuation tokens are DES, which OpenSSL 3 keeps in its legacy provider.
    if (!spawn({kNode, "--openssl-legacy-provider", "-r", listingMend(), s3rverScript(), "-d",
                rootDir_, "-a", address_, "-p",
                std::to_string(port_), "--service-endpoint", "localhost", "--configure-bucket",
                kBucket}))
        return false;
    if (!waitUntilAccepting(port_)) {
        stop();
        return false;
    }
    return true;
}
