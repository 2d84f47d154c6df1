// The control connection: opening, login, reply reading, command texts and socket error texts,
// against a scripted server and against pyftpdlib and vsftpd.
#include "app/transfer_presenter.h"
#include "ftp/socket_wait.h"
#include "ftp/tcp_connection.h"
#include "tests/ftp/ftp_test_support.h"
#include "tests/support/fake_ftp_server.h"
#include "tests/support/ftp_servers.h"

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <signal.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using Session = FakeFtpServer::Session;

namespace
{
// What the user sees when a server refuses the login itself, as opposed to failing to answer.
const MessageBoxRequest kIncorrectLogin{"Incorrect Login", "Login Error", MB_OK | MB_ICONERROR};

// Compares text, caption and flags together, so that one check covers the whole box.
bool operator==(const MessageBoxRequest& a, const MessageBoxRequest& b)
{
    return a.text == b.text && a.caption == b.caption && a.flags == b.flags;
}

// How often `text` occurs in the writable memory of this process. It is given masked (each byte
// XOR `mask`), so that the search itself holds no copy of it.
int copiesInMemory(const std::string& masked, unsigned char mask)
{
    constexpr unsigned long kLargest = 256ul << 20; // larger ones are the sanitizers' reserves
    std::ifstream maps("/proc/self/maps");
    // Reading through this file makes an unreadable address a failed pread instead of a crash.
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    // This buffer is writable memory of the same process, so a copy read into it may be counted
    // again when its own region is searched. Rely on the result being zero or not, rather than on
    // the exact number.
    std::vector<unsigned char> chunk(1 << 20);
    const size_t n = masked.size();
    int copies = 0;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        unsigned long start = 0, end = 0;
        char dash = 0;
        std::string perms;
        // A line starts like "7f00a000-7f00c000 rw-p": two hexadecimal addresses with a dash
        // between them, then the permissions. `end` is the first address past the region.
        fields >> std::hex >> start >> dash >> end >> perms;
        if (perms.rfind("rw", 0) != 0 || end - start > kLargest)
            continue;
        // Each chunk starts n - 1 bytes before the last one ended, so that no copy is cut.
        for (unsigned long at = start; at < end; at += chunk.size() - (n - 1)) {
            // With n = 40, chunks of 1048576 bytes advance by 1048537 and overlap by 39. The
            // overlap is one byte too short to hold a whole copy, so none is counted twice on its
            // account.
            const ssize_t got = ::pread(mem, chunk.data(),
                                        std::min<unsigned long>(chunk.size(), end - at), off_t(at));
            // Covers a failed read (-1) as well as a rest too short to hold a copy; the search
            // goes on with the next region.
            if (got < ssize_t(n))
                break;
            for (size_t i = 0; i + n <= size_t(got); ++i) {
                size_t j = 0;
                // Unmasks one byte at a time within the comparison, so the plain text is never put
                // together in memory here.
                while (j < n && chunk[i + j] == (static_cast<unsigned char>(masked[j]) ^ mask))
                    ++j;
                copies += j == n;
            }
            if (at + size_t(got) >= end)
                break;
        }
    }
    ::close(mem);
    return copies;
}
} // namespace

// Each test gets a fresh fixture, but the cases looped over within one test share its recorders
// and `outcome`. That is why several loops clear the boxes before each case.
class ControlConnection : public FtpTest
{
};

TEST_F(ControlConnection, PortTextSplitsThePortIntoHighAndLowByte)
{
    // The port goes out as high byte, then low byte: 1050 is 4 * 256 + 26, so it ends in "4,26".
    // Port 256 shows a low byte of zero, port 21 a high byte of zero, and 65535 the largest value
    // of both.
    const struct {
        const char* address;
        int port;
        const char* text;
    } cases[] = {
        {"127.0.0.1", 21, "PORT 127,0,0,1,0,21\r\n"},
        {"127.0.0.1", 256, "PORT 127,0,0,1,1,0\r\n"},
        {"192.168.1.10", 1050, "PORT 192,168,1,10,4,26\r\n"},
        {"10.0.0.5", 65535, "PORT 10,0,0,5,255,255\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ASocket::BuildPortCommand(c.address, c.port), c.text) << c.port;
}

TEST_F(ControlConnection, PortNamesTheControlConnectionsAddressAndTheListeningPort)
{
    FakeFtpServer server;
    ASocket control;
    ASSERT_TRUE(Open(control, server.port()));
    TcpConnection listening;
    ASSERT_TRUE(control.ListenForData(listening, 5));
    std::string address;
    int dataPort = 0;
    int controlPort = 0;
    ASSERT_TRUE(listening.localName(address, dataPort).ok());
    // This call overwrites `address`, so the assertion below is about the control connection's own
    // address, while `dataPort` still belongs to the listening socket. PORT has to combine the
    // two.
    ASSERT_TRUE(control.GetSockName(address, controlPort));
    ASSERT_EQ(address, "127.0.0.1");

    ASSERT_NE(control.SendPort(listening), nullptr);
    const std::vector<std::string> sent = server.commands();
    ASSERT_EQ(sent.size(), 3u);
    // Entries 0 and 1 are USER and PASS from the login. A data port of 40000, for example, would
    // be written as "156,64", since 156 * 256 + 64 = 40000.
    EXPECT_EQ(sent[2], "PORT 127,0,0,1," + std::to_string(dataPort / 256) + "," +
                           std::to_string(dataPort % 256));
}

// The temporary name is the whole final name and ".tmp": beside the final name, never the
// final name itself, and never another final name's in the same folder.
TEST_F(ControlConnection, TheTemporaryNameSitsBesideTheFinalName)
{
    // "cam.jpg" and "cam.big.jpg" are both here because a name cut at the first dot would give
    // them the same temporary file. Folders, spaces, leading dots and a name already ending in
    // ".tmp" must come through unchanged, with ".tmp" added at the end.
    const struct {
        const char* fileName;
        const char* stor;
    } cases[] = {
        {"cam.jpg", "STOR cam.jpg.tmp\r\n"},
        {"cam.big.jpg", "STOR cam.big.jpg.tmp\r\n"},
        {"cam", "STOR cam.tmp\r\n"},
        {"./cam.jpg", "STOR ./cam.jpg.tmp\r\n"},
        {"pics.old/cam.jpg", "STOR pics.old/cam.jpg.tmp\r\n"},
        {"a.d/b/.hidden", "STOR a.d/b/.hidden.tmp\r\n"},
        {"my cam.jpg", "STOR my cam.jpg.tmp\r\n"},
        {"cam.tmp", "STOR cam.tmp.tmp\r\n"},
        {"", "STOR .tmp\r\n"},
    };
    FakeFtpServer server;
    for (const auto& c : cases) {
        ASocket control;
        ASSERT_TRUE(Open(control, server.port(), "qamo", "pw", c.fileName)) << c.fileName;
        // Only builds the command text from the file name given to Open; no upload takes place.
        EXPECT_EQ(control.BuildStorCommand(), c.stor) << c.fileName;
    }
    // GetBaseName, unlike the temporary name, stops at the first dot, so a name starting with a
    // dot has an empty base.
    EXPECT_EQ(ASocket::GetBaseName("live.cam.jpg"), "live");
    EXPECT_EQ(ASocket::GetBaseName(".hidden"), "");
    EXPECT_EQ(ASocket::GetBaseName("noext"), "noext");
}

TEST_F(ControlConnection, LoginShowsItsProgressAndTheServerInTheTitle)
{
    FakeFtpServer server;
    ASocket control;
    ASSERT_TRUE(Open(control, server.port(), "qamo", "cam pass 1"));
    // The statuses are compared as a whole list, so an extra, missing or reordered text fails the
    // test.
    EXPECT_EQ(texts.statuses,
              (std::vector<std::string>{"Connecting to Server", "Trying to connect", "Ready"}));
    EXPECT_EQ(texts.repaints, 1); // "Connecting to Server" is on screen before the connect
    EXPECT_EQ(texts.title(), "Qamo -- Connected to: 127.0.0.1");
    EXPECT_EQ(control.GetServer(), "127.0.0.1");
    // Asked a second time on purpose: reading the server name must not change it.
    EXPECT_EQ(control.GetServer(), "127.0.0.1");
    EXPECT_TRUE(boxes.boxes.empty());
    // The password goes out as typed, spaces included.
    EXPECT_EQ(server.commands(), (std::vector<std::string>{"USER qamo", "PASS cam pass 1"}));
}

// How the greeting and the login replies may come, and what the login makes of them: "Incorrect
// Login" for a refusal, the plain facts for a server that does not answer, closes or is busy.
TEST_F(ControlConnection, LoginTakesWhatFtpAllowsAndRefusesTheRest)
{
    // Five lines starting with "220-" and a last one starting with "220 ". Only the space after
    // the code ends the reply, so the client must not send USER after the first line.
    const std::string longGreeting = [] {
        std::string g;
        for (int i = 0; i < 5; ++i)
            g += "220-Line " + std::to_string(i) + " of a long welcome" + std::string(40, '.') +
                 "\r\n";
        return g + "220 You will be disconnected after 15 minutes of inactivity.\r\n";
    }();
    // Marks the cases in which the server said no. The loop compares `box` with this text to
    // decide whether `outcome` must count as refused.
    const char* const refused = "Incorrect Login";
    const struct {
        const char* name;
        // This function and the two handlers below may be null; the loop then installs nothing,
        // and the fake server behaves in its default way at that point.
        std::function<void(Session&)> greeting;
        FakeFtpServer::Handler user;
        FakeFtpServer::Handler pass;
        const char* box; // null when logged in
        // The exact commands the server must have received, in order. An empty list means the
        // client gave up before telling it the login name.
        std::vector<std::string> sent;
    } cases[] = {
        {"greeting in pieces",
         [](Session& s) {
             // The cuts fall inside the reply code and right after the closing line's "220". At
             // that second cut the client cannot yet tell "220-" from "220 ", so it has to wait
             // for the next piece.
             s.send("22");
             s.pause(60);
             s.send("0-Welcome\r\n220");
             s.pause(60);
             s.send(" ready\r\n");
         },
         nullptr,
         nullptr,
         nullptr,
         {"USER qamo", "PASS pw"}},
        {"long multi-line greeting in one piece",
         [&](Session& s) { s.send(longGreeting); },
         nullptr,
         nullptr,
         nullptr,
         {"USER qamo", "PASS pw"}},
        {"a preliminary reply before the greeting",
         [](Session& s) {
             // A code in the 100s only announces a later reply, so the client must keep reading
             // until the 220 before it sends USER.
             s.reply("120 Ready in a moment.");
             s.reply("220 Ready.");
         },
         nullptr,
         nullptr,
         nullptr,
         {"USER qamo", "PASS pw"}},
        {"USER answered 230 asks no password",
         nullptr,
         [](Session& s, const std::string&) { s.reply("230 Welcome, no password needed."); },
         nullptr,
         nullptr,
         {"USER qamo"}},
        {"PASS answered in two pieces",
         nullptr,
         nullptr,
         [](Session& s, const std::string&) {
             // A code without its line end is no complete reply yet, even when the three digits
             // already say success.
             s.send("230");
             s.pause(60);
             s.send(" ok\r\n");
         },
         nullptr,
         {"USER qamo", "PASS pw"}},
        {"wrong password",
         nullptr,
         nullptr,
         [](Session& s, const std::string&) { s.reply("530 Login incorrect."); },
         refused,
         {"USER qamo", "PASS pw"}},
        {"USER refused",
         nullptr,
         [](Session& s, const std::string&) { s.reply("530 Not allowed."); },
         nullptr,
         refused,
         {"USER qamo"}},
        // Neither is told the login: whatever listens there is no FTP server.
        {"an SSH server's greeting",
         [](Session& s) { s.reply("SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3"); },
         nullptr,
         nullptr,
         "The server does not speak FTP: it greeted with\nSSH-2.0-OpenSSH_9.2p1 "
         "Debian-2+deb12u3\nThat is an SSH server: choose SFTP.",
         {}},
        {"a greeting that is no reply",
         [](Session& s) { s.reply("* OK IMAP4rev1 ready"); },
         nullptr,
         nullptr,
         "The server does not speak FTP: it greeted with\n* OK IMAP4rev1 ready",
         {}},
        {"another greeting code",
         [](Session& s) { s.reply("500 Go away."); },
         nullptr,
         nullptr,
         refused,
         {}},
        {"the three bytes 220 alone",
         [](Session& s) { s.send("220"); },
         nullptr,
         nullptr,
         "The server did not answer within 0.4 seconds.",
         {}},
        {"the three bytes 220, then the connection closes",
         [](Session& s) {
             // Without a line end these bytes are no greeting. Unlike the case before, the close
             // tells the client at once that nothing will follow, so the box speaks of a closed
             // connection and not of a timeout.
             s.send("220");
             s.close();
         },
         nullptr,
         nullptr,
         "The server closed the connection.",
         {}},
        {"no greeting at all",
         [](Session&) {},
         nullptr,
         nullptr,
         "The server did not answer within 0.4 seconds.",
         {}},
        {"a greeting too long to be a reply",
         [](Session& s) { s.flood("x", 1 << 20); },
         nullptr,
         nullptr,
         "The server's answer is too long to be a reply.",
         {}},
        {"421 at the greeting",
         [](Session& s) { s.reply("421 Too many users."); },
         nullptr,
         nullptr,
         "The server is closing the connection:\n421 Too many users.",
         {}},
        {"421 at USER",
         nullptr,
         [](Session& s, const std::string&) { s.reply("421 Shutting down."); },
         nullptr,
         "The server is closing the connection at \"USER qamo\":\n421 Shutting down.",
         {"USER qamo"}},
        {"421 at PASS",
         nullptr,
         nullptr,
         [](Session& s, const std::string&) { s.reply("421 Shutting down."); },
         "The server is closing the connection at \"PASS\":\n421 Shutting down.",
         {"USER qamo", "PASS pw"}},
        {"PASS never answered",
         nullptr,
         nullptr,
         [](Session&, const std::string&) {},
         "The server did not answer \"PASS\" within 0.4 seconds.",
         {"USER qamo", "PASS pw"}},
        {"the connection closed at USER",
         nullptr,
         [](Session& s, const std::string&) { s.close(); },
         nullptr,
         "The server closed the connection instead of answering \"USER qamo\".",
         {"USER qamo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so that handlers and recorded commands do not carry over.
        FakeFtpServer server;
        if (c.greeting)
            server.onGreeting(c.greeting);
        if (c.user)
            server.on("USER", c.user);
        if (c.pass)
            server.on("PASS", c.pass);
        boxes.boxes.clear();
        ASocket control;
        // Keeps the cases with a silent server short, and gives the "0.4 seconds" in their texts.
        // It must stay well above the pauses in the piecewise greeting, which add up to 120 ms.
        SetTimeoutMs(control, kShortTimeoutMs);
        EXPECT_EQ(Open(control, server.port(), "qamo", "pw"), c.box ? FALSE : TRUE);
        EXPECT_EQ(control.IsOpen(), !c.box);
        if (!c.box) {
            EXPECT_TRUE(boxes.boxes.empty());
            EXPECT_EQ(texts.statusText(), "Ready");
        } else {
            // Exactly one box: a failed login is reported once, whatever its cause.
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_TRUE(boxes.boxes[0] ==
                        (MessageBoxRequest{c.box, "Login Error", MB_OK | MB_ICONERROR}))
                << boxes.boxes[0].text;
            // A failed login never gets to "Ready", so the last status is the one set before the
            // connect.
            EXPECT_EQ(texts.statusText(), "Trying to connect");
            EXPECT_EQ(outcome.step, FtpStep::Login);
        }
        // Only an answer that says no is a refusal; a server that is silent, closes or is busy
        // may let the next try in.
        EXPECT_EQ(outcome.refused(), c.box && std::string(c.box) == refused);
        // Checks what went out as well as what was shown. For a greeting that is not FTP this
        // proves that neither name nor password was sent.
        EXPECT_EQ(server.commands(), c.sent);
    }
}

TEST_F(ControlConnection, RealServersLogInAndRefuseAWrongPassword)
{
    PyftpdlibServer pyftpdlib;
    VsftpdServer vsftpd;
    const std::string noVsftpd = VsftpdServer::cannotRunHere();
    // pyftpdlib is always tried; vsftpd joins only where it can run.
    std::vector<FtpServer*> servers{&pyftpdlib};
    if (noVsftpd.empty())
        servers.push_back(&vsftpd);
    for (FtpServer* server : servers) {
        ASSERT_TRUE(server->start()) << server->error();
        boxes.boxes.clear();
        ASocket good;
        EXPECT_TRUE(Open(good, server->port(), server->user(), server->password()));
        EXPECT_TRUE(boxes.boxes.empty());
        ASocket wrong;
        // The right password with one letter added, so the user exists and only the password is
        // wrong.
        EXPECT_FALSE(Open(wrong, server->port(), server->user(), server->password() + "x"));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_TRUE(boxes.boxes[0] == kIncorrectLogin);
        EXPECT_FALSE(wrong.IsOpen());
        // The wrong password contains the right one, so this one search covers the texts of both
        // attempts.
        EXPECT_TRUE(NothingShows(server->password()));
    }
    // Skips only after the pyftpdlib checks have run, so that the report shows that vsftpd was
    // left out.
    if (!noVsftpd.empty())
        GTEST_SKIP() << "pyftpdlib done, vsftpd not tried: " << noVsftpd;
}

// CR or LF in a field would let the rest of it reach the server as commands of its own.
TEST_F(ControlConnection, LineBreaksAndNulInAFieldAreRefusedBeforeConnecting)
{
    FakeFtpServer server;
    for (const char bad : {'\r', '\n', '\0'}) {
        // Adding the character to a std::string keeps a NUL as an ordinary byte with the text
        // after it; a C string would end there, and the case would test nothing.
        const std::string smuggled = std::string("cam") + bad + "DELE index.html";
        for (int field = 0; field < 3; ++field) {
            boxes.boxes.clear();
            texts.statuses.clear();
            ASocket control;
            // The bad text goes into one field at a time: 0 is the login, 1 the password, 2 the
            // file name. The other two stay valid, so the refusal can only come from that field.
            BOOL opened = Open(control, server.port(), field == 0 ? smuggled : "qamo",
                               field == 1 ? smuggled : "pw", field == 2 ? smuggled : "cam.jpg");
            EXPECT_FALSE(opened) << field << " " << int(bad);
            EXPECT_EQ(outcome.step, FtpStep::Check);
            EXPECT_TRUE(outcome.refused()) << "no waiting mends it";
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].caption, kAppTitle);
            EXPECT_NE(boxes.boxes[0].text.find("must not contain line breaks"), std::string::npos);
            // Not even "Connecting to Server" was shown, so the check comes before any progress
            // text.
            EXPECT_TRUE(texts.statuses.empty());
            EXPECT_FALSE(control.IsOpen());
        }
    }
    // Counted over all nine attempts, three characters in three fields: none of them reached the
    // server.
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(ControlConnection, FailedConnectsShowTheirSocketErrorText)
{
    // Has to live until the loop is done, since its queued connections are what keeps the port
    // from answering.
    const UnansweredPort full;
    // Port 0 would mean that the listener could not be set up, and the timeout case would then
    // test something else.
    ASSERT_NE(full.port(), 0);

    const struct {
        const char* server;
        int port;
        const char* text;
    } cases[] = {
        {"127.0.0.1", FreeLoopbackPort(), "The attempt to connect was rejected."},
        // Names that never resolve, and that are refused without asking anyone.
        {"no..such.host", 21, "The server name \"no..such.host\" could not be found."},
        {"camera.invalid", 21, "The server name \"camera.invalid\" could not be found."},
        {"127.0.0.1", full.port(),
         "Attempt to connect timed out without establishing a connection."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        boxes.boxes.clear();
        ASocket control;
        // Bounds the connect that is never answered at 400 ms.
        SetTimeoutMs(control, kShortTimeoutMs);
        // Calls the client directly, because the fixture's Open always uses its own `host`.
        EXPECT_FALSE(
            OpenServerConnection(control, c.server, c.port, "qamo", "pw", "cam.jpg", outcome));
        EXPECT_EQ(outcome.step, FtpStep::Connect);
        // A failed connect is no refusal, not even when the other side rejected it: the server may
        // be back at the next try.
        EXPECT_FALSE(outcome.refused()) << "trying again may help";
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, c.text);
        EXPECT_EQ(boxes.boxes[0].caption, "Socket Error");
        EXPECT_EQ(boxes.boxes[0].flags, unsigned(MB_OK | MB_ICONERROR));
        EXPECT_EQ(texts.title(), "Socket Error");
    }
}

// The password goes to the server with PASS and is then gone from this process: the session
// keeps no copy, and the command's buffer is wiped.
TEST_F(ControlConnection, NoCopyOfThePasswordStaysInMemoryAfterTheLogin)
{
    // The server runs in a child process, so that what it receives is not in this one.
    int portPipe[2], endPipe[2];
    // The first pipe carries the server's port to the parent. The second carries no data: the
    // parent closes its writing end to tell the child that the test is over.
    ASSERT_EQ(::pipe(portPipe), 0);
    ASSERT_EQ(::pipe(endPipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child only serves. It leaves through _exit, so it never runs the rest of this test or
    // the test program's own shutdown.
    if (child == 0) {
        ::close(endPipe[1]);
        FakeFtpServer server;
        const int port = server.port();
        (void)!::write(portPipe[1], &port, sizeof port);
        // Wakes when the last writing end of the pipe is closed, which is why the child closes its
        // own copy first. The 20 s limit ends a child that is never told.
        pollfd end{endPipe[0], POLLIN, 0};
        ::poll(&end, 1, 20000);
        ::_exit(0);
    }
    ::close(endPipe[0]);
    int port = 0;
    // Blocks until the child has written its port, which it does only after its server was
    // constructed, so the login below has something to connect to.
    ASSERT_EQ(::read(portPipe[0], &port, sizeof port), ssize_t(sizeof port));

    // The mask turns every lower-case letter into a character that is none: 'a' (0x61) becomes
    // 0x3b and 'z' (0x7a) becomes 0x20. The masked string can therefore never be found as a copy
    // of the password.
    constexpr unsigned char kMask = 0x5a;
    std::string password, masked;
    // Reserving the full length keeps all letters in one buffer. Without it the string would move
    // as it grows and leave its first letters in freed blocks that the wipe below does not reach.
    password.reserve(40);
    // A random password cannot already be in this process as a literal or as text left by another
    // test.
    std::mt19937 random(std::random_device{}());
    for (int i = 0; i < 40; ++i) {
        password.push_back(char('a' + random() % 26));
        masked.push_back(char(password.back() ^ kMask));
    }
    ASocket control;
    // The result is kept and asserted only after the child has been killed and reaped, so a failed
    // login leaves no process behind.
    const BOOL opened = Open(control, port, "qamo", password);
    // Shows that the search works while a copy is known to exist; without this, the zero at the
    // end would prove nothing.
    EXPECT_GE(copiesInMemory(masked, kMask), 1) << "the search finds the test's own copy";
    ::explicit_bzero(password.data(), password.size());
    ::close(endPipe[1]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(opened);
    // The session is still open here, so a password kept inside it would be found by the search
    // that follows.
    EXPECT_TRUE(control.IsOpen());
    EXPECT_EQ(copiesInMemory(masked, kMask), 0);
}

TEST_F(ControlConnection, WaitHookRunsWhileASocketCallWaits)
{
    int calls = 0;
    FakeFtpServer server;
    // The greeting comes 300 ms late, so the client has to wait at least once during the login.
    server.onGreeting([](Session& s) {
        s.pause(300);
        s.reply("220 Slow but ready.");
    });
    ASocket control;
    SocketWaits waits;
    waits.hook = [&] { ++calls; };
    control.SetWaits(waits);
    EXPECT_TRUE(Open(control, server.port()));
    // How often the hook runs depends on timing, so the test asks only for more than zero.
    EXPECT_GT(calls, 0);
}

// The bounds and the hook of one session are its own: another in the same process, told
// nothing, waits with the default bound and runs no hook, before and after the first gives up.
TEST_F(ControlConnection, EachSessionWaitsWithItsOwnBounds)
{
    // 900 ms, more than twice the short bound of 400 ms. If `patient` took over the bound of
    // `hasty`, both its login and its NOOP would time out.
    constexpr int kSlowMs = kShortTimeoutMs + 500;
    int calls = 0;
    ASocket patient;
    ASocket hasty;
    SocketWaits waits;
    waits.timeoutMs = kShortTimeoutMs;
    waits.hook = [&] { ++calls; };
    // Set before `patient` connects, so a setting shared between sessions would already show in
    // its login.
    hasty.SetWaits(waits);

    FakeFtpServer slow;
    slow.onGreeting([](Session& s) {
        s.pause(kSlowMs);
        s.reply("220 Slow but ready.");
    });
    slow.on("NOOP", [](Session& s, const std::string&) {
        s.pause(kSlowMs);
        s.reply("200 Still here.");
    });
    ASSERT_TRUE(Open(patient, slow.port()));
    // The slow login made `patient` wait, yet the hook of `hasty` did not run.
    EXPECT_EQ(calls, 0);

    FakeFtpServer silent;
    silent.onGreeting([](Session&) {});
    EXPECT_FALSE(Open(hasty, silent.port()));
    EXPECT_EQ(outcome.problem, FtpProblem::NoReply);
    EXPECT_EQ(outcome.waitedMs, kShortTimeoutMs);
    EXPECT_GT(calls, 0);

    // Set back to zero because the wait of `hasty` has just counted; from here on only a wait of
    // `patient` could raise it.
    calls = 0;
    // The second half of the check: `patient` waits 900 ms once more, now after `hasty` has given
    // up.
    const char* reply = patient.SendCommand("NOOP\r\n");
    ASSERT_NE(reply, nullptr) << int(patient.Outcome().problem);
    EXPECT_STREQ(reply, "200 Still here.\r\n");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(patient.Waits().timeoutMs, kDefaultSocketTimeoutMs);
}

// Replies as FTP defines them: gathered from pieces, multi-line replies whole, and what comes
// after a complete reply kept for the next command.
TEST_F(ControlConnection, RepliesAreReadWholeAndInStep)
{
    FakeFtpServer server;
    server.on("MODE", [](Session& s, const std::string&) {
        // One send holds two replies. The first ends at "200 done.", as neither "200-" nor the
        // indented line closes it; "200 Type set." has to be kept back.
        s.send("200-Mode set,\r\n  and this line belongs to it\r\n200 done.\r\n200 Type set.\r\n");
    });
    // Sends nothing, so SendType can succeed only with the reply already received.
    server.on("TYPE", [](Session&, const std::string&) {}); // its reply came with MODE's
    server.on("RNFR", [](Session& s, const std::string&) {
        // The reply is 718 bytes long, more than is kept of it. The rest must still be read off
        // the connection, or it would be taken for the answer to RNTO.
        s.send("350-" + std::string(700, 'x') + "\r\n350 Ready.\r\n");
    });
    server.on("RNTO", [](Session& s, const std::string&) {
        s.send("2");
        s.pause(50);
        s.send("50 Renamed");
        s.pause(50);
        s.send(".\r\n");
    });
    ASocket control;
    ASSERT_TRUE(Open(control, server.port()));

    const char* reply = control.SendMode('S');
    ASSERT_NE(reply, nullptr);
    // The returned text is the whole reply with its line ends, and nothing of the second one.
    EXPECT_STREQ(reply, "200-Mode set,\r\n  and this line belongs to it\r\n200 done.\r\n");
    reply = control.SendType('I');
    ASSERT_NE(reply, nullptr);
    EXPECT_STREQ(reply, "200 Type set.\r\n");
    // The long RNFR reply is kept to its first 499 bytes; RNTO's comes in three pieces.
    reply = control.RenameUpload();
    // RenameUpload sends RNFR and then RNTO and returns the reply to the latter, so "250 Renamed."
    // also shows that the long reply did not put the session out of step.
    ASSERT_NE(reply, nullptr);
    EXPECT_STREQ(reply, "250 Renamed.\r\n");
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ControlConnection, ModeAndTypeLettersGoOutUnchanged)
{
    FakeFtpServer server;
    ASocket control;
    ASSERT_TRUE(Open(control, server.port()));
    // 'A' differs from the 'S' and 'I' that uploads use, so a fixed letter in either command would
    // show here.
    ASSERT_NE(control.SendMode('A'), nullptr);
    ASSERT_NE(control.SendType('A'), nullptr);
    const std::vector<std::string> sent = server.commands();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[2], "MODE A");
    EXPECT_EQ(sent[3], "TYPE A");
}

TEST_F(ControlConnection, AConnectionTheServerDroppedWhileIdleIsNoticedWithoutWaiting)
{
    const struct {
        const char* name;
        FakeFtpServer::Handler afterLogin;
        bool closed;
    } cases[] = {
        {"still open", [](Session& s, const std::string&) { s.reply("230 In."); }, false},
        {"closed without a word",
         [](Session& s, const std::string&) {
             // The login must succeed first; the pause of 100 ms then leaves time for the check
             // that nothing has happened yet.
             s.reply("230 In.");
             s.pause(100);
             s.close();
         },
         true},
        {"421 and closed, as after an idle time",
         [](Session& s, const std::string&) {
             s.reply("230 In.");
             s.pause(100);
             s.reply("421 Timeout.");
             // Keeps the connection open for longer than the loop below watches, so the 421 alone
             // must be enough to count as closed.
             s.pause(2000);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server;
        server.on("PASS", c.afterLogin);
        ASocket control;
        ASSERT_TRUE(Open(control, server.port(), "qamo", "pw"));
        EXPECT_FALSE(control.HasBeenClosedByPeer()) << "nothing has happened yet";
        bool seen = false;
        // Asks every 25 ms, up to 40 times, and stops at the first yes. The connection that stays
        // open has to answer no all 40 times.
        for (int i = 0; i < 40 && !seen; ++i) { // 1 s at most
            ::usleep(25000);
            seen = control.HasBeenClosedByPeer();
        }
        EXPECT_EQ(seen, c.closed);
    }
    // A session that was never opened counts as closed, so a caller need not ask separately
    // whether there is a connection.
    ASocket never;
    EXPECT_TRUE(never.HasBeenClosedByPeer());
}
