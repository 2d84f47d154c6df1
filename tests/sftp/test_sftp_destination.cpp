// SftpDestination against a real OpenSSH server: the host key checked before the login, key
// logins, the picture stored whole and renamed over the final name, a dropped session logged in
// again, and waits that a stop request ends.
#include "app/outcome_texts.h"
#include "app/sftp_destination.h"
#include "app/upload_session.h"
#include "broadcast/connection_check.h"
#include "ftp/socket_wait.h"
#include "tests/app/archive_on_server.h"
#include "tests/ftp/ftp_test_support.h"
#include "tests/support/asyncssh_server.h"
#include "tests/support/fake_ftp_server.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/sshd_server.h"
#include "tests/support/unprivileged_user.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;

// A test against one of the SSH servers, trusted through a known_hosts file of its own.
template <class Param>
class SftpTest : public ::testing::TestWithParam<Param>
{
  protected:
    void startServer(std::unique_ptr<SshTestServer> made)
    {
        server = std::move(made);
        ASSERT_TRUE(server->start()) << server->error();
        finalName = server->rootDir() + "/cam.jpg";
    }

    // Options that trust the server through a known_hosts file of the test's own.
    SftpOptions trusting(const std::string& key) const
    {
        SftpOptions options;
        options.knownHostsFile = server->writeKnownHosts();
        options.identityFile = key;
        return options;
    }

    DestinationOutcome open(SftpDestination& destination, const SftpOptions& options)
    {
        destination.session().SetOptions(options);
        return destination.open(login(), progress);
    }

    ServerLogin login() const
    {
        return ServerLogin{"127.0.0.1", server->port(), server->user(), {}, finalName, true};
    }

    std::unique_ptr<SshTestServer> server;
    std::string finalName;
    DestinationProgress progress;
};

// OpenSSH's sshd, as the user the test runs as or as one who is not root.
class Sftp : public SftpTest<bool>
{
  protected:
    void SetUp() override
    {
        const std::string why = SshdServer::cannotRunHere();
        if (!why.empty())
            GTEST_SKIP() << why;
        startServer(std::make_unique<SshdServer>(GetParam()));
    }
};

std::string ServerWords(const DestinationOutcome& outcome)
{
    return OutcomeText(outcome);
}

// Opens `destination` to 127.0.0.1:`port` as qamo, every wait bounded by `boundMs`; `took` is
// how long the opening took.
DestinationOutcome OpenWithin(SftpDestination& destination, int port, const std::string& password,
                              int boundMs, SocketClock::duration& took)
{
    destination.session().SetWaits(SocketWaits{boundMs, 0, {}});
    DestinationProgress progress;
    const auto start = SocketClock::now();
    const DestinationOutcome opened =
        destination.open({"127.0.0.1", port, "qamo", {password}, "cam.jpg", true}, progress);
    took = SocketClock::now() - start;
    return opened;
}

// What the connection check printed; `worked` is what it returned.
std::string CheckSays(SftpSession& session, const ServerLogin& login, bool& worked)
{
    std::FILE* out = std::tmpfile();
    if (!out)
        return "no temporary file";
    worked = RunSftpConnectionCheck(session, login, out);
    std::rewind(out);
    std::string said;
    for (int c; (c = std::fgetc(out)) != EOF;)
        said += char(c);
    std::fclose(out);
    return said;
}
} // namespace

// Two pictures in a row: each decodes whole under the final name, which the second replaced in
// one step (posix-rename), and no temporary name is left.
TEST_P(Sftp, PublishStoresThePictureWholeAndReplacesTheFinalName)
{
    SftpDestination destination;
    const DestinationOutcome opened = open(destination, trusting(server->clientKey()));
    ASSERT_TRUE(opened.ok()) << ServerWords(opened);
    EXPECT_TRUE(destination.session().RenamesOver());
    EXPECT_EQ(destination.serverName(), "127.0.0.1");
    // The last is written in several requests.
    const unsigned sizes[][2] = {{64, 48}, {320, 240}, {800, 600}};
    for (unsigned i = 0; i < 3; ++i) {
        const std::vector<BYTE> jpeg = MakeSampleJpeg(sizes[i][0], sizes[i][1], i + 1);
        const DestinationOutcome sent = destination.publish(jpeg);
        ASSERT_TRUE(sent.ok()) << ServerWords(sent);
        EXPECT_FALSE(sent.sizeUnchecked());
        const std::string stored = ReadFile(finalName);
        EXPECT_EQ(stored, AsString(jpeg));
        EXPECT_TRUE(DecodesAsJpeg(stored, sizes[i][0], sizes[i][1]));
        EXPECT_FALSE(FileExists(finalName + ".tmp"));
    }
    EXPECT_TRUE(destination.isOpen());
}

// A file of more writes than are kept in flight at once (64 of 64 KiB) is stored whole.
TEST_P(Sftp, ALargeFileIsStoredWhole)
{
    SftpDestination destination;
    ASSERT_TRUE(open(destination, trusting(server->clientKey())).ok());
    std::vector<BYTE> bytes(5 * 1024 * 1024 + 123);
    unsigned state = 7;
    for (BYTE& b : bytes)
        b = BYTE((state = state * 1103515245u + 12345u) >> 24);
    const DestinationOutcome sent = destination.publish(bytes);
    ASSERT_TRUE(sent.ok()) << ServerWords(sent);
    EXPECT_TRUE(ReadFile(finalName) == AsString(bytes));
}

// A folder the login may not write in: the server's refusal of the open is said with its words,
// nothing is stored, and the session stays open for the next picture.
TEST_P(Sftp, ARefusedStoreIsSaidAndTheSessionStays)
{
    if (::geteuid() == 0 && !GetParam())
        GTEST_SKIP() << "a server that runs as root may write in any folder";
    const std::string locked = server->rootDir() + "/locked";
    ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
    ASSERT_TRUE(GiveToUnprivilegedUser(locked));
    finalName = locked + "/cam.jpg";
    SftpDestination destination;
    ASSERT_TRUE(open(destination, trusting(server->clientKey())).ok());
    for (int i = 0; i < 2; ++i) {
        const DestinationOutcome sent = destination.publish(MakeSampleJpeg(32, 32, 1));
        ASSERT_NE(sent.sftp(), nullptr);
        EXPECT_EQ(sent.sftp()->problem, SftpProblem::RequestRefused) << ServerWords(sent);
        EXPECT_TRUE(sent.refused());
        EXPECT_EQ(ServerWords(sent), "The server refused open \"" + finalName +
                                         ".tmp\":\nSFTP server: Permission denied");
        EXPECT_TRUE(destination.isOpen());
    }
    EXPECT_TRUE(std::filesystem::is_empty(locked));
}

// How the server's key is judged: known, pinned rightly, pinned wrongly, unknown, or changed
// from the one known_hosts holds. Nothing of the login reaches a server that is not trusted.
TEST_P(Sftp, TheHostKeyIsCheckedBeforeTheLogin)
{
    enum class Known { File, Hashed, Empty, Other };
    struct Case {
        const char* name;
        Known known;
        bool pinRight, pinWrong;
        SftpProblem problem;
        const char* text;
    } cases[] = {
        {"known", Known::File, false, false, SftpProblem::None, ""},
        {"known, hashed", Known::Hashed, false, false, SftpProblem::None, ""},
        {"pinned", Known::Empty, true, false, SftpProblem::None, ""},
        {"pinned wrongly", Known::File, false, true, SftpProblem::HostKeyChanged,
         "The server's host key differs from the fingerprint trusted for this server"},
        {"unknown", Known::Empty, false, false, SftpProblem::HostKeyUnknown,
         "The server's host key is not known"},
        {"changed", Known::Other, false, false, SftpProblem::HostKeyChanged,
         "WARNING: the server's host key has changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SftpOptions options = trusting(server->clientKey());
        TempDir files;
        if (c.known == Known::Hashed) {
            options.knownHostsFile = files.file("known_hosts");
            WriteFile(options.knownHostsFile, ReadFile(server->writeKnownHosts()));
            ASSERT_EQ(std::system(("ssh-keygen -q -H -f " + options.knownHostsFile +
                                   " >/dev/null 2>&1")
                                      .c_str()),
                      0);
            ASSERT_EQ(ReadFile(options.knownHostsFile).find("127.0.0.1"), std::string::npos);
        } else if (c.known != Known::File) {
            options.knownHostsFile = files.file("known_hosts");
            WriteFile(options.knownHostsFile,
                      c.known == Known::Empty
                          ? std::string()
                          : "[127.0.0.1]:" + std::to_string(server->port()) + " " +
                                ReadFile(server->strangerKey() + ".pub"));
        }
        if (c.pinRight)
            options.pinnedFingerprint = server->fingerprint();
        if (c.pinWrong)
            options.pinnedFingerprint = "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU";
        SftpDestination destination;
        const DestinationOutcome opened = open(destination, options);
        ASSERT_NE(opened.sftp(), nullptr);
        EXPECT_EQ(opened.sftp()->problem, c.problem) << ServerWords(opened);
        if (c.problem == SftpProblem::None) {
            EXPECT_TRUE(destination.isOpen());
            continue;
        }
        EXPECT_TRUE(opened.refused());
        EXPECT_FALSE(destination.isOpen());
        EXPECT_EQ(opened.sftp()->fingerprint, server->fingerprint());
        const std::string text = OpenFailureText(opened);
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        EXPECT_NE(text.find("SHA-256 fingerprint: " + server->fingerprint()), std::string::npos)
            << text;
        EXPECT_NE(text.find("Nothing of the login was sent to the server."), std::string::npos) << text;
        EXPECT_STREQ(OutcomeCaption(opened), kSftpErrorCaption);
    }
    // Only the trusted openings logged in.
    const std::string log = ReadFile(server->rootDir() + "/../stderr");
    size_t accepted = 0;
    for (size_t at = 0; (at = log.find("Accepted publickey", at)) != std::string::npos; ++at)
        ++accepted;
    EXPECT_EQ(accepted, 3u) << log;
    EXPECT_EQ(log.find("Failed"), std::string::npos) << log;
}

// A key the server does not know is refused, and the text names what the server accepts.
TEST_P(Sftp, AKeyTheServerDoesNotKnowIsRefusedNamingTheMethods)
{
    SftpDestination destination;
    const DestinationOutcome opened = open(destination, trusting(server->strangerKey()));
    ASSERT_NE(opened.sftp(), nullptr);
    EXPECT_EQ(opened.sftp()->problem, SftpProblem::LoginRefused) << ServerWords(opened);
    EXPECT_TRUE(opened.refused());
    EXPECT_EQ(opened.step(), DestinationStep::Login);
    EXPECT_EQ(OpenFailureText(opened),
              "The server refused the login. The server accepts only publickey.");
    EXPECT_FALSE(destination.isOpen());
}

// A key protected by a passphrase logs in with the login's password as the passphrase; a wrong
// one is said before anything of the login is sent.
TEST_P(Sftp, AProtectedKeyTakesItsPassphraseFromThePassword)
{
    for (const bool right : {true, false}) {
        SCOPED_TRACE(right ? "right passphrase" : "wrong passphrase");
        SftpDestination destination;
        destination.session().SetOptions(trusting(server->protectedKey()));
        ServerLogin withPhrase = login();
        withPhrase.password = std::string(right ? SshdServer::kKeyPassphrase : "not the phrase");
        const DestinationOutcome opened = destination.open(withPhrase, progress);
        ASSERT_NE(opened.sftp(), nullptr);
        if (right) {
            EXPECT_TRUE(opened.ok()) << ServerWords(opened);
            continue;
        }
        EXPECT_EQ(opened.sftp()->problem, SftpProblem::KeyUnreadable);
        EXPECT_TRUE(opened.refused());
        EXPECT_EQ(OpenFailureText(opened), "The key file \"" + server->protectedKey() +
                                               "\" cannot be used: it is no private key, or "
                                               "the passphrase is wrong.");
        for (const std::string& text : {OpenFailureText(opened), ServerWords(opened)})
            EXPECT_EQ(text.find("not the phrase"), std::string::npos);
    }
}

// Without a key file, the keys of a running ssh-agent log in.
TEST_P(Sftp, TheAgentsKeyLogsIn)
{
    TempDir agentDir;
    const std::string socket = agentDir.file("agent");
    const std::string pidFile = agentDir.file("agent.pid");
    // The agent runs in the background and says its PID, by which it is stopped.
    ASSERT_EQ(std::system(("ssh-agent -a " + socket + " -s > " + pidFile).c_str()), 0);
    const std::string said = ReadFile(pidFile);
    const size_t at = said.find("SSH_AGENT_PID=");
    ASSERT_NE(at, std::string::npos) << said;
    const pid_t agent = pid_t(std::atoi(said.c_str() + at + 14));
    ASSERT_GT(agent, 0);
    struct StopAgent {
        pid_t pid;
        ~StopAgent() { ::kill(pid, SIGTERM); }
    } stopAgent{agent};
    ASSERT_EQ(std::system(("SSH_AUTH_SOCK=" + socket + " ssh-add -q " + server->clientKey() +
                           " 2>/dev/null")
                              .c_str()),
              0);
    ::setenv("SSH_AUTH_SOCK", socket.c_str(), 1);
    SftpDestination destination;
    const DestinationOutcome opened = open(destination, trusting(""));
    ::unsetenv("SSH_AUTH_SOCK");
    EXPECT_TRUE(opened.ok()) << ServerWords(opened);
    EXPECT_TRUE(destination.publish(MakeSampleJpeg(32, 32, 1)).ok());
}

// A server that stops answering in the middle of a publish: the request ends at the session's
// bound, says so, and the session is closed for the runner to log in again.
TEST_P(Sftp, AStalledRequestEndsAtTheSessionsBound)
{
    SftpDestination destination;
    destination.session().SetWaits(SocketWaits{400, 0, {}});
    ASSERT_TRUE(open(destination, trusting(server->clientKey())).ok());
    const std::vector<pid_t> sessions = server->sessions();
    ASSERT_FALSE(sessions.empty());
    for (pid_t session : sessions)
        ::kill(session, SIGSTOP);
    const DestinationOutcome sent = destination.publish(MakeSampleJpeg(32, 32, 1));
    for (pid_t session : sessions)
        ::kill(session, SIGCONT);
    ASSERT_NE(sent.sftp(), nullptr);
    EXPECT_EQ(sent.sftp()->problem, SftpProblem::NoReply) << ServerWords(sent);
    EXPECT_FALSE(sent.refused());
    EXPECT_EQ(ServerWords(sent), "The server did not answer within 0.4 seconds (open \"" +
                                     finalName + ".tmp\").");
    EXPECT_FALSE(destination.isOpen());
    EXPECT_TRUE(destination.droppedByPeer() || !destination.isOpen());
}

// The connection check goes the whole road with files of its own and leaves the final name
// alone; an unknown host key stops it before the login, with the fingerprint to pin.
TEST_P(Sftp, TheConnectionCheckGoesTheWholeRoad)
{
    WriteFile(finalName, "the picture");
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known ? "known" : "unknown");
        SftpSession session;
        SftpOptions options = trusting(server->clientKey());
        TempDir files;
        if (!known) {
            options.knownHostsFile = files.file("known_hosts");
            WriteFile(options.knownHostsFile, "");
        }
        session.SetOptions(options);
        bool worked = false;
        const std::string said = CheckSays(session, login(), worked);
        EXPECT_EQ(worked, known) << said;
        EXPECT_FALSE(session.IsOpen());
        EXPECT_EQ(ReadFile(finalName), "the picture");
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(server->rootDir()))
            left.push_back(entry.path().filename());
        EXPECT_EQ(left, std::vector<std::string>{"cam.jpg"});
        if (known) {
            EXPECT_NE(said.find("store another and rename it over"), std::string::npos) << said;
            EXPECT_NE(said.find("Everything worked.\n"), std::string::npos) << said;
            EXPECT_EQ(said.find("FAILED"), std::string::npos) << said;
        } else {
            EXPECT_NE(said.find("check the host key " + server->fingerprint() + " FAILED"),
                      std::string::npos)
                << said;
            EXPECT_NE(said.find("Likely cause: the server's host key is not known here"),
                      std::string::npos)
                << said;
            EXPECT_NE(said.find("--ssh-fingerprint " + server->fingerprint()), std::string::npos)
                << said;
            EXPECT_EQ(said.find("log in as"), std::string::npos) << said;
        }
    }
}

// An idle session tells the server it lives, so that a NAT on the way keeps it.
TEST(SftpKeepalive, AnIdleSessionSendsKeepalives)
{
    const std::string why = SshdServer::cannotRunHere();
    if (!why.empty())
        GTEST_SKIP() << why;
    SshdServer server;
    server.addConfig("LogLevel DEBUG3\n");
    ASSERT_TRUE(server.start()) << server.error();
    SftpDestination destination;
    SftpOptions options;
    options.knownHostsFile = server.writeKnownHosts();
    options.identityFile = server.clientKey();
    options.keepaliveSeconds = 1;
    destination.session().SetOptions(options);
    DestinationProgress progress;
    ASSERT_TRUE(destination
                    .open({"127.0.0.1", server.port(), server.user(), {}, server.rootDir() + "/c.jpg",
                           true},
                          progress)
                    .ok());
    const std::string log = server.rootDir() + "/../stderr";
    const auto seen = [&] {
        return ReadFile(log).find("Received SSH2_MSG_IGNORE") != std::string::npos;
    };
    EXPECT_FALSE(seen());
    // Idle for a few keepalive intervals.
    for (int i = 0; i < 100 && !seen(); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(seen());
    EXPECT_FALSE(destination.droppedByPeer());
    EXPECT_TRUE(destination.publish(MakeSampleJpeg(32, 32, 1)).ok());
}

// A password logs in where the server takes one: sshd checks passwords against the machine's
// accounts, which the fixture may not change, so asyncssh's server, with a password of its own,
// takes the login. A wrong password is refused, naming the methods the server offers.
TEST_P(Sftp, PasswordLogin)
{
    const std::string why = AsyncsshServer::cannotRunHere();
    if (!why.empty())
        GTEST_SKIP() << why;
    AsyncsshServer withPassword(AsyncsshServer::PosixRename::Absent, GetParam());
    ASSERT_TRUE(withPassword.start()) << withPassword.error();
    for (const bool right : {true, false}) {
        SCOPED_TRACE(right ? "right password" : "wrong password");
        SftpDestination destination;
        SftpOptions options;
        options.knownHostsFile = withPassword.writeKnownHosts();
        destination.session().SetOptions(options);
        ServerLogin login{"127.0.0.1", withPassword.port(), withPassword.user(), {},
                          withPassword.rootDir() + "/cam.jpg", true};
        login.password = right ? withPassword.password() : std::string("not the password");
        const DestinationOutcome opened = destination.open(login, progress);
        ASSERT_NE(opened.sftp(), nullptr);
        if (right) {
            EXPECT_TRUE(opened.ok()) << ServerWords(opened);
            EXPECT_TRUE(destination.publish(MakeSampleJpeg(32, 32, 1)).ok());
            continue;
        }
        EXPECT_EQ(opened.sftp()->problem, SftpProblem::LoginRefused) << ServerWords(opened);
        EXPECT_EQ(OpenFailureText(opened),
                  "The server refused the login. The server accepts only publickey, password.");
    }
}

// A reader who polls the final name all through many publishes never finds it missing.
TEST_P(Sftp, TheFinalNameNeverGoesMissing)
{
    SftpDestination destination;
    ASSERT_TRUE(open(destination, trusting(server->clientKey())).ok());
    ASSERT_TRUE(destination.publish(MakeSampleJpeg(32, 32, 1)).ok());
    std::atomic<bool> done{false};
    std::atomic<int> missing{0}, looks{0};
    std::thread reader([&] {
        struct stat st {};
        while (!done) {
            if (::stat(finalName.c_str(), &st) != 0)
                ++missing;
            ++looks;
        }
    });
    constexpr int kPublishes = 200;
    int sent = 0;
    for (int i = 0; i < kPublishes; ++i)
        sent += destination.publish(MakeSampleJpeg(32, 32, i + 2)).ok();
    done = true;
    reader.join();
    EXPECT_EQ(sent, kPublishes);
    EXPECT_EQ(missing, 0) << "of " << looks << " looks";
    EXPECT_TRUE(DecodesAsJpeg(ReadFile(finalName), 32, 32));
}

// The server goes down and comes back: the session notices without waiting that it was dropped,
// and logs in again before the next picture.
TEST_P(Sftp, ADroppedSessionIsLoggedInAgain)
{
    UploadSession session(std::make_unique<SftpDestination>());
    auto& destination = static_cast<SftpDestination&>(session.destination());
    destination.session().SetOptions(trusting(server->clientKey()));
    ASSERT_TRUE(session.open(login(), progress).ok());
    ASSERT_TRUE(session.publish(MakeSampleJpeg(32, 32, 1)).ok());
    server->stop();
    ASSERT_TRUE(server->start()) << server->error();
    // The end of the connection travels on loopback at once; a few looks give it the time.
    bool dropped = false;
    for (int i = 0; i < 100 && !dropped; ++i) {
        dropped = destination.droppedByPeer();
        if (!dropped)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(dropped);
    DestinationOutcome outcome;
    EXPECT_EQ(session.reopenIfDropped(progress, outcome), UploadSession::Reopen::Reopened)
        << ServerWords(outcome);
    const std::vector<BYTE> jpeg = MakeSampleJpeg(48, 32, 2);
    EXPECT_TRUE(session.publish(jpeg).ok());
    EXPECT_EQ(ReadFile(finalName), AsString(jpeg));
}

INSTANTIATE_TEST_SUITE_P(Users, Sftp, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "NotRoot" : "AsRunning"; });

// A server without posix-rename (asyncssh's, whose rename will not replace a name): not offered
// at all, or offered and answered "unsupported".
using PosixRename = AsyncsshServer::PosixRename;
class SftpWithoutPosixRename : public SftpTest<std::tuple<PosixRename, bool>>
{
  protected:
    void SetUp() override
    {
        const std::string why = AsyncsshServer::cannotRunHere();
        if (!why.empty())
            GTEST_SKIP() << why;
        startServer(std::make_unique<AsyncsshServer>(posixRename(), std::get<1>(GetParam())));
    }
    PosixRename posixRename() const { return std::get<0>(GetParam()); }
    size_t asked(const std::string& request) const
    {
        const std::vector<std::string> commands = server->commands();
        return size_t(std::count_if(commands.begin(), commands.end(), [&](const std::string& c) {
            return c.rfind(request + " ", 0) == 0;
        }));
    }
};

// Each picture removes the one before and is renamed in its place: the final name holds the
// newest picture whole, and no temporary name is left. An "unsupported" answer is taken once and
// the session goes without posix-rename from then on.
TEST_P(SftpWithoutPosixRename, PublishRemovesTheFinalNameThenRenames)
{
    WriteFile(finalName, "the picture before");
    SftpDestination destination;
    const DestinationOutcome opened = open(destination, trusting(server->clientKey()));
    ASSERT_TRUE(opened.ok()) << ServerWords(opened);
    EXPECT_EQ(destination.session().RenamesOver(), posixRename() == PosixRename::Refused);
    constexpr unsigned kPictures = 3;
    for (unsigned i = 0; i < kPictures; ++i) {
        const std::vector<BYTE> jpeg = MakeSampleJpeg(64 + 16 * i, 48, i + 1);
        const DestinationOutcome sent = destination.publish(jpeg);
        ASSERT_TRUE(sent.ok()) << ServerWords(sent);
        const std::string stored = ReadFile(finalName);
        EXPECT_EQ(stored, AsString(jpeg));
        EXPECT_TRUE(DecodesAsJpeg(stored, 64 + 16 * i, 48));
        EXPECT_FALSE(FileExists(finalName + ".tmp"));
    }
    EXPECT_FALSE(destination.session().RenamesOver());
    EXPECT_TRUE(destination.isOpen());
    EXPECT_EQ(asked("posix-rename"), posixRename() == PosixRename::Refused ? 1u : 0u);
    EXPECT_EQ(asked("remove"), kPictures);
    EXPECT_EQ(asked("rename"), kPictures);
}

// The connection check passes and says that the final name goes missing at each picture.
TEST_P(SftpWithoutPosixRename, TheConnectionCheckSaysTheServerLacksPosixRename)
{
    SftpSession session;
    session.SetOptions(trusting(server->clientKey()));
    bool worked = false;
    const std::string said = CheckSays(session, login(), worked);
    EXPECT_TRUE(worked) << said;
    EXPECT_NE(said.find("Note: this server offers no posix-rename, so each picture removes the "
                        "one before it first"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("FAILED"), std::string::npos) << said;
    EXPECT_FALSE(session.IsOpen());
}

// A server that answers each write slowly, each within the bound but all of them beyond it: the
// store is not cut, as the bound is for a wait without progress.
TEST_P(SftpWithoutPosixRename, AStoreThatKeepsGoingOutlastsTheBound)
{
    AsyncsshServer slow(posixRename(), std::get<1>(GetParam()));
    slow.writeDelayMs = 40;
    ASSERT_TRUE(slow.start()) << slow.error();
    SftpDestination destination;
    destination.session().SetWaits(SocketWaits{400, 0, {}});
    SftpOptions options;
    options.knownHostsFile = slow.writeKnownHosts();
    options.identityFile = slow.clientKey();
    destination.session().SetOptions(options);
    const std::string name = slow.rootDir() + "/cam.jpg";
    ASSERT_TRUE(destination.open({"127.0.0.1", slow.port(), slow.user(), {}, name, true}, progress)
                    .ok());
    // 32 writes of 64 KiB: more than a second in all.
    const std::vector<BYTE> bytes(2 * 1024 * 1024, BYTE('q'));
    const DestinationOutcome sent = destination.publish(bytes);
    EXPECT_TRUE(sent.ok()) << ServerWords(sent);
    EXPECT_TRUE(ReadFile(name) == AsString(bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, SftpWithoutPosixRename,
    ::testing::Combine(::testing::Values(PosixRename::Absent, PosixRename::Refused),
                       ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == PosixRename::Absent ? "NotOffered"
                                                                          : "Refused") +
               (std::get<1>(info.param) ? "NotRoot" : "AsRunning");
    });

// A stop request ends an opening that stalls, in the connect (a queue that never answers) or in
// the SSH handshake (a server that accepts and says nothing), and the outcome says it waited.
TEST(SftpStop, AStopRequestEndsAStalledOpening)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool handshake : {false, true}) {
        SCOPED_TRACE(handshake ? "handshake" : "connect");
        // A stop request cannot be taken back: each runs in a process of its own.
        EXPECT_EXIT(
            {
                UnansweredPort unanswered;
                int port = unanswered.port();
                const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
                if (handshake) {
                    sockaddr_in address{};
                    address.sin_family = AF_INET;
                    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    socklen_t length = sizeof address;
                    ::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address);
                    ::listen(silent, 4);
                    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
                    port = ntohs(address.sin_port);
                }
                std::thread stopper([] {
                    std::this_thread::sleep_for(300ms);
                    RequestSocketStop();
                });
                SftpDestination destination;
                // Far beyond the stop: only the stop request can end the wait in time.
                constexpr int kBoundMs = 60000;
                SocketClock::duration took{};
                const DestinationOutcome opened =
                    OpenWithin(destination, port, "", kBoundMs, took);
                const bool beforeTheBound = took < std::chrono::milliseconds(kBoundMs);
                stopper.join();
                const SftpOutcome* o = opened.sftp();
                std::fprintf(stderr, "problem %d, cut by the stop %d: %s\n",
                             o ? int(o->problem) : -1, int(SocketWaitCutByStop()),
                             OutcomeText(opened).c_str());
                std::fflush(stderr);
                ::_exit(o && o->problem == SftpProblem::NoReply && SocketWaitCutByStop() &&
                                beforeTheBound && !destination.isOpen()
                            ? 0
                            : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// An FTP server on the port greets with a reply code: said at once as what it is, and sent
// nothing, not even the SSH banner. libssh alone would read past the line until the bound.
TEST(SftpOpening, AnFtpServerOnThePortIsNamedAndToldNothing)
{
    FakeFtpServer ftp;
    SftpDestination destination;
    constexpr int kBoundMs = 20000;
    SocketClock::duration took{};
    const DestinationOutcome opened = OpenWithin(destination, ftp.port(), "pw", kBoundMs, took);
    ASSERT_NE(opened.sftp(), nullptr);
    EXPECT_EQ(opened.sftp()->problem, SftpProblem::NotSsh) << OutcomeText(opened);
    EXPECT_LT(took, std::chrono::milliseconds(kBoundMs / 2));
    EXPECT_NE(OutcomeText(opened).find("The server does not speak SSH: it greeted with\n220 "),
              std::string::npos)
        << OutcomeText(opened);
    EXPECT_NE(OutcomeText(opened).find("That is an FTP server: choose FTP or FTPS."),
              std::string::npos);
    EXPECT_FALSE(destination.isOpen());
    EXPECT_TRUE(ftp.commands().empty()) << ::testing::PrintToString(ftp.commands());

    FakeFtpServer another; // the check's own: a fake server serves one connection at a time
    SftpSession session;
    bool worked = true;
    const std::string said = CheckSays(
        session, {"127.0.0.1", another.port(), "qamo", {"pw"}, "cam.jpg", true}, worked);
    EXPECT_FALSE(worked);
    EXPECT_NE(said.find("an FTP server answers on this port, not an SSH server: use --protocol "
                        "ftp"),
              std::string::npos)
        << said;
}

// The archive over SFTP: dated copies with their folders made, and pruning that removes only
// what the pattern made.
TEST_P(Sftp, ArchiveCopiesAndPruning)
{
    ScopedTimeZone utc("UTC");
    SftpDestination destination;
    const DestinationOutcome opened = open(destination, trusting(server->clientKey()));
    ASSERT_TRUE(opened.ok()) << ServerWords(opened);
    ExpectArchiveAndPruningOn(destination, server->rootDir());
}
