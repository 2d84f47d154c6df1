// s3rver (from npm, installed under tests/support/s3rver by scripts/install-deps) for tests: an
// S3-compatible server on 127.0.0.1 at a free port, its data in a temporary folder, one bucket,
// and AWS Signature Version 4 checked against its one key pair. Stopped by its PID.
//
//     S3rverServer server;
//     ASSERT_TRUE(server.start()) << server.error();
//     ... http://localhost:server.port()/cams/cam.jpg, access key server.user(), secret
//     server.password(); server.object("cam.jpg") is what the store holds ...
#pragma once

#include "tests/support/ftp_servers.h"

class S3rverServer : public FtpServer
{
  public:
    static constexpr const char* kBucket = "cams";
    // The store's endpoint; a virtual-hosted bucket is cams.s3.localhost, which libcurl takes
    // for loopback as it takes every name under localhost.
    static constexpr const char* kEndpoint = "s3.localhost";

    S3rverServer();
    // Before start(): the address it listens on instead of 127.0.0.1.
    void setAddress(const std::string& address) { address_ = address; }
    bool start() override;
    // Every request it answered, in order, as its log names them (the key and the status:
    // "pics/cam.jpg 200"; the log leaves the method out).
    std::vector<std::string> commands() const override;
    // The bytes the store holds under `key` in the bucket; empty when none.
    std::string object(const std::string& key) const;
    // Why s3rver cannot run here, for a test to skip with; empty when it can.
    static std::string cannotRunHere();

  private:
    std::string address_ = "127.0.0.1";
};
