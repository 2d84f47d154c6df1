// qamo-broadcast --check against a working server and broken ones: every step is printed, a
// failure names its likely cause, and the final name is never touched.
#include "broadcast/connection_check.h"

#include "app/ftp_destination.h"
#include "ftp/tls_stream.h"
#include "tests/support/fake_ftp_server.h"
#include "tests/support/ftp_servers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <memory>

using Session = FakeFtpServer::Session;

namespace
{
// The check's printout and its result.
struct Printed {
    bool ok = false;
    std::string text;
};

Printed check(ASocket& control, const ServerLogin& login)
{
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = ::open_memstream(&buffer, &size);
    Printed printed;
    printed.ok = RunConnectionCheck(control, {login, 'S', 'I'}, out);
    std::fclose(out);
    printed.text.assign(buffer, size);
    std::free(buffer);
    return printed;
}

bool holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// As some servers do (and Windows' own): RNTO onto a name that exists is refused.
void RefuseRenamesOntoAnExistingName(FakeFtpServer& server)
{
    server.on("RNTO", [&server](Session& s, const std::string& name) {
        if (server.files().count(name))
            s.reply("553 Requested action not taken: file exists.");
        else
            s.standard("RNTO", name);
    });
}

} // namespace

TEST(ConnectionCheck, AWorkingServerPassesEveryStepAndKeepsTheFinalName)
{
    for (const bool vsftpd : {false, true}) {
        SCOPED_TRACE(vsftpd ? "vsftpd" : "pyftpdlib");
        if (vsftpd && !VsftpdServer::cannotRunHere().empty())
            continue;
        std::unique_ptr<FtpServer> server;
        if (vsftpd)
            server = std::make_unique<VsftpdServer>();
        else
            server = std::make_unique<PyftpdlibServer>();
        ASSERT_TRUE(server->start()) << server->error();
        WriteFile(server->rootDir() + "/cam.jpg", "the live picture");
        ASocket control;
        const Printed printed = check(control, {"127.0.0.1", server->port(), server->user(),
                                                server->password(), "cam.jpg", true});
        EXPECT_TRUE(printed.ok) << printed.text;
        for (const char* step :
             {"connect to 127.0.0.1", "log in as qamo", "store a test file", "rename it to",
              "store another test file", "rename it over", "delete it", "Everything worked.\n"})
            EXPECT_TRUE(holds(printed.text, step)) << step << " in\n" << printed.text;
        EXPECT_FALSE(holds(printed.text, "FAILED"));
        EXPECT_FALSE(holds(printed.text, "Note")) << printed.text;
        EXPECT_EQ(ReadFile(server->rootDir() + "/cam.jpg"), "the live picture");
        const std::vector<std::string> commands = server->commands();
        for (const std::string& command : commands)
            EXPECT_FALSE(holds(command, "cam.")) << command;
        // The second file was renamed onto the first, not deleted first.
        std::string stored, renamed;
        CheckFileNames("cam.jpg", stored, renamed);
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "RNTO " + renamed), 2);
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "DELE " + renamed), 1);
        // Nothing of the check is left behind.
        EXPECT_FALSE(FileExists(server->rootDir() + "/" + stored));
        EXPECT_FALSE(FileExists(server->rootDir() + "/" + renamed));
    }
}

TEST(ConnectionCheck, AServerThatWillNotReplaceAFileOnRenameIsFoundOut)
{
    FakeFtpServer server;
    server.putFile("cam.jpg", "the live picture");
    RefuseRenamesOntoAnExistingName(server);
    ASocket control;
    const Printed printed =
        check(control, {"127.0.0.1", server.port(), "qamo", std::string("pw"), "cam.jpg", true});
    EXPECT_TRUE(printed.ok) << "the pictures still go up" << printed.text;
    EXPECT_TRUE(holds(printed.text, "this server will not replace a file on rename"))
        << printed.text;
    EXPECT_TRUE(holds(printed.text, "the final name is missing for a moment")) << printed.text;
    EXPECT_FALSE(holds(printed.text, "Everything worked.")) << printed.text;
    const std::map<std::string, std::string> left = {{"cam.jpg", "the live picture"}};
    EXPECT_EQ(server.files(), left) << "the check cleaned up after itself";
}

// Refused the rename over the first file and its deletion, the second file waits under the
// spare name: the check takes it away, and says what it could not.
TEST(ConnectionCheck, AFailedRenameLeavesNoSpareBehind)
{
    FakeFtpServer server;
    std::string stored, renamed;
    CheckFileNames("cam.jpg", stored, renamed);
    RefuseRenamesOntoAnExistingName(server);
    server.on("DELE", [&renamed](Session& s, const std::string& name) {
        if (name == renamed)
            s.reply("550 Permission denied.");
        else
            s.standard("DELE", name);
    });
    ASocket control;
    const Printed printed =
        check(control, {"127.0.0.1", server.port(), "qamo", std::string("pw"), "cam.jpg", true});
    EXPECT_FALSE(printed.ok) << printed.text;
    EXPECT_TRUE(holds(printed.text, "The test file " + renamed + " may be left behind"))
        << printed.text;
    EXPECT_EQ(server.files().count(ASocket::GetSpareName(renamed)), 0u) << printed.text;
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
         [](Session& s, const std::string&) {
             s.reply("425 Failed to establish connection \x9b[2J\xc2\x9b \xe2\x80\xaegpj.exe");
         },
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
        const Printed printed = check(
            control, {"127.0.0.1", server.port(), "qamo", std::string("pw"), "pics/cam.jpg", true});
        EXPECT_FALSE(printed.ok);
        EXPECT_TRUE(holds(printed.text, std::string(c.failedStep)))
            << printed.text; // the step is printed with its result
        EXPECT_TRUE(holds(printed.text, "FAILED")) << printed.text;
        EXPECT_TRUE(holds(printed.text, c.cause)) << printed.text;
        for (const std::string& command : server.commands())
            EXPECT_FALSE(holds(command, "cam.")) << command;
        // What the server said is printed as text that a terminal cannot act on.
        EXPECT_FALSE(holds(printed.text, "\x9b") || holds(printed.text, "\xe2\x80\xae"))
            << printed.text;
    }

    // An SSH server on the port: told nothing, and named.
    FakeFtpServer ssh;
    ssh.onGreeting([](Session& s) { s.reply("SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3"); });
    ASocket control;
    const Printed printed =
        check(control, {"127.0.0.1", ssh.port(), "qamo", std::string("pw"), "cam.jpg", true});
    EXPECT_FALSE(printed.ok);
    EXPECT_TRUE(holds(printed.text, "an SSH server answers on this port, not an FTP server: use "
                                    "--protocol sftp."))
        << printed.text;
    EXPECT_TRUE(ssh.commands().empty());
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
        const Printed printed = check(
            control, {"127.0.0.1", server.port(), "qamo", std::string("pw"), "cam.jpg", true});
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
        check(control, {"127.0.0.1", server.port(), "qamo", std::string("pw"), "cam.jpg", true});
    EXPECT_TRUE(printed.ok) << printed.text;
    EXPECT_TRUE(holds(printed.text, "passive mode")) << printed.text;
    EXPECT_TRUE(holds(printed.text, "PASV reply named 10.1.2.3")) << printed.text;
}

// With --archive the check stores one copy under the archive's name, its folders made, and
// removes it; a folder that cannot be made is said with its cause.
TEST(ConnectionCheck, WithAnArchiveOneCopyIsStoredAndRemoved)
{
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "a file where the folder goes" : "a working server");
        PyftpdlibServer server;
        ASSERT_TRUE(server.start()) << server.error();
        if (blocked)
            WriteFile(server.rootDir() + "/archive", "the user's");
        std::string why;
        const auto rules = ArchiveRulesFrom("archive/%Y/%m/%d/check-%H%M%S.jpg", "", "", why);
        ASSERT_TRUE(rules) << why;
        Archive archive;
        archive.setRules(*rules);
        UploadSession session(std::make_unique<FtpDestination>(nullptr));
        char* buffer = nullptr;
        size_t size = 0;
        std::FILE* out = ::open_memstream(&buffer, &size);
        const bool ok = RunArchiveCheck(session, archive,
                                        {"127.0.0.1", server.port(), server.user(),
                                         server.password(), "cam.jpg", true},
                                        out);
        std::fclose(out);
        const std::string text(buffer, size);
        std::free(buffer);
        EXPECT_EQ(ok, !blocked) << text;
        EXPECT_TRUE(holds(text, "store an archive copy as archive/")) << text;
        if (blocked) {
            EXPECT_TRUE(holds(text, "FAILED")) << text;
            EXPECT_TRUE(holds(text, "Likely cause: the server refused the copy")) << text;
            EXPECT_EQ(ReadFile(server.rootDir() + "/archive"), "the user's");
            continue;
        }
        EXPECT_TRUE(holds(text, "remove it")) << text;
        EXPECT_FALSE(holds(text, "FAILED")) << text;
        // The folders stay for the run's copies; the copy itself is gone.
        size_t files = 0;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(server.rootDir() + "/archive"))
            files += entry.is_regular_file();
        EXPECT_EQ(files, 0u);
        EXPECT_FALSE(session.connected() && session.destination().isOpen());
    }
}
