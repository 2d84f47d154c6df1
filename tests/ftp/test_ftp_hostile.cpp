// A server, or someone on the network path, doing what no FTP server does: replies slipped in
// between the go-ahead for TLS and the handshake, preliminary replies without end, a handshake
// that stops half-way, a certificate other than the one trusted, a passive port this computer
// cannot reach. The scripted server plays each one, over TLS where it matters.
#include "ftp/socket_wait.h"
#include "ftp/tls_stream.h"
#include "tests/ftp/ftp_test_support.h"
#include "tests/support/fake_ftp_server.h"
#include "tests/support/ftp_servers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

#include <cstdio>
#include <unistd.h>

using Session = FakeFtpServer::Session;

class Hostile : public FtpTest
{
  protected:
    void SetUp() override
    {
        certificates_ = MakeTestCertificates(dir_.path());
        ASSERT_TRUE(certificates_.error.empty()) << certificates_.error;
    }
    // AUTH TLS is taken with the self-signed certificate.
    void UseTls(FakeFtpServer& server)
    {
        server.useTls(certificates_.selfSigned, certificates_.selfSignedKey);
    }
    // Speaks TLS and trusts that certificate.
    FtpOptions Tls() const { return FtpOptions{false, true, certificates_.selfSignedFingerprint}; }

    const std::vector<BYTE> jpeg_ = MakeSampleJpeg(160, 120, 1);
    TempDir dir_;
    TestCertificates certificates_;
};

// Someone on the path answers AUTH TLS with the go-ahead and, in the same write, replies of its
// own, which would be read after the handshake as if they had come protected.
TEST_F(Hostile, BytesAfterTheGoAheadForTlsEndTheConnectionBeforeTheHandshake)
{
    FakeFtpServer server;
    UseTls(server);
    server.on("AUTH", [](Session& s, const std::string&) {
        s.send("234 go\r\n230 forged\r\n200 forged\r\n");
        s.startTls();
    });
    ASocket control;
    control.SetOptions(Tls());
    EXPECT_FALSE(Open(control, server.port()));
    EXPECT_EQ(outcome.problem, FtpProblem::UnprotectedAfterTls);
    EXPECT_TRUE(outcome.refused());
    EXPECT_FALSE(control.IsOpen());
    EXPECT_EQ(server.commands(), std::vector<std::string>{"AUTH TLS"});
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"The server sent unprotected data after agreeing to TLS "
                                       "(\"AUTH TLS\"); someone on the network path may be "
                                       "tampering with the connection.\nNothing else was sent to "
                                       "the server."});
}

// Preliminary replies and never a final one: over TLS a read gives what it holds without
// waiting, so the count ends it, as it does in plain FTP and while the data connection is
// awaited.
TEST_F(Hostile, EndlessPreliminaryRepliesEndTheCommand)
{
    const struct {
        const char* name;
        bool tls;
        const char* verb;
        const char* command;
    } cases[] = {
        {"to USER", false, "USER", "USER qamo"},
        {"to USER over TLS", true, "USER", "USER qamo"},
        {"while the data connection is awaited", false, "STOR", "STOR cam.jpg.tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server;
        UseTls(server);
        server.on(c.verb,
                  [](Session& s, const std::string&) { s.flood("150 Opening.\r\n", 4 << 20); });
        ASocket control;
        SetTimeoutMs(control, kShortTimeoutMs);
        control.SetOptions(c.tls ? Tls() : FtpOptions{});
        boxes.boxes.clear();
        if (std::string(c.verb) == "STOR") {
            ASSERT_TRUE(Open(control, server.port()));
            EXPECT_FALSE(SendImage(control, jpeg_));
        } else {
            EXPECT_FALSE(Open(control, server.port()));
        }
        EXPECT_EQ(outcome.problem, FtpProblem::EndlessPreliminary);
        EXPECT_FALSE(control.IsOpen());
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The server sent more than 20 preliminary "
                                                       "replies to \"" +
                                                       std::string(c.command) +
                                                       "\" without a final one: it is not "
                                                       "speaking FTP."});
    }
}

// A stop request ends the read over TLS at once, though replies that need no wait keep coming:
// the final reply after them is not taken, and nothing more is sent.
TEST_F(Hostile, AStopRequestEndsAReadThatNeverWaits)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A stop request cannot be taken back: this runs in a process of its own.
    EXPECT_EXIT(
        {
            FakeFtpServer server;
            UseTls(server);
            server.on("USER", [](Session& s, const std::string&) {
                s.pause(200); // the client waits for the reply by now
                RequestSocketStop();
                std::string replies;
                for (int i = 0; i < 10; ++i)
                    replies += "150 Still looking.\r\n";
                s.send(replies + "331 Password required.\r\n");
            });
            ASocket control;
            control.SetOptions(Tls());
            const bool opened = Open(control, server.port());
            std::fprintf(stderr, "opened %d, problem %d, cut by the stop %d, at \"%s\"\n",
                         int(opened), int(outcome.problem), int(SocketWaitCutByStop()),
                         outcome.command.c_str());
            std::fflush(stderr);
            ::_exit(!opened && outcome.problem == FtpProblem::NoReply && SocketWaitCutByStop() &&
                            outcome.command == "USER qamo"
                        ? 0
                        : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// AUTH TLS is answered, then the handshake is not: the text names that step and the server's
// side of it.
TEST_F(Hostile, AHandshakeTheServerStopsAnsweringIsNamed)
{
    FakeFtpServer server;
    server.on("AUTH", [](Session& s, const std::string&) {
        s.reply("234 go");
        s.pause(kShortTimeoutMs + 300);
    });
    ASocket control;
    SetTimeoutMs(control, kShortTimeoutMs);
    control.SetOptions(Tls());
    EXPECT_FALSE(Open(control, server.port()));
    EXPECT_EQ(outcome.problem, FtpProblem::TlsHandshakeStalled);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The server stopped answering during the TLS "
                                                   "handshake after \"AUTH TLS\": it did not end "
                                                   "within 0.4 seconds."});
}

// In passive mode this computer connects: a port it cannot reach is said as such, with the port
// and the system's reason.
TEST_F(Hostile, APassivePortThatCannotBeReachedIsNamedWithTheReason)
{
    const UnansweredPort unanswered;
    ASSERT_NE(unanswered.port(), 0);
    const struct {
        const char* name;
        int port;
        const char* reason;
    } cases[] = {
        {"refused", FreeLoopbackPort(), "Connection refused"},
        {"unanswered", unanswered.port(), "Connection timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server;
        const int port = c.port;
        server.on("EPSV", [port](Session& s, const std::string&) {
            s.reply("229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
        });
        ASocket control;
        SetTimeoutMs(control, kShortTimeoutMs);
        control.SetOptions(FtpOptions{true, false, ""});
        ASSERT_TRUE(Open(control, server.port()));
        boxes.boxes.clear();
        EXPECT_FALSE(SendImage(control, jpeg_));
        EXPECT_EQ(outcome.problem, FtpProblem::DataPortUnreachable);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, "Socket Error");
        EXPECT_EQ(boxes.boxes[0].text,
                  "This computer could not connect to port " + std::to_string(port) +
                      ", which the server named in its answer to \"EPSV\": " + c.reason + ".");
        EXPECT_TRUE(control.IsOpen()) << "the next picture may try again";
    }
}

// With a certificate trusted for the server by its fingerprint, another one is not "a new
// certificate": it differs from the trusted one, and that may mean interception.
TEST_F(Hostile, ACertificateOtherThanTheTrustedOneIsSaidToDiffer)
{
    const std::string another = NormalizeFingerprint(std::string(64, 'a'));
    const struct {
        const char* name;
        std::string trusted;
        const char* start;
    } cases[] = {
        {"none trusted", "",
         "The server's certificate was not accepted: the certificate is self-signed"},
        {"another trusted", another,
         "The server's certificate differs from the one trusted for this server, which may mean "
         "that the connection is intercepted: the certificate is self-signed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server;
        UseTls(server);
        ASocket control;
        control.SetOptions(FtpOptions{false, true, c.trusted});
        boxes.boxes.clear();
        EXPECT_FALSE(Open(control, server.port()));
        EXPECT_EQ(outcome.problem, FtpProblem::CertificateRejected);
        EXPECT_EQ(outcome.differsFromTrusted, !c.trusted.empty());
        EXPECT_EQ(outcome.fingerprint, certificates_.selfSignedFingerprint);
        ASSERT_EQ(BoxTexts().size(), 1u);
        EXPECT_EQ(BoxTexts()[0].rfind(c.start, 0), 0u) << BoxTexts()[0];
        EXPECT_EQ(server.commands(), std::vector<std::string>{"AUTH TLS"});
    }
}
