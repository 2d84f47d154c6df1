// qamo-broadcast --check against a working server and broken ones: every step is printed, a
// failure names its likely cause, and the final name is never touched.
#include "broadcast/connection_check.h"
#include "ftp/tls_stream.h"
#include "tests/support/fake_ftp_server.h"
#include "tests/support/ftp_servers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

#include <cstdio>
#include <gtest/gtest.h>

using Session = FakeFtpServer::Session;

namespace
{
// The check's printout and its result.
struct Printed {
    bool ok = false;
    std::string text;
};

Printed check(ASocket& control, ConnectionCheck values)
{
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = ::open_memstream(&buffer, &size);
    Printed printed;
    printed.ok = RunConnectionCheck(control, values, out);
    std::fclose(out);
    printed.text.assign(buffer, size);
    std::free(buffer);
    return printed;
}

bool holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
} // namespace

TEST(ConnectionCheck, AWorkingServerPassesEveryStepAndKeepsTheFinalName)
{
    PyftpdlibServer server;
    ASSERT_TRUE(server.start()) << server.error();
    WriteFile(server.rootDir() + "/cam.jpg", "the live picture");
    ASocket control;
    const Printed printed = check(control, {"127.0.0.1", server.port(), server.user(),
                                            server.password(), "cam.jpg", 'S', 'I'});
    EXPECT_TRUE(printed.ok) << printed.text;
    for (const char* step : {"connect to 127.0.0.1", "log in as qamo", "store a test file",
                             "rename it to", "delete it", "Everything worked."})
        EXPECT_TRUE(holds(printed.text, step)) << step << " in\n" << printed.text;
    EXPECT_FALSE(holds(printed.text, "FAILED"));
    EXPECT_EQ(ReadFile(server.rootDir() + "/cam.jpg"), "the live picture");
    for (const std::string& command : server.commands())
        EXPECT_FALSE(holds(command, "cam.")) << command;
    // Nothing of the check is left behind.
    std::string stored, renamed;
    CheckFileNames("cam.jpg", stored, renamed);
    EXPECT_FALSE(FileExists(server.rootDir() + "/" + stored));
    EXPECT_FALSE(FileExists(server.rootDir() + "/" + renamed));
}

TEST(ConnectionCheck, ABrokenStepNamesItsLikelyCause)
{
    const struct {
        const char* name;
        const char* verb;
        FakeFtpServer::Handler handler;
        const char* failedStep;
        const char* cause;
    } cases[] = {
        // What vsftpd answers when it cannot reach the address PORT named.
        {"the server cannot connect back", "STOR",
         [](Session& s, const std::string&) { s.reply("425 Failed to establish connection."); },
         "store a test file", "try passive mode (--passive)"},
        {"the rename is refused", "RNTO",
         [](Session& s, const std::string&) { s.reply("553 Permission denied."); }, "rename it to",
         "the rename was refused: check the folder's permissions"},
        {"the login is refused", "PASS",
         [](Session& s, const std::string&) { s.reply("530 Login incorrect."); }, "log in as",
         "the login was refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server;
        server.on(c.verb, c.handler);
        ASocket control;
        const Printed printed =
            check(control, {"127.0.0.1", server.port(), "qamo", "pw", "pics/cam.jpg", 'S', 'I'});
        EXPECT_FALSE(printed.ok);
        EXPECT_TRUE(holds(printed.text, std::string(c.failedStep)))
            << printed.text; // the step is printed with its result
        EXPECT_TRUE(holds(printed.text, "FAILED")) << printed.text;
        EXPECT_TRUE(holds(printed.text, c.cause)) << printed.text;
        for (const std::string& command : server.commands())
            EXPECT_FALSE(holds(command, "cam.")) << command;
    }
}

// A certificate other than the one trusted for the server is said to differ, and the check
// advises trusting it only as a replacement of the trusted one, saying so.
TEST(ConnectionCheck, ACertificateOtherThanTheTrustedOneIsSaidToDiffer)
{
    TempDir dir;
    const TestCertificates certificates = MakeTestCertificates(dir.path());
    ASSERT_TRUE(certificates.error.empty()) << certificates.error;
    FakeFtpServer server;
    server.useTls(certificates.selfSigned, certificates.selfSignedKey);
    for (const bool trusted : {false, true}) {
        SCOPED_TRACE(trusted ? "another certificate trusted" : "none trusted");
        ASocket control;
        control.SetOptions(
            FtpOptions{false, true, trusted ? NormalizeFingerprint(std::string(64, 'a')) : ""});
        const Printed printed =
            check(control, {"127.0.0.1", server.port(), "qamo", "pw", "cam.jpg", 'S', 'I'});
        EXPECT_FALSE(printed.ok);
        EXPECT_TRUE(holds(printed.text, "--tls-fingerprint " + certificates.selfSignedFingerprint))
            << printed.text;
        EXPECT_EQ(holds(printed.text, "differs from the one trusted for this server"), trusted)
            << printed.text;
        EXPECT_EQ(holds(printed.text, "replace the trusted fingerprint"), trusted) << printed.text;
    }
}

TEST(ConnectionCheck, ItsNamesSitBesideTheFinalNameAndAreNeverIt)
{
    std::string stored, renamed;
    CheckFileNames("pics/cam.jpg", stored, renamed);
    EXPECT_EQ(renamed.rfind("pics/qamo-check-", 0), 0u) << renamed;
    EXPECT_EQ(stored, ASocket::GetTempName(renamed));
    // A final name that happens to be the check's own.
    const std::string taken = renamed;
    CheckFileNames(taken, stored, renamed);
    EXPECT_NE(renamed, taken);
    EXPECT_NE(stored, ASocket::GetTempName(taken));
}

// A server behind NAT names its private address in PASV: the check works through the server's
// own address and says what it saw.
TEST(ConnectionCheck, APasvReplyNamingAPrivateAddressIsNoted)
{
    FakeFtpServer server;
    server.on("EPSV", [](Session& s, const std::string&) { s.reply("502 No."); });
    server.on("PASV", [](Session& s, const std::string&) {
        const int port = s.listenPassive();
        s.reply("227 Entering Passive Mode (10,1,2,3," + std::to_string(port / 256) + "," +
                std::to_string(port % 256) + ")");
    });
    ASocket control;
    control.SetOptions(FtpOptions{true, false, ""});
    const Printed printed =
        check(control, {"127.0.0.1", server.port(), "qamo", "pw", "cam.jpg", 'S', 'I'});
    EXPECT_TRUE(printed.ok) << printed.text;
    EXPECT_TRUE(holds(printed.text, "passive mode")) << printed.text;
    EXPECT_TRUE(holds(printed.text, "PASV reply named 10.1.2.3")) << printed.text;
}
