// qamo-broadcast run as its users run it, against a real FTP server on 127.0.0.1.
#include "image/caption_render.h"
#include "tests/image/rgb_image_qt.h"
#include "tests/broadcast/mqtt_broker.h"
#include "tests/capture/film_decoding.h"
#include "tests/image/jpeg_test_support.h"
#include "tests/support/fake_ftp_server.h"
#include "tests/support/ftp_servers.h"
#include "tests/receiver/php_receiver.h"
#include "tests/support/nginx_dav_server.h"
#include "tests/support/sshd_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_on_stdin.h"
#include "tests/support/unprivileged_user.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <set>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

using namespace std::chrono_literals;

// QAMO_BINARY_DIR is fixed when the tests are built, so a run takes the program of its own build
// tree and not one found through PATH. Tests that need the program elsewhere copy it from here and
// pass the copy in Launch::program.
std::string builtProgram()
{
    return std::string(QAMO_BINARY_DIR) + "/broadcast/qamo-broadcast";
}

// How a run is started, beyond its arguments.
struct Launch {
    // Some tests fill these fields by position, as in Launch{cwd, env, true, program}, so moving a
    // field or putting a new one between them changes what those initialisers mean. New fields
    // belong at the end. An empty string here is replaced by the test's folder before the fork.
    std::string cwd;              // default: the test's folder
    // Applied in order, after QAMO_PASSWORD and QAMO_PROFILE were taken out of the child's
    // environment, so an entry may put either back. Other variables of the test process are
    // inherited unless they are named here.
    std::vector<std::string> env; // "NAME=value" sets, a bare "NAME" unsets
    // When the change of user fails, the child ends with 126 without running the program, and a
    // test can tell that from the codes 0 to 3 it expects of the program itself.
    bool asUserWhoIsNotRoot = false;
    std::string program = builtProgram();
    // Standard input (the test's TerminalOnStdin) stays, as the run's controlling terminal.
    bool onTerminal = false;
    // With onTerminal: standard input is /dev/null all the same, as under nohup or `< file`.
    bool stdinElsewhere = false;
};

// One run of the command with its standard error kept in a file.
class BroadcastProcess
{
  public:
    // The short form for a run in the test's folder, without a terminal and as the current user.
    // Its arguments have to stay a plain vector, because the tests build them with operator+
    // below.
    BroadcastProcess(const TempDir& dir, std::vector<std::string> args,
                     std::vector<std::string> env = {})
        : BroadcastProcess(dir, std::move(args), Launch{dir.path(), std::move(env)})
    {
    }
    // Starts the program at once: when the constructor returns, the child has been forked but may
    // not have reached execv yet. Failures in the child cannot be reported from here, so they show
    // up as exit code 126 or 127. The counter gives each run its own file, such as stderr-1.txt
    // and stderr-2.txt, so several runs can share one folder without mixing their messages.
    BroadcastProcess(const TempDir& dir, std::vector<std::string> args, Launch launch)
        : errPath_(dir.file("stderr-" + std::to_string(++runs_) + ".txt"))
    {
        // Done before the fork so that the child always has a folder to change to; chdir with an
        // empty path fails and would end the child with 126.
        if (launch.cwd.empty())
            launch.cwd = dir.path();
        pid_ = ::fork();
        // From here to execv the code runs in the child. It has to leave through execv or _exit: a
        // return would carry on with the rest of the test in a second process, and exit would run
        // the test program's own cleanup twice.
        if (pid_ == 0) {
            // Opened before the change of folder and before root is given up, so a run as another
            // user can still write its messages to a file that user could not open. The descriptor
            // stays usable after the change of user.
            int fd = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDERR_FILENO);
            // Only a session leader without a controlling terminal can take one, hence setsid
            // before TIOCSCTTY. The terminal is the one the test put on descriptor 0 before the
            // fork, so a TerminalOnStdin has to exist before the run is constructed.
            if (launch.onTerminal) {
                ::setsid();
                ::ioctl(STDIN_FILENO, TIOCSCTTY, 0);
                // This has to follow the ioctl, which needs the terminal on descriptor 0.
                // Afterwards the terminal is still the session's controlling one and can be
                // reached through /dev/tty, although standard input no longer leads to it.
                if (launch.stdinElsewhere)
                    ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
            } else {
                // The child stays in the session of the test here, so a terminal the tests were
                // started from remains its controlling terminal; what changes is that standard
                // input is no terminal.
                int devNull = ::open("/dev/null", O_RDONLY);
                ::dup2(devNull, STDIN_FILENO); // no terminal: no password prompt
            }
            if (::chdir(launch.cwd.c_str()) != 0)
                ::_exit(126);
            // A password or profile set in the shell that started the tests would otherwise decide
            // the outcome of runs that are meant to have none. The removal comes before the loop
            // below, so a test can still set its own value.
            unsetenv("QAMO_PASSWORD");
            unsetenv("QAMO_PROFILE");
            for (const std::string& e : launch.env) {
                // An entry without '=' is a name to remove: "XDG_RUNTIME_DIR" unsets it, while
                // "TZ=UTC" sets it. putenv keeps the pointer it is given rather than a copy, which
                // holds here because launch lives until execv replaces the process.
                if (e.find('=') == std::string::npos)
                    unsetenv(e.c_str());
                else
                    putenv(const_cast<char*>(e.c_str()));
            }
            // The last step before the program starts, since opening the message file and entering
            // the folder may need the rights that are given up here.
            if (launch.asUserWhoIsNotRoot && !DropRootInChild())
                ::_exit(126);
            // The argv entries point into the strings of launch and args, so neither may be
            // changed between here and execv. The program's path goes in as argv[0], and execv
            // needs the null pointer that closes the list.
            std::string& bin = launch.program;
            std::vector<char*> argv{bin.data()};
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(bin.c_str(), argv.data());
            ::_exit(127);
        }
    }
    // A failed ASSERT leaves a test early, with the program perhaps still running. SIGKILL cannot
    // be handled or ignored, so the blocking waitpid that follows comes back, and no process
    // outlives its test. After a successful exitCode() both steps are skipped, because the pid has
    // been given back and may belong to another process.
    ~BroadcastProcess()
    {
        if (pid_ > 0 && !done_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Reads the file anew on each call, so tests can poll it while the program is still writing.
    // Two calls in one expression may therefore see different text until the run has ended.
    std::string err() const { return ReadFile(errPath_); }
    void signal(int sig) { ::kill(pid_, sig); }
    pid_t pid() const { return pid_; }

    // Waits until `ready` holds, at most `limit`.
    bool waitFor(const std::function<bool()>& ready, std::chrono::seconds limit = 30s)
    {
        // The steady clock keeps the limit right when the system time is set during a test.
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (ready())
                return true;
            std::this_thread::sleep_for(50ms);
        }
        // One last look after the deadline: the condition may have come true during the final
        // sleep. It also makes a limit of zero useful, since the loop is then skipped and the
        // condition is checked exactly once without any waiting.
        return ready();
    }
    size_t countInErr(const std::string& what) const
    {
        std::string text = err();
        size_t n = 0;
        // Moving on by one character counts overlapping matches too. Tests lean on fixed parts of
        // the program's lines, such as " bytes, ", which stands for one uploaded frame, so a
        // change to those messages changes the counts.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // The exit code, after waiting at most `limit`; -1 when it did not end.
    int exitCode(std::chrono::seconds limit = 60s)
    {
        // Reaps the child with WNOHANG inside waitFor, so a program that hangs gives -1 instead of
        // blocking the tests. Once a code has been returned the child is gone: a second call would
        // wait out its whole limit and return -1, so tests that need the code twice keep it in a
        // variable.
        int status = 0;
        bool ended = waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
        if (!ended)
            return -1;
        // Tells the destructor that there is nothing left to kill. After a timeout it stays false,
        // and the process is still killed at the end of the test.
        done_ = true;
        // A death by signal is given the shell's way, as 128 plus the signal number: SIGKILL is 9
        // and gives 137. The program's own codes, such as 0 for a requested stop, come through
        // unchanged.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    // Shared by the runs of the whole test program and raised in the parent before each fork, so
    // the numbers keep growing from one test to the next and a name is not used again.
    static inline int runs_ = 0;
    std::string errPath_;
    pid_t pid_ = -1;
    bool done_ = false;
};

// Keeps the port of a stopped server from being taken by another test meanwhile. Bound but not
// listening, it refuses connections as a port nobody serves does; since both it and the server
// reuse the address, the server can start on the port while it is held.
class PortHold
{
  public:
    // Nothing is thrown when the port cannot be held. A failed socket() leaves -1, bind then fails
    // on it as well, and held() gives false, so callers have to check held() where the test
    // depends on the hold.
    explicit PortHold(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        // Bound to the loopback address alone, the one the runs connect to. Port and address go in
        // network byte order, hence htons and htonl.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        held_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~PortHold() { release(); }
    // A copy would own the same descriptor, and the second destructor would close a number that
    // may by then belong to another file.
    PortHold(const PortHold&) = delete;
    PortHold& operator=(const PortHold&) = delete;
    bool held() const { return held_; }
    // May be called more than once: the descriptor is set to -1 after closing, so the destructor
    // does nothing after an early release. Tests call it once the server is listening on the port
    // again.
    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
    bool held_ = false;
};

// The entries of a folder, by name.
std::vector<std::string> entriesOf(const std::string& folder)
{
    // directory_iterator leaves out "." and "..", so an empty folder gives an empty list. The
    // order of the names is unspecified; the callers compare with a list of one name, test for
    // emptiness or look at each name by itself. A folder that does not exist throws.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

// Besides building the arguments this writes the server's password to the file they name, so a
// test that wants another password overwrites the file after the call. Options and values
// alternate strictly, and several tests rely on that when they look for "--source" and replace the
// entry behind it. The profile points into the test's folder, which keeps the settings of whoever
// runs the tests out of it.
std::vector<std::string> serverArgs(const FtpServer& server, const TempDir& dir)
{
    // The line break after the password is there as an editor would leave it; a login with this
    // file succeeds, so the program does not take it for part of the password.
    WriteFile(dir.file("password"), server.password() + "\n");
    ::chmod(dir.file("password").c_str(), 0600);
    return {"--server", "127.0.0.1",   "--port",          std::to_string(server.port()),
            "--login",  server.user(), "--password-file", dir.file("password"),
            "--file",   "cam.jpg",     "--source",        "test",
            "--size",   "320x240",     "--profile",       dir.file("qamo.INI")};
}

// Takes the left side by value, so the result of one + can be moved into the next and the caller's
// base list stays as it was. That lets one list of arguments serve several runs of a test. Options
// added on the right come later on the command line than those of the base.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<BYTE> bytesOf(const std::string& path)
{
    // Goes from char to BYTE, which DecodeJpeg takes; the values of the bytes stay the same.
    std::string s = ReadFile(path);
    return {s.begin(), s.end()};
}

} // namespace

TEST(Broadcast, FiveFramesLandWithTheCaptionUnderThePicture)
{
    PyftpdlibServer server;
    ASSERT_TRUE(server.start()) << server.error();
    TempDir dir;
    // Interval 0 puts no wait between the frames, so five of them take little time, and "--frames"
    // lets the run end by itself without a signal.
    BroadcastProcess run(dir, serverArgs(server, dir) +
                                  std::vector<std::string>{
                                      "--frames", "5", "--interval", "0", "--caption", "WWWWWWWW",
                                      "--font", "DejaVu Sans,20", "--caption-height", "48"});
    ASSERT_EQ(run.exitCode(), 0) << run.err();
    EXPECT_EQ(run.countInErr(" bytes, "), 5u) << run.err(); // one line a frame
    // The closing line carries the totals. Together with the count above it shows that the five
    // lines belong to five successful uploads and that none was tried and lost besides.
    EXPECT_NE(run.err().find("frames uploaded: 5, frames failed: 0"), std::string::npos)
        << run.err();

    DecodedJpeg jpeg = DecodeJpeg(bytesOf(server.rootDir() + "/cam.jpg"));
    ASSERT_TRUE(jpeg.error.empty()) << jpeg.error;
    EXPECT_TRUE(jpeg.complete);
    EXPECT_EQ(jpeg.width, 320u);
    // The strip comes out 8 rows lower than the caption height asked for: 240 + 48 - 8 = 280 rows.
    // The offline picture further down is recognised by the same sum, so both places change
    // together.
    EXPECT_EQ(jpeg.height, 240u + 48u - 8u);
    // The test pattern's top-left bar is light grey: the picture is upright.
    auto topLeft = jpeg.pixel(10, 10);
    // Bright, and with red close to blue, which means grey rather than a coloured bar. A picture
    // stored upside down or with its channels swapped would show other colours at this spot. The
    // tolerance of 30 leaves room for JPEG losses.
    EXPECT_GT(topLeft[0], 150);
    EXPECT_NEAR(topLeft[0], topLeft[2], 30);
    // The caption's letters are dark pixels on the white strip.
    int dark = 0, white = 0;
    // Rows 242 to 279 are scanned, 38 rows of 320 pixels or 12160 in all. A pixel is dark when its
    // three channels add up to less than 200 of 765, and white above 700; what lies between, such
    // as the smoothed edges of letters, counts as neither.
    for (unsigned y = 242; y < jpeg.height; ++y)
        for (unsigned x = 0; x < 320; ++x) {
            auto p = jpeg.pixel(x, y);
            dark += p[0] + p[1] + p[2] < 200 ? 1 : 0;
            white += p[0] + p[1] + p[2] > 700 ? 1 : 0;
        }
    EXPECT_GT(dark, 200);
    EXPECT_GT(white, 3000);
    // The upload goes to a temporary name and is renamed when complete, so a leftover here would
    // mean that the last rename did not happen.
    EXPECT_FALSE(FileExists(server.rootDir() + "/cam.jpg.tmp"));
    EXPECT_FALSE(FileExists(dir.file("qamo.INI"))) << "the profile is read, never written";
    EXPECT_FALSE(FileExists(dir.file("qamo-capture.INI"))) << "nor the capture driver's, --size";
}

TEST(Broadcast, AWrongPasswordEndsWithTheLoginErrorAndCode3)
{
    PyftpdlibServer server;
    ASSERT_TRUE(server.start()) << server.error();
    TempDir dir;
    // serverArgs has just written the right password, so the wrong one has to be written after it.
    std::vector<std::string> args = serverArgs(server, dir);
    WriteFile(dir.file("password"), "wrong\n");
    // Waiting does not mend a refused login, with --retry neither.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--frames", "1"}, {"--frames", "1", "--retry"}}) {
        // The two argument lists differ in length, 2 entries against 3, which is enough to name
        // the round in a failure message.
        SCOPED_TRACE(extra.size() == 3 ? "--retry" : "no --retry");
        BroadcastProcess run(dir, args + extra);
        EXPECT_EQ(run.exitCode(), 3);
        // Exit code 3 is kept for a refused login, apart from 2 for a run that could not start and
        // 1 for one that failed later. Scripts around the program can use the difference, so the
        // code is checked together with the message.
        EXPECT_NE(run.err().find("Incorrect Login"), std::string::npos) << run.err();
        EXPECT_EQ(run.err().find("trying again"), std::string::npos) << run.err();
        EXPECT_EQ(run.err().find("wrong"), std::string::npos) << "the password is never shown";
        EXPECT_FALSE(FileExists(server.rootDir() + "/cam.jpg"));
    }
}

TEST(Broadcast, SigtermFinishesTheImageInFlightAndLeavesACompletePicture)
{
    PyftpdlibServer server;
    ASSERT_TRUE(server.start()) << server.error();
    // The session's runtime folder gets a TempDir of its own. The test can then expect exactly one
    // entry in it, without the message file and password file that lie in dir.
    TempDir dir, runtime;
    BroadcastProcess run(dir,
                         serverArgs(server, dir) +
                             std::vector<std::string>{"--interval", "0", "--quality", "90"},
                         std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime.path()});
    // No "--frames" is given, so the run goes on until it is told to stop. Waiting for three
    // uploads makes sure the signal arrives in the middle of steady work and not during the start.
    ASSERT_TRUE(run.waitFor([&] { return run.countInErr(" bytes, ") >= 3; })) << run.err();
    // Each frame's file lives in a folder of the run's own, in the session's runtime folder.
    const std::vector<std::string> made = entriesOf(runtime.path());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].rfind("qamo-", 0), 0u) << made[0];
    struct stat st {
    };
    // lstat looks at the entry itself, so a symbolic link that leads to a folder would not pass as
    // one. The mask 07777 takes in the set-id and sticky bits as well, and the mode has to be 0700
    // exactly.
    ASSERT_EQ(::lstat((runtime.path() + "/" + made[0]).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, mode_t(0700));
    run.signal(SIGTERM);
    // A requested stop counts as success, hence 0 and not 128 + SIGTERM, which would show that the
    // signal killed the program before it could finish and clean up.
    EXPECT_EQ(run.exitCode(), 0) << run.err();
    EXPECT_TRUE(entriesOf(runtime.path()).empty()) << "the folder goes with the run";
    EXPECT_FALSE(FileExists(dir.file("temp10.jpg")));
    EXPECT_NE(run.err().find("frames failed: 0"), std::string::npos) << run.err();
    DecodedJpeg jpeg = DecodeJpeg(bytesOf(server.rootDir() + "/cam.jpg"));
    EXPECT_TRUE(jpeg.error.empty()) << jpeg.error;
    EXPECT_TRUE(jpeg.complete);
    EXPECT_EQ(jpeg.height, 240u);
}

TEST(Broadcast, RetryOutlivesTheServerGoingAwayAndComingBack)
{
    PyftpdlibServer server;
    ASSERT_TRUE(server.start()) << server.error();
    TempDir dir;
    BroadcastProcess run(dir, serverArgs(server, dir) +
                                  std::vector<std::string>{"--interval", "0.2", "--retry"});
    ASSERT_TRUE(run.waitFor([&] { return run.countInErr(" bytes, ") >= 2; })) << run.err();
    // Taken down before the stop, since the run was started with this number and the server has to
    // come back on the same one.
    const int port = server.port();
    server.stop();
    // Without the hold another test could take the free port, and the program would then talk to a
    // stranger instead of being refused.
    PortHold hold(port);
    ASSERT_TRUE(hold.held());
    ASSERT_TRUE(run.waitFor([&] { return run.countInErr("trying again") >= 1; })) << run.err();

    // The server starts while the port is still held, and the hold is let go afterwards. In the
    // opposite order there would be a moment in which the port belongs to nobody.
    ASSERT_TRUE(server.start()) << server.error(); // the same port and folder again
    hold.release();
    ASSERT_EQ(server.port(), port);
    // Counted after the restart, so the three further uploads have to come from the new
    // connection. The limit of 90 s leaves room for retry waits that grew while the server was
    // away.
    const size_t before = run.countInErr(" bytes, ");
    ASSERT_TRUE(run.waitFor([&] { return run.countInErr(" bytes, ") >= before + 3; }, 90s))
        << run.err();
    EXPECT_NE(run.err().find("logged in again"), std::string::npos);
    run.signal(SIGINT);
    EXPECT_EQ(run.exitCode(), 0) << run.err();
    DecodedJpeg jpeg = DecodeJpeg(bytesOf(server.rootDir() + "/cam.jpg"));
    EXPECT_TRUE(jpeg.complete) << jpeg.error;
}

TEST(Broadcast, AConnectionDroppedWhileIdleIsReopenedWithoutLosingAFrame)
{
    // After every picture the server hangs up, as servers do after some idle minutes.
    FakeFtpServer server;
    // The standard answer to RNTO goes first, so the picture is in place when the connection
    // drops. The 421 arrives 100 ms later, well inside the half second between two frames, and the
    // program finds the dead connection when the next picture is due.
    server.on("RNTO", [](FakeFtpServer::Session& s, const std::string& name) {
        s.standard("RNTO", name);
        s.pause(100);
        s.reply("421 Timeout.");
        s.close();
    });
    TempDir dir;
    WriteFile(dir.file("password"), "pw\n");
    ::chmod(dir.file("password").c_str(), 0600);
    BroadcastProcess run(dir, {"--server", "127.0.0.1", "--port", std::to_string(server.port()),
                               "--login", "qamo", "--password-file", dir.file("password"), "--file",
                               "cam.jpg", "--source", "test", "--frames", "3", "--interval", "0.5",
                               "--profile", dir.file("qamo.INI")});
    ASSERT_EQ(run.exitCode(), 0) << run.err();
    EXPECT_EQ(run.countInErr(" bytes, "), 3u) << run.err();
    // Three pictures, each followed by a hang-up, need three connections. The first login is not a
    // repeat and nothing is sent after the third picture, which leaves two new logins.
    EXPECT_EQ(run.countInErr("logging in again"), 2u) << run.err();
    EXPECT_NE(run.err().find("frames failed: 0"), std::string::npos) << run.err();
    EXPECT_EQ(server.connections(), 3);
    const auto files = server.files();
    ASSERT_EQ(files.count("cam.jpg"), 1u);
    const std::string& stored = files.at("cam.jpg");
    EXPECT_TRUE(DecodeJpeg(std::vector<BYTE>(stored.begin(), stored.end())).complete);
}

TEST(Broadcast, BadCommandLinesAreRefusedBeforeAnythingIsOpened)
{
    TempDir dir;
    // Complete except for a password. A case would therefore also fail if its argument were
    // accepted, but with another message than the one expected. The list without additions serves
    // at the end for the missing password itself.
    const std::vector<std::string> base = {
        "--server", "127.0.0.1", "--login",   "u",
        "--file",   "cam.jpg",   "--profile", dir.file("qamo.INI")};
    struct Case {
        std::vector<std::string> extra;
        const char* says;
    };
    // Each entry is added to the base list and names a piece of the message it must cause. Numbers
    // are taken from just outside their range, such as quality 101 and port 65536. Options that
    // depend on another one are given without it, to check that the message names what is needed.
    const Case cases[] = {
        {{"--bogus"}, "unknown argument '--bogus'"},
        {{"--password", "secret"}, "--password-file"},
        {{"--password=secret"}, "--password-file"},
        {{"--quality", "101"}, "--quality"},
        {{"--port", "0"}, "--port"},
        {{"--port", "65536"}, "--port"},
        {{"--size", "320"}, "--size"},
        {{"--interval", "-1"}, "--interval"},
        {{"--frames", "x"}, "--frames"},
        {{"--font", "DejaVu Sans"}, "--font"},
        {{"--caption-height"}, "needs a value"},
        {{"--tls-fingerprint", "AB:CD"}, "--tls-fingerprint"},
        {{"--passive=1"}, "takes no value"},
        {{"--caption", "Roof", "--caption-file", "weather.txt"}, "exclude each other"},
        {{"--status-file", ""}, "--status-file"},
        {{"--mqtt", "http://127.0.0.1"}, "bad value for --mqtt"},
        {{"--mqtt", "mqtt://127.0.0.1:0"}, "bad value for --mqtt"},
        {{"--mqtt", "mqtts://user@127.0.0.1"}, "bad value for --mqtt"},
        {{"--mqtt=mqtt://127.0.0.1", "--mqtt-topic", "qamo/+/cam"}, "--mqtt-topic"},
        {{"--mqtt=mqtt://127.0.0.1", "--mqtt-topic", "$SYS/cam"}, "--mqtt-topic"},
        {{"--mqtt-picture"}, "need --mqtt"},
        {{"--archive", "../%Y/%m/%d/cam.jpg"}, "the archive name \"../%Y/%m/%d/cam.jpg\""},
        {{"--archive", "cam-%H%M%S.jpg", "--archive-keep", "14d"}, "holds no %Y, %m and %d"},
        {{"--archive", "a/%Y%m%d.jpg", "--archive-every", "10x"}, "the archive's every"},
        {{"--archive", "a/%Y%m%d.jpg", "--archive-keep", "14h"}, "the archive's keep"},
        {{"--archive-keep", "14d"}, "need --archive"},
        {{"--timelapse", "films/%Y-%m-%d.webm"}, "--timelapse needs --archive"},
        {{"--timelapse-at", "23:00"}, "need --timelapse"},
        {{"--archive", "a/%Y/%m/%d/%H%M.jpg", "--timelapse", "films/%Y.webm", "--timelapse-fps",
          "0"},
         "the timelapse's frame rate \"0\""},
        {{"--archive", "a/%Y/%m/%d/%H%M.jpg", "--timelapse", "films/latest.webm"}, "no time code"},
        {{"--archive", "a/%Y/%m/%d/%H%M.jpg", "--timelapse", "f/%Y.webm", "--timelapse-store",
          "rel/dir"},
         "not an absolute path"},
        {{"--mqtt=mqtt://127.0.0.1", "--mqtt-password-file", "pw"}, "needs --mqtt-login"},
        {{"--mqtt-password", "secret"}, "--mqtt-password-file"},
        {{"--protocol", "gopher"}, "bad value for --protocol"},
        {{"--protocol", "webdav", "--passive"}, "--passive is for FTP"},
        {{"--protocol", "webdav", "--identity", "key"}, "need --protocol sftp"},
        {{"--protocol", "webdav", "--bucket", "cams"}, "need --protocol s3"},
        {{"--s3-path-style"}, "need --protocol s3"},
        {{"--protocol", "s3"}, "--protocol s3 needs --bucket"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra[0]);
        BroadcastProcess run(dir, base + c.extra);
        // Code 2 and the usage text go together for a bad command line. A code of 0 or 1 would
        // mean that the program had started to work with the arguments.
        EXPECT_EQ(run.exitCode(), 2);
        std::string err = run.err();
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_NE(err.find("Usage: qamo-broadcast"), std::string::npos);
        EXPECT_EQ(err.find("secret"), std::string::npos) << "a refused password is not echoed";
    }
    // The runs from here on leave something out instead of adding something wrong: first the
    // server, then the password. Standard input is /dev/null in them, so a missing password cannot
    // be asked for and has to be refused.
    BroadcastProcess noServer(dir, {"--login", "u", "--file", "c.jpg"});
    EXPECT_EQ(noServer.exitCode(), 2);
    EXPECT_NE(noServer.err().find("--server is required"), std::string::npos);
    BroadcastProcess noPassword(dir, base);
    EXPECT_EQ(noPassword.exitCode(), 2);
    EXPECT_NE(noPassword.err().find("no password"), std::string::npos) << noPassword.err();
    EXPECT_FALSE(FileExists(dir.file("qamo.INI")));
}

namespace
{

// A scripted server that keeps every picture stored on it, not only the last.
class RecordingServer
{
  public:
    RecordingServer()
    {
        // The handler captures this, so the object has to stay where it was built; the mutex
        // already rules out copying and moving. It runs while the server handles a command,
        // whereas the test reads the list from its own thread, hence the lock.
        server_.on("STOR", [this](FakeFtpServer::Session& s, const std::string& name) {
            // The standard handling has to come first, because it receives the file. The copy is
            // taken now, under the name given to STOR, before a rename or the next upload can
            // replace it.
            s.standard("STOR", name);
            const auto files = server_.files();
            std::lock_guard<std::mutex> lock(mutex_);
            // A transfer that left no file is kept as an empty string and not dropped. The number
            // of entries then equals the number of STOR commands, and wholePicture counts the
            // empty one as broken.
            stored_.push_back(files.count(name) ? files.at(name) : std::string());
        });
    }
    int port() const { return server_.port(); }
    FakeFtpServer& fake() { return server_; }
    std::vector<std::string> stored()
    {
        // Hands out a copy made under the lock, so a test can go through the pictures while
        // further ones arrive. Sizes taken from two calls may differ for the same reason.
        std::lock_guard<std::mutex> lock(mutex_);
        return stored_;
    }

  private:
    FakeFtpServer server_;
    std::mutex mutex_;
    std::vector<std::string> stored_;
};

// The counterpart of serverArgs for the scripted server, with a fixed login and the same side
// effect on the password file. Options and values form strict pairs here too; one test below walks
// the list two entries at a time and would misread it if an option without a value were added.
std::vector<std::string> fakeServerArgs(int port, const TempDir& dir)
{
    WriteFile(dir.file("password"), "pw\n");
    ::chmod(dir.file("password").c_str(), 0600);
    return {"--server", "127.0.0.1", "--port",          std::to_string(port),
            "--login",  "qamo",      "--password-file", dir.file("password"),
            "--file",   "cam.jpg",   "--source",        "test",
            "--size",   "320x240",   "--profile",       dir.file("qamo.INI")};
}

bool wholePicture(const std::string& bytes)
{
    // Complete means the JPEG was decoded to its end, which a file cut short does not reach. The
    // exact size matches "--size 320x240" without a caption, so this must not be used for runs
    // that have a strip below the picture.
    const DecodedJpeg jpeg = DecodeJpeg(std::vector<BYTE>(bytes.begin(), bytes.end()));
    return jpeg.error.empty() && jpeg.complete && jpeg.width == 320 && jpeg.height == 240;
}

} // namespace

// The connection's options on the command line reach every login of the run.
TEST(Broadcast, PassiveTlsAndTheCheckComeFromTheCommandLine)
{
    PyftpdlibServer server;
    ASSERT_TRUE(server.start()) << server.error();
    TempDir dir;
    const std::vector<std::string> args = serverArgs(server, dir);
    BroadcastProcess passive(
        dir, args + std::vector<std::string>{"--frames", "2", "--interval", "0", "--passive"});
    ASSERT_EQ(passive.exitCode(), 0) << passive.err();
    std::vector<std::string> commands = server.commands();
    // One EPSV for each of the two pictures, and no PORT at all: the data connections are opened
    // from the program's side alone.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "EPSV"), 2);
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const std::string& c) { return c.rfind("PORT", 0) == 0; }),
              0);

    // The check is compared against the stored picture byte for byte. A check that uploaded a
    // picture of its own would very likely change the file even if the scene looked the same.
    const std::string picture = ReadFile(server.rootDir() + "/cam.jpg");
    BroadcastProcess check(dir, args + std::vector<std::string>{"--check"});
    EXPECT_EQ(check.exitCode(), 0) << check.err();
    EXPECT_EQ(ReadFile(server.rootDir() + "/cam.jpg"), picture);

    // This server offers no TLS: the run ends before the login goes out.
    const size_t before = server.commands().size();
    BroadcastProcess tls(dir, args + std::vector<std::string>{"--frames", "1", "--tls"});
    EXPECT_EQ(tls.exitCode(), 2);
    EXPECT_NE(tls.err().find("AUTH TLS"), std::string::npos) << tls.err();
    commands = server.commands();
    // Just the commands sent after the mark are compared, and the list has to hold "AUTH TLS" and
    // nothing else. A USER behind it would have carried the login name over an unencrypted
    // connection after TLS was asked for.
    EXPECT_EQ(std::vector<std::string>(commands.begin() + long(before), commands.end()),
              std::vector<std::string>{"AUTH TLS"});
}

// A run that starts with the day before's film missing makes it from the copies it kept, on a
// thread of its own, while the live picture goes on; the film goes up under both names and the
// status file says so.
TEST(Broadcast, TheDayBeforesMissingFilmIsMadeAtTheStartWhileThePictureGoesOn)
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // The film is due at 23:59 UTC. A run started in the last minutes of the day could pass that
    // time and deal with today's film, so the test is skipped from 23:57 on.
    if (utc.tm_hour == 23 && utc.tm_min >= 57)
        GTEST_SKIP() << "the film's time below is about to come: today's would be due instead";
    PyftpdlibServer server;
    ASSERT_TRUE(server.start()) << server.error();
    TempDir dir;
    constexpr int kCopies = 30;
    const std::string store = dir.file("store");
    std::tm day = utc;
    // On the first of a month this gives day 0. timegm below accepts that and corrects the fields
    // of the struct as well, so 0 March becomes the last day of February. The film's name is made
    // from the same struct and therefore has to be formatted after that call.
    day.tm_mday -= 1;
    day.tm_hour = 8;
    day.tm_min = day.tm_sec = 0;
    const std::time_t start = ::timegm(&day);
    for (int i = 0; i < kCopies; ++i) {
        char name[64];
        // Ten minutes apart from 08:00: copy 0 is named cam-080000.jpg and copy 29, 17400 s later,
        // cam-125000.jpg. They all fall on the same day and so belong to one film.
        const std::time_t when = start + i * 600;
        std::strftime(name, sizeof name, "archive/%Y/%m/%d/cam-%H%M%S.jpg", std::gmtime(&when));
        std::filesystem::create_directories(std::filesystem::path(store + "/" + name).parent_path());
        // The last argument differs for each copy, from 0 to 232, so it fits in a byte without
        // wrapping round.
        const std::vector<BYTE> jpeg = PictureJpeg(320, 240, BYTE(i * 8));
        WriteFile(store + "/" + name, std::string(jpeg.begin(), jpeg.end()));
    }
    char film[64];
    std::strftime(film, sizeof film, "films/%Y-%m-%d.webm", &day);
    const std::string status = dir.file("status.json");
    BroadcastProcess run(
        dir,
        serverArgs(server, dir) +
            std::vector<std::string>{"--interval", "0.1", "--status-file", status, "--archive",
                                     "archive/%Y/%m/%d/cam-%H%M%S.jpg", "--archive-every", "1h",
                                     "--timelapse", "films/%Y-%m-%d.webm", "--timelapse-latest",
                                     "films/latest.webm", "--timelapse-at", "23:59",
                                     "--timelapse-store", store},
        std::vector<std::string>{"TZ=UTC"});
    // The film is made from 30 pictures while uploads go on, hence the long limit. "lastFilm" may
    // stand for a failure as well as for a success, which is why the error field is looked at
    // separately below.
    ASSERT_TRUE(run.waitFor(
        [&] { return ReadFile(status).find("\"lastFilm\"") != std::string::npos; }, 120s))
        << run.err();
    EXPECT_GE(run.countInErr(" bytes, "), 1u);
    run.signal(SIGTERM);
    EXPECT_EQ(run.exitCode(), 0) << run.err();
    const QJsonObject last =
        QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(status)))["lastFilm"]
            .toObject();
    // The name in the status has to be the one of the day before, as worked out above. The run
    // gets TZ=UTC so that its idea of a day agrees with the gmtime used here.
    EXPECT_EQ(last["name"].toString().toStdString(), film);
    EXPECT_TRUE(last["error"].isNull()) << ReadFile(status);
    EXPECT_EQ(last["frames"].toInt(), kCopies);
    const Decoded decoded = DecodeFilm(server.rootDir() + "/" + film);
    // One film frame for each kept copy: none left out, and none of the live pictures of today
    // mixed in.
    EXPECT_EQ(decoded.frames, kCopies);
    EXPECT_EQ(decoded.width, 320);
    EXPECT_EQ(decoded.height, 240);
    EXPECT_EQ(ReadFile(server.rootDir() + "/films/latest.webm"),
              ReadFile(server.rootDir() + "/" + film));
}

// With a film, the check looks for the GStreamer elements it needs and makes none: it fails
// where GStreamer finds no plug-ins.
TEST(Broadcast, TheCheckSaysWhetherTheFilmCanBeMade)
{
    PyftpdlibServer server;
    ASSERT_TRUE(server.start()) << server.error();
    TempDir dir;
    const std::vector<std::string> args =
        serverArgs(server, dir) +
        std::vector<std::string>{"--check", "--archive", "archive/%Y/%m/%d/cam-%H%M%S.jpg",
                                 "--timelapse", "films/%Y-%m-%d.webm", "--timelapse-store",
                                 dir.file("store")};
    // The same arguments are run twice, first with the GStreamer of the machine and then without
    // its plug-ins. The first run shows that the failure of the second comes from the plug-ins and
    // not from the arguments.
    BroadcastProcess installed(dir, args);
    EXPECT_EQ(installed.exitCode(), 0) << installed.err();
    const std::string noPlugins = dir.file("no-plugins");
    std::filesystem::create_directories(noPlugins);
    // The empty folder takes the place of the system's plug-ins, and the other search paths are
    // unset so they cannot bring any back. The registry gets a new file as well, since GStreamer
    // caches there what it found in earlier runs.
    BroadcastProcess missing(dir, args,
                             {"GST_PLUGIN_SYSTEM_PATH_1_0=" + noPlugins, "GST_PLUGIN_PATH_1_0",
                              "GST_PLUGIN_SYSTEM_PATH", "GST_PLUGIN_PATH",
                              "GST_REGISTRY_1_0=" + dir.file("registry.bin")});
    EXPECT_EQ(missing.exitCode(), 1) << missing.err();
    EXPECT_FALSE(std::filesystem::exists(server.rootDir() + "/films")) << "no film is made";
}

// A server that cannot tell the size of a stored file lets a picture cut short through
// unnoticed: the run says so once for the connection, and goes on publishing.
TEST(Broadcast, AServerWithoutSizeIsSaidOnceAndStillGetsEveryPicture)
{
    FakeFtpServer server;
    // Replaces the standard answer to SIZE alone; the transfer and the rename still work as usual.
    server.on("SIZE", [](FakeFtpServer::Session& s, const std::string&) {
        s.reply("502 Command not implemented.");
    });
    TempDir dir;
    BroadcastProcess run(dir, fakeServerArgs(server.port(), dir) +
                                  std::vector<std::string>{"--frames", "3", "--interval", "0"});
    ASSERT_EQ(run.exitCode(), 0) << run.err();
    EXPECT_EQ(run.countInErr("qamo-broadcast: This server does not tell the size of a stored "
                             "file: a picture cut short on the way cannot be noticed on this "
                             "connection.\n"),
              1u)
        << run.err();
    // The notice must not cost a frame: all three uploads are reported, over the one connection on
    // which the notice appeared once.
    EXPECT_EQ(run.countInErr("bytes, "), 3u) << run.err();
}

TEST(Broadcast, TwoRunsInOneFolderPublishOnlyWholePictures)
{
    // Two camera services on one machine both start in the same folder.
    constexpr int kFrames = 200;
    RecordingServer servers[2];
    TempDir dir;
    // Held by pointer because the runs live in a vector. A BroadcastProcess that was copied or
    // moved would leave two objects with one pid, and the destructor of the first would kill the
    // run of the second.
    std::vector<std::unique_ptr<BroadcastProcess>> runs;
    for (RecordingServer& server : servers)
        runs.push_back(std::make_unique<BroadcastProcess>(
            dir,
            fakeServerArgs(server.port(), dir) +
                std::vector<std::string>{"--frames", std::to_string(kFrames), "--interval", "0"}));
    // Both programs were started by the loop above before either is waited for here, so they work
    // side by side in the same current folder. Waiting inside the first loop would run them one
    // after the other and prove nothing.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        BroadcastProcess& run = *runs[size_t(i)];
        ASSERT_EQ(run.exitCode(120s), 0) << run.err();
        EXPECT_NE(
            run.err().find("frames uploaded: " + std::to_string(kFrames) + ", frames failed: 0"),
            std::string::npos)
            << run.err();
        const std::vector<std::string> stored = servers[i].stored();
        EXPECT_EQ(stored.size(), size_t(kFrames));
        // Counted and checked once, so a failure gives a single message with the number of broken
        // pictures instead of up to 200.
        int broken = 0;
        for (const std::string& picture : stored)
            broken += wholePicture(picture) ? 0 : 1;
        EXPECT_EQ(broken, 0) << "of " << stored.size() << " pictures stored";
        const auto files = servers[i].fake().files();
        ASSERT_EQ(files.count("cam.jpg"), 1u);
        EXPECT_TRUE(wholePicture(files.at("cam.jpg")));
    }
    // A picture file with a fixed name in the shared folder is what would let the two runs
    // overwrite each other's frames.
    EXPECT_FALSE(FileExists(dir.file("temp10.jpg")));
}

TEST(Broadcast, AServiceThatMayNotWriteItsCurrentFolderStillPublishes)
{
    // As a service manager starts it: in a folder it may not write, as a user who is not root,
    // with no session folders.
    PyftpdlibServer server;
    ASSERT_TRUE(server.start()) << server.error();
    TempDir dir;
    // A TempDir may be closed to others; the unprivileged user has to pass through it to reach the
    // program's copy and the folders made below.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // The user may not reach the build folder everywhere: a copy of the program is run.
    const std::string program = dir.file("qamo-broadcast");
    std::filesystem::copy_file(builtProgram(), program);
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    const std::string cwd = dir.file("service"), temp = dir.file("tmp");
    // Mode 0555 keeps out the unprivileged user but would not keep out root, so the change of user
    // is needed for this folder to be unwritable at all. The second folder is handed to that user
    // and is the one place made for its files.
    ASSERT_EQ(::mkdir(cwd.c_str(), 0555), 0);
    ASSERT_EQ(::mkdir(temp.c_str(), 0700), 0);
    ASSERT_TRUE(GiveToUnprivilegedUser(temp));

    // The password goes through the environment here, as no password file is given. Without
    // XDG_RUNTIME_DIR and with a home that does not exist, TMPDIR is what remains for private
    // files.
    Launch launch{cwd,
                  {"QAMO_PASSWORD=" + server.password(), "TMPDIR=" + temp, "XDG_RUNTIME_DIR",
                   "HOME=/nonexistent"},
                  true,
                  program};
    BroadcastProcess run(dir,
                         {"--server", "127.0.0.1", "--port", std::to_string(server.port()),
                          "--login", server.user(), "--file", "cam.jpg", "--source", "test",
                          "--size", "320x240", "--profile", dir.file("qamo.INI"), "--frames", "3",
                          "--interval", "0"},
                         launch);
    const int code = run.exitCode();
    // 126 comes from the child's own set-up and not from the program, so it is told apart before
    // the program's result is judged.
    ASSERT_NE(code, 126) << "could not start as a user who is not root";
    EXPECT_EQ(code, 0) << run.err();
    EXPECT_EQ(run.err().find("Can't open"), std::string::npos) << run.err();
    EXPECT_NE(run.err().find("frames uploaded: 3, frames failed: 0"), std::string::npos)
        << run.err();
    EXPECT_TRUE(wholePicture(ReadFile(server.rootDir() + "/cam.jpg")));
    EXPECT_TRUE(entriesOf(cwd).empty());
    // Qt keeps a runtime folder of its own there when the session has none.
    for (const std::string& name : entriesOf(temp))
        EXPECT_NE(name.rfind("qamo-", 0), 0u) << "the private folder goes at the end of the run";
}

TEST(Broadcast, AStopEndsTheRunInBoundedTimeAgainstAServerThatAnswersLate)
{
    // Every command in `slow` is answered 20 s late; the stop comes while the program waits for
    // the answer to `stopAt`. Unbounded, the run would go on for a minute or more. A terminal
    // that goes away (SIGHUP) stops it as a service manager does.
    struct Case {
        const char* what;
        std::vector<std::string> slow;
        const char* stopAt;
        int signal;
    };
    const std::vector<std::string> upload = {"PORT", "MODE", "TYPE", "STOR",
                                             "DELE", "RNFR", "RNTO"};
    // The login case also slows USER and PASS, and its stop comes at the very first slow answer.
    // The other two let the login pass quickly and stop at PORT, when a picture is already on its
    // way. The last differs from the second in the signal alone.
    const Case cases[] = {
        {"during the login: nothing is in flight",
         upload + std::vector<std::string>{"USER", "PASS"}, "USER", SIGTERM},
        {"during the upload: the picture in flight has its grace", upload, "PORT", SIGTERM},
        {"a hang-up during the upload", upload, "PORT", SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFtpServer server;
        for (const std::string& verb : c.slow)
            server.on(verb, [verb](FakeFtpServer::Session& s, const std::string& argument) {
                s.pause(20000);
                s.standard(verb, argument);
            });
        TempDir dir, runtime;
        BroadcastProcess run(
            dir, fakeServerArgs(server.port(), dir) + std::vector<std::string>{"--interval", "0"},
            std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime.path()});
        // Looks for the verb at the start of the line, because a command comes with its argument,
        // as in "USER qamo". The signal is sent as soon as the server has recorded the command,
        // while its answer is still 20 s away.
        auto commandSeen = [&] {
            for (const std::string& command : server.commands())
                if (command.rfind(c.stopAt, 0) == 0)
                    return true;
            return false;
        };
        ASSERT_TRUE(run.waitFor(commandSeen)) << run.err();
        run.signal(c.signal);
        // The limit of 30 s is longer than one late answer of 20 s but shorter than two. A run
        // that sat through the remaining slow commands one by one would miss it.
        ASSERT_EQ(run.exitCode(30s), 0) << "no end within 30 s of the stop\n" << run.err();
        const std::string err = run.err();
        EXPECT_NE(err.find("frames uploaded: 0"), std::string::npos) << err;
        EXPECT_NE(err.find("stopped while waiting for the server"), std::string::npos) << err;
        EXPECT_EQ(err.find("Incorrect Login"), std::string::npos) << "a stop is no refusal";
        // Even a stop that cuts off the wait for the server has to go through the normal end of
        // the program, or the private folder would stay behind.
        EXPECT_TRUE(entriesOf(runtime.path()).empty()) << "the private folder goes with the run";
    }
}

TEST(Broadcast, AStopDuringALongIntervalEndsTheRunBeforeTheNextPictureIsDue)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        FakeFtpServer server;
        TempDir dir;
        // The interval of 60 s is twice the limit given to exitCode below. A run that slept until
        // its next picture was due would therefore fail, and one that is woken by the signal ends
        // in time.
        BroadcastProcess run(
            dir, fakeServerArgs(server.port(), dir) + std::vector<std::string>{"--interval", "60"});
        ASSERT_TRUE(run.waitFor([&] { return run.countInErr(" bytes, ") >= 1; })) << run.err();
        run.signal(sig);
        ASSERT_EQ(run.exitCode(30s), 0) << "still waiting for the next picture\n" << run.err();
        // The comma belongs to the text looked for, so that "uploaded: 1" does not also match 10
        // or more.
        EXPECT_NE(run.err().find("frames uploaded: 1,"), std::string::npos) << run.err();
    }
}

TEST(Broadcast, RetryWaitsForAServerThatIsNotUpYetAtStart)
{
    PyftpdlibServer server;
    // Started once just to get a port and then stopped, so that the program can be pointed at an
    // address where the server will appear later.
    ASSERT_TRUE(server.start()) << server.error();
    const int port = server.port();
    server.stop(); // a board that boots before its network, a server still down
    PortHold hold(port);
    ASSERT_TRUE(hold.held());
    TempDir dir;
    BroadcastProcess run(dir, serverArgs(server, dir) +
                                  std::vector<std::string>{"--interval", "0.2", "--retry"});
    // Two waits show that the program tries again after a repeated failure and not just after the
    // first one.
    ASSERT_TRUE(run.waitFor([&] { return run.countInErr("trying again in") >= 2; })) << run.err();
    EXPECT_NE(run.err().find("Socket Error"), std::string::npos) << "each failure is said";

    ASSERT_TRUE(server.start()) << server.error();
    hold.release();
    ASSERT_EQ(server.port(), port);
    ASSERT_TRUE(run.waitFor([&] { return run.countInErr(" bytes, ") >= 2; }, 90s)) << run.err();
    run.signal(SIGINT);
    EXPECT_EQ(run.exitCode(), 0) << run.err();
    EXPECT_TRUE(wholePicture(ReadFile(server.rootDir() + "/cam.jpg")));
}

TEST(Broadcast, RetryWaitsFromTheFirstWaitAgainOnceAFrameHasGoneUp)
{
    // A source that stops after a few pictures and comes back when started again.
    PyftpdlibServer server;
    ASSERT_TRUE(server.start()) << server.error();
    TempDir dir;
    std::vector<std::string> args = serverArgs(server, dir);
    // Replaces the value behind "--source" with a pipeline that ends after four buffers. The
    // condition i + 1 < size keeps the write inside the list even if the option were the last
    // entry.
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--source")
            args[i + 1] = "videotestsrc num-buffers=4";
    BroadcastProcess run(dir, args + std::vector<std::string>{"--interval", "0", "--retry"});
    ASSERT_TRUE(run.waitFor([&] { return run.countInErr("trying again in") >= 3; }, 60s))
        << run.err();
    run.signal(SIGTERM);
    EXPECT_EQ(run.exitCode(), 0) << run.err();
    // Each wait has to be the first step of one second. If the waits grew in spite of the frames
    // in between, some lines would name a longer time and the two counts would differ. The " s"
    // behind the 1 keeps a wait of 10 s from matching.
    EXPECT_EQ(run.countInErr("trying again in"), run.countInErr("trying again in 1 s"))
        << run.err();
    EXPECT_GE(run.countInErr(" bytes, "), 3u) << "a frame before each wait" << run.err();
}

TEST(Broadcast, ALineBreakInANameIsRefusedWithOneMessage)
{
    // Nothing is written to the profile, so nothing is said about it.
    TempDir dir;
    WriteFile(dir.file("password"), "pw\n");
    const FakeFtpServer server;
    struct Case {
        const char* option;
        const char* value;
        const char* says;
    };
    const Case cases[] = {
        {"--file", "cam\n.jpg",
         "QAMO: The transfer file name must not contain line breaks or NUL characters.\n"},
        {"--login", "cam\r\nDELE x",
         "QAMO: The login name must not contain line breaks or NUL characters.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // The value is replaced inside an otherwise good command line, so the line break is the
        // one thing the program can object to. "--retry" is added because a bad name must end the
        // run at once and not be tried again.
        std::vector<std::string> args = fakeServerArgs(server.port(), dir);
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == c.option)
                args[i + 1] = c.value;
        BroadcastProcess run(dir, args + std::vector<std::string>{"--retry"});
        EXPECT_EQ(run.exitCode(), 2);
        // Compared as a whole and not searched, so any further message, for instance a second one
        // about the same name, fails the test.
        EXPECT_EQ(run.err(), c.says);
    }
    // The login name in the second case carries an FTP command behind its line break. No
    // connection at all means that it cannot have reached the server.
    EXPECT_EQ(server.connections(), 0);
    EXPECT_FALSE(FileExists(dir.file("qamo.INI")));
}

TEST(Broadcast, ASourceThatCannotStartOrStopsDeliveringIsSaidOnStandardError)
{
    PyftpdlibServer server;
    ASSERT_TRUE(server.start()) << server.error();
    struct Case {
        const char* source;
        int exitCode;
        const char* says;
    };
    // Two failures at different times: a device that does not open ends the start with 2, before
    // any frame; a source that runs dry ends a working run with 1, and its totals are still
    // printed.
    const Case cases[] = {
        {"/dev/video99", 2, "qamo-broadcast: the capture source did not start\n"},
        // Without --retry a source that ends ends the run, after the frames it gave.
        {"videotestsrc num-buffers=4", 1,
         "QAMO: The video source stopped delivering pictures: the stream ended.\nThe transfer "
         "has ended.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        TempDir dir;
        std::vector<std::string> args = serverArgs(server, dir);
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "--source")
                args[i + 1] = c.source;
        BroadcastProcess run(dir, args + std::vector<std::string>{"--interval", "0"});
        EXPECT_EQ(run.exitCode(), c.exitCode) << run.err();
        const std::string err = run.err();
        EXPECT_EQ(run.countInErr(c.says), 1u) << err;
        // The source's name is expected for the failed start, where it tells the user which device
        // was meant. After a stream that ended, the totals are expected instead.
        if (c.exitCode == 2)
            EXPECT_NE(err.find(c.source), std::string::npos) << "the source is named: " << err;
        else
            EXPECT_NE(err.find("frames uploaded: "), std::string::npos) << err;
    }
}

namespace
{

// Dark pixels of the caption strip, under the picture's 240 rows.
int inkInStrip(const std::string& bytes)
{
    // Uses the same threshold as the caption test above, a channel sum below 200. The result
    // depends on the text and the font, so the callers compare the counts of two pictures and not
    // a fixed number. A picture without a strip has no rows from 242 on and gives 0.
    const DecodedJpeg jpeg = DecodeJpeg(std::vector<BYTE>(bytes.begin(), bytes.end()));
    int dark = 0;
    for (unsigned y = 242; y < jpeg.height; ++y)
        for (unsigned x = 0; x < jpeg.width; ++x) {
            auto p = jpeg.pixel(x, y);
            dark += p[0] + p[1] + p[2] < 200 ? 1 : 0;
        }
    return dark;
}

} // namespace

TEST(Broadcast, ACaptionFileIsReadAgainWhenItChangesAndKeptWhenItGoes)
{
    RecordingServer server;
    TempDir dir;
    const std::string caption = dir.file("weather.txt");
    // A single dot leaves very little ink, which makes the change to eight wide letters easy to
    // measure.
    WriteFile(caption, ".\n");
    BroadcastProcess run(dir, fakeServerArgs(server.port(), dir) +
                                  std::vector<std::string>{"--interval", "0.2", "--caption-file",
                                                           caption, "--font", "DejaVu Sans,20",
                                                           "--caption-height", "48"});
    auto storedAtLeast = [&](size_t n) {
        return run.waitFor([&] { return server.stored().size() >= n; });
    };
    ASSERT_TRUE(storedAtLeast(2)) << run.err();
    // Written under another name and then renamed over the old file, so the program sees either
    // the old text or the new one and not a half-written file.
    WriteFile(caption + ".new", "WWWWWWWW\n");
    ASSERT_EQ(::rename((caption + ".new").c_str(), caption.c_str()), 0);
    // The next picture to arrive, at index changedAt, may have been rendered before the rename.
    // The one after it, at changedAt + 1, was made later, and waiting for changedAt + 2 pictures
    // makes sure that it exists before the file is removed.
    const size_t changedAt = server.stored().size();
    ASSERT_TRUE(storedAtLeast(changedAt + 2)) << run.err();
    ASSERT_EQ(::unlink(caption.c_str()), 0);
    // The same reasoning for the removal: three more pictures, so that the last ones were surely
    // made without a caption file.
    const size_t removedAt = server.stored().size();
    ASSERT_TRUE(storedAtLeast(removedAt + 3)) << run.err();
    run.signal(SIGTERM);
    EXPECT_EQ(run.exitCode(), 0) << run.err();

    const std::vector<std::string> stored = server.stored();
    const int before = inkInStrip(stored[0]);
    const int changed = inkInStrip(stored[changedAt + 1]);
    EXPECT_GT(changed, before + 200) << "the new text is under the picture";
    // Exactly equal and not merely close: the same text is rendered by the same code over the
    // strip, so its ink must not change at all.
    EXPECT_EQ(inkInStrip(stored.back()), changed) << "a missing file keeps the last caption";
    // The missing file is reported once, although several frames were made without it. Frame lines
    // and upload lines must also agree in number, which shows that the missing caption cost no
    // picture.
    EXPECT_EQ(run.countInErr("cannot read the caption file " + caption), 1u) << run.err();
    EXPECT_EQ(run.countInErr("frame "), run.countInErr(" bytes, ")) << "no frame failed";
}

TEST(Broadcast, TheStatusFileIsReplacedWholeAfterEveryFrame)
{
    // A source that ends after some pictures: the status then says why nothing more goes up.
    PyftpdlibServer server;
    ASSERT_TRUE(server.start()) << server.error();
    // The status file gets a folder to itself, so that the check at the end can ask for exactly
    // one entry and would notice a temporary file left beside it.
    TempDir dir, watched;
    const std::string status = watched.file("status.json");
    std::vector<std::string> args = serverArgs(server, dir);
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--source")
            args[i + 1] = "videotestsrc is-live=true num-buffers=60";
    BroadcastProcess run(
        dir, args + std::vector<std::string>{"--interval", "0", "--status-file", status});
    // A monitoring system reads it at any moment: it is always a whole object.
    int reads = 0, broken = 0;
    std::set<int> sentSeen;
    int code = -1;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (code == -1 && std::chrono::steady_clock::now() < end) {
        // With a limit of zero this looks once and returns at once, -1 while the run goes on. The
        // loop therefore reads the file as often as it can, which gives it the best chance to meet
        // a file that is being replaced.
        code = run.exitCode(0s);
        if (!FileExists(status))
            continue;
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(status)));
        ++reads;
        // An empty or half-written file does not parse to an object and counts as broken. Good
        // reads add the number of pictures sent to a set, and its size shows how many different
        // states of the file were seen.
        if (!doc.isObject())
            ++broken;
        else
            sentSeen.insert(doc.object()["sent"].toInt());
    }
    // 1 and not 0, because the source ended by itself and "--retry" was not given. A loop that ran
    // out of time leaves -1 here.
    ASSERT_EQ(code, 1) << run.err();
    EXPECT_GT(reads, 10);
    EXPECT_EQ(broken, 0) << "of " << reads << " reads";
    EXPECT_GT(sentSeen.size(), 3u) << "rewritten as frames go up";

    const QJsonObject last =
        QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(status))).object();
    EXPECT_GE(last["sent"].toInt(), 3) << run.err();
    EXPECT_EQ(last["failed"].toInt(), 0);
    EXPECT_FALSE(last["lastUpload"].isNull());
    // The file still says why the run is over after the process is gone, while the counters keep
    // what was reached before the end.
    EXPECT_NE(last["lastError"].toString().indexOf("stopped delivering pictures"), -1)
        << last["lastError"].toString().toStdString();
    EXPECT_EQ(entriesOf(watched.path()), std::vector<std::string>{"status.json"})
        << "no temporary file is left beside it";
}

TEST(Broadcast, ACameraThatStopsIsOpenedAgainAndThePageSaysItIsOfflineMeanwhile)
{
    // A source that ends after four pictures each time it is started: unplugged and back.
    RecordingServer server;
    TempDir dir;
    std::vector<std::string> args = fakeServerArgs(server.port(), dir);
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--source")
            args[i + 1] = "videotestsrc is-live=true num-buffers=4";
    BroadcastProcess run(dir, args + std::vector<std::string>{"--interval", "0", "--retry",
                                                              "--font", "DejaVu Sans,14",
                                                              "--caption-height", "48"});
    // Waiting for the second recovery gives two full rounds of loss and return, so a step that
    // works just the first time would be noticed.
    ASSERT_TRUE(run.waitFor([&] { return run.countInErr("delivers again") >= 2; }, 60s))
        << run.err();
    run.signal(SIGTERM);
    EXPECT_EQ(run.exitCode(), 0) << run.err();
    const std::string err = run.err();
    EXPECT_GE(run.countInErr("starting the capture source again"), 2u) << err;
    // Each return of the source brings frames again, so the wait has to start from one second each
    // time, as in the test on retry waits above.
    EXPECT_EQ(run.countInErr("trying again in"), run.countInErr("trying again in 1 s")) << err;

    // In order: real pictures (no caption, so no strip), one offline picture, real ones again.
    const std::vector<std::string> stored = server.stored();
    // Decoded once and kept in the order of arrival. A letter's position in the string below is
    // then also the index of its picture, which is used further down to pick out the offline one.
    std::vector<DecodedJpeg> pictures;
    for (const std::string& bytes : stored)
        pictures.push_back(DecodeJpeg(std::vector<BYTE>(bytes.begin(), bytes.end())));
    std::string kinds;
    for (const DecodedJpeg& p : pictures) {
        ASSERT_TRUE(p.complete) << p.error;
        // The height tells the two kinds apart: with no caption set, a camera picture has no
        // strip, while the offline picture carries its text in one and is 240 + 48 - 8 = 280 rows
        // high. A sequence such as FFFFOFFFFOF is what the checks below accept.
        kinds += p.height == 240u + 48u - 8u ? 'O' : 'F';
    }
    ASSERT_GE(std::count(kinds.begin(), kinds.end(), 'O'), 2) << kinds;
    EXPECT_EQ(kinds.find("OO"), std::string::npos) << "one for each time it went: " << kinds;
    EXPECT_EQ(kinds.front(), 'F') << kinds;
    EXPECT_EQ(kinds.back(), 'F') << "the first real frame replaced it: " << kinds;

    // The offline picture: flat grey, the strip reading the time the camera went, as told.
    const DecodedJpeg& offline = pictures[kinds.find('O')];
    // Nine points spread over the picture, near the edges and in the middle. The small tolerance
    // of 4 around 0x80 allows for JPEG rounding.
    for (unsigned y : {10u, 120u, 230u})
        for (unsigned x : {10u, 160u, 310u})
            EXPECT_NEAR(offline.pixel(x, y)[1], 0x80, 4);
    const std::string said = "uploaded a picture that says: ";
    const size_t at = err.find(said);
    ASSERT_NE(at, std::string::npos) << err;
    // Cuts out the text between the announcement and the next " (", so the caption can be rendered
    // again here exactly as the program says it was.
    const std::string text = err.substr(at + said.size(), err.find(" (", at) - at - said.size());
    ASSERT_EQ(text.rfind("Camera offline since 20", 0), 0u) << text;
    CaptionLook look;
    look.font = CaptionFont("DejaVu Sans", 14);
    look.fieldSize = QSize(320, 43);
    // Renders the caption and gives the mean difference in the green channel over the strip, rows
    // 240 to 279 of the picture against rows 0 to 39 of the rendering. The sum is divided by 40 *
    // 320 = 12800 in whole numbers, so the result is rounded down.
    auto distance = [&](const QString& caption) {
        const QImage expected = AsQImage(RenderCaption(caption, look, 320, 48));
        long total = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 320; ++x)
                total += std::abs(offline.pixel(unsigned(x), 240u + unsigned(y))[1] -
                                  qGreen(expected.pixel(x, y)));
        return total / (40 * 320);
    };
    EXPECT_LT(distance(QString::fromStdString(text)), 6);
    // The control for the line above: another text has to be clearly further off. If the announced
    // text is at distance 5, for example, "Camera online" must be above 12. Without it, a limit
    // that any mostly white strip meets would go unnoticed.
    EXPECT_GT(distance("Camera online"), 2 * distance(QString::fromStdString(text)) + 2);
}

namespace
{

// Bytes a terminal would act on (a CSI as one byte and as a character), a right-to-left override
// that turns what follows around, and a byte that is no UTF-8 at all.
const std::string kHostile = "\x9b[2J\xc2\x9b[31m \xe2\x80\xaegpj.exe \xff";
// The same as it may be shown.
const std::string kHostileShown = "?[2J?[31m ?gpj.exe ?";

bool holdsHostileBytes(const std::string& text)
{
    // The search for \x9b finds both forms of the CSI, since the character's second byte is the
    // same value. It would also match inside other UTF-8 characters, so it suits messages that are
    // otherwise plain ASCII.
    return text.find('\x9b') != std::string::npos ||
           text.find("\xe2\x80\xae") != std::string::npos || text.find('\xff') != std::string::npos;
}

// The status file as a monitoring system reads it: one JSON object in valid UTF-8, on one line.
QJsonObject parsedStatus(const std::string& text)
{
    // Uses EXPECT and not ASSERT, so it can return a value. After a parse error the object is
    // empty, and the caller's own checks of its fields run on that.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << text;
    EXPECT_EQ(std::count_if(text.begin(), text.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
              1)
        << "no control character but the last line break: " << text;
    return doc.object();
}

} // namespace

TEST(Broadcast, WhatAServerSaysReachesStandardErrorAndTheStatusFileOnlyAsText)
{
    using Session = FakeFtpServer::Session;
    // Each run ends; the status file an earlier run left then says what became of this one.
    struct Case {
        const char* what;
        std::function<void(FakeFtpServer&)> script; // none: no server listens
        int exitCode;
        std::string said; // on standard error and as the status's last error
    };
    const Case cases[] = {
        {"a refused picture",
         [](FakeFtpServer& server) {
             server.on("STOR", [](Session& s, const std::string&) { s.reply("553 " + kHostile); });
         },
         1, "553 " + kHostileShown},
        {"a server closing at once",
         [](FakeFtpServer& server) {
             server.onGreeting([](Session& s) {
                 s.reply("421 " + kHostile);
                 s.close();
             });
         },
         2, "421 " + kHostileShown},
        {"a refused login",
         [](FakeFtpServer& server) {
             server.on("PASS", [](Session& s, const std::string&) { s.reply("530 " + kHostile); });
         },
         3, "Incorrect Login"},
        {"no server", nullptr, 2, "The attempt to connect was rejected."},
    };
    // placeholder
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFtpServer server;
        int port = server.port();
        // Optional, because just the case without a script needs it. It is declared outside the if
        // so that the port stays refused until the run of this round has ended.
        std::optional<PortHold> nobody;
        if (c.script) {
            c.script(server);
        } else {
            port = FreeLoopbackPort();
            nobody.emplace(port);
        }
        TempDir dir;
        const std::string status = dir.file("status.json");
        // The earlier result claims 99 pictures and no error. A run that fails before its first
        // frame has to replace it, so 0 pictures and the new failure prove that the file was
        // written by this run.
        WriteFile(status, "{\"sent\":99,\"lastError\":null}\n");
        BroadcastProcess run(dir, fakeServerArgs(port, dir) +
                                      std::vector<std::string>{"--frames", "1", "--interval", "0",
                                                               "--status-file", status});
        EXPECT_EQ(run.exitCode(), c.exitCode) << run.err();
        const std::string err = run.err();
        EXPECT_FALSE(holdsHostileBytes(err)) << err;
        // The same text is expected on standard error and in the status. For the first two cases
        // it includes the cleaned form of the server's words, so the message is not just dropped
        // but still readable.
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        const std::string text = ReadFile(status);
        EXPECT_FALSE(holdsHostileBytes(text)) << text;
        const QJsonObject last = parsedStatus(text);
        EXPECT_EQ(last["sent"].toInt(), 0) << text;
        EXPECT_NE(last["lastError"].toString().toStdString().find(c.said), std::string::npos)
            << text;
    }
}

TEST(Broadcast, TheStatusFileIsReadableByItsOwnerAlone)
{
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        SCOPED_TRACE(mask);
        FakeFtpServer server;
        TempDir dir;
        const std::string status = dir.file("status.json");
        // A process inherits the umask at the fork, which happens inside the constructor below.
        // That is why the old value can be put back right after it without affecting the run.
        const mode_t previous = ::umask(mask); // the run takes it with it
        BroadcastProcess run(dir, fakeServerArgs(server.port(), dir) +
                                      std::vector<std::string>{"--frames", "1", "--interval", "0",
                                                               "--status-file", status});
        ::umask(previous);
        ASSERT_EQ(run.exitCode(), 0) << run.err();
        struct stat st {
        };
        ASSERT_EQ(::stat(status.c_str(), &st), 0);
        // The same mode is expected under both masks. With 022, a file created in the usual way
        // with 0666 would come out as 0644 and be readable by others, so the mode cannot be left
        // to the mask.
        EXPECT_EQ(st.st_mode & 07777, mode_t(0600));
    }
}

TEST(Broadcast, NamesThatWouldHarmOrMisleadAreRefusedAtStart)
{
    FakeFtpServer server;
    TempDir dir;
    const std::vector<std::string> args =
        fakeServerArgs(server.port(), dir) +
        std::vector<std::string>{"--frames", "1", "--interval", "0"};
    // The profile has real content here, so that an overwritten settings file would show in the
    // comparison at the end.
    const std::string profile = dir.file("qamo.INI"), settings = "[IMAGE]\r\nQuality=50\r\n";
    WriteFile(profile, settings);
    WriteFile(dir.file("elsewhere"), "kept\n");
    ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
    // A hard link is a second name for the same file, with nothing in the path to give it away.
    // The program has to recognise the settings file by more than its name for this case to be
    // refused.
    ASSERT_EQ(::link(profile.c_str(), dir.file("profile-too").c_str()), 0);
    // A device node needs root, or a container that lets root make one.
    const bool device = ::mknod(dir.file("device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    for (const char* name : {"empty", "blank"}) {
        // The blank file has an empty first line and text on the second. It is expected to count
        // as holding no password, so the second line must not be used in place of the first.
        WriteFile(dir.file(name), name == std::string("blank") ? "\nsecret\n" : "");
        ::chmod(dir.file(name).c_str(), 0600);
    }
    struct Case {
        std::vector<std::string> extra;
        const char* says;
    };
    // Several of these repeat an option that args already holds, such as "--file" and
    // "--password-file". The refusal can then appear only if the later value on the command line
    // is the one that counts.
    std::vector<Case> cases = {
        {{"--status-file", dir.file("link")}, "is a symbolic link"},
        {{"--status-file", dir.file("fifo")}, "is a named pipe"},
        {{"--status-file", dir.file("folder")}, "is a folder"},
        {{"--status-file", profile}, "is the settings file"},
        {{"--status-file", dir.file("profile-too")}, "is the settings file"},
        {{"--status-file", dir.file("password")}, "is the password file"},
        {{"--file", "pics/"}, "--file must name a file, not a folder"},
        {{"--file", "pics/.."}, "--file must name a file, not a folder"},
        {{"--password-file", dir.file("folder")}, "is a folder"},
        {{"--password-file", dir.file("empty")}, "holds no password"},
        {{"--password-file", dir.file("blank")}, "holds no password"},
        {{"--password-file", "/dev/zero"}, "is longer than 4096 bytes"},
    };
    if (device)
        cases.push_back({{"--status-file", dir.file("device")}, "is a device"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra[0] + " " + c.extra[1]);
        BroadcastProcess run(dir, args + c.extra);
        EXPECT_EQ(run.exitCode(), 2) << run.err();
        EXPECT_NE(run.err().find(c.says), std::string::npos) << run.err();
    }
    // The arguments would lead to a working upload if the bad name were accepted, so the absence
    // of connections shows that the names are checked before the login.
    EXPECT_EQ(server.connections(), 0) << "refused before anything was opened";
    EXPECT_EQ(ReadFile(profile), settings);
    EXPECT_EQ(ReadFile(dir.file("elsewhere")), "kept\n");
    struct Kept {
        const char* name;
        mode_t type;
    };
    for (const Kept& k : {Kept{"link", S_IFLNK}, Kept{"fifo", S_IFIFO}, Kept{"folder", S_IFDIR},
                          Kept{"device", S_IFCHR}}) {
        struct stat st {
        };
        // The node could not be made without the right to do so, and its case was left out above
        // too; there is nothing to look at then.
        if (k.type == S_IFCHR && !device)
            continue;
        // lstat again, so that the link itself is examined. A program that replaced the name by a
        // new file would leave a regular file here, which S_IFMT tells apart from the former type.
        ASSERT_EQ(::lstat(dir.file(k.name).c_str(), &st), 0) << k.name;
        EXPECT_EQ(st.st_mode & S_IFMT, k.type) << k.name << " is still what it was";
    }
}

TEST(Broadcast, ThePasswordLeavesTheEnvironmentAndTheRunCannotBeDumped)
{
    // As a service runs it: as a user who is not root, the password in the environment.
    // GStreamer starts a helper to scan its plug-ins when it has no registry yet; this one writes
    // down what it inherited.
    FakeFtpServer server;
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string program = dir.file("qamo-broadcast");
    std::filesystem::copy_file(builtProgram(), program);
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    // The program and the scanner stay outside the folder that is given away. Only the registry,
    // temporary files and the scanner's output are written by the unprivileged user, and they go
    // to own.
    const std::string own = dir.file("own"), scanner = dir.file("scanner"),
                      inherited = own + "/inherited";
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    ASSERT_TRUE(GiveToUnprivilegedUser(own));
    // The script records its environment and fails on purpose. The run still has to deliver
    // pictures, as GStreamer can load its plug-ins without the helper.
    WriteFile(scanner, "#!/bin/sh\nenv > " + inherited + "\nexit 1\n");
    ASSERT_EQ(::chmod(scanner.c_str(), 0755), 0);
    const std::string secret = "not for children 7";
    // The registry file does not exist yet, which is what makes GStreamer look for plug-ins and
    // call the scanner at all.
    Launch launch{dir.path(),
                  {"QAMO_PASSWORD=" + secret, "GST_REGISTRY=" + own + "/registry.bin",
                   "GST_PLUGIN_SCANNER=" + scanner, "TMPDIR=" + own, "XDG_RUNTIME_DIR",
                   "HOME=/nonexistent"},
                  true,
                  program};
    BroadcastProcess run(dir,
                         {"--server", "127.0.0.1", "--port", std::to_string(server.port()),
                          "--login", "qamo", "--file", "cam.jpg", "--source", "test", "--size",
                          "320x240", "--profile", dir.file("qamo.INI"), "--interval", "0.2"},
                         launch);
    // Two uploads mean that the start is over, including the login and the scan, so the entries in
    // /proc are read from a process that has settled.
    ASSERT_TRUE(run.waitFor([&] { return run.countInErr(" bytes, ") >= 2; })) << run.err();
    const std::string proc = "/proc/" + std::to_string(run.pid());
    EXPECT_EQ(ReadFile(proc + "/environ").find(secret), std::string::npos)
        << "the environment the process started with no longer holds it";
    // A process that cannot be dumped has its entries in /proc handed to root, out of reach of
    // other processes of its own user.
    const std::string procStatus = ReadFile(proc + "/status");
    const size_t uidAt = procStatus.find("Uid:\t");
    ASSERT_NE(uidAt, std::string::npos);
    // The text searched for is five characters long with its tab, hence + 5. The first number
    // after it is the real user id, and strtol stops at the tab that follows.
    const long uid = std::strtol(procStatus.c_str() + uidAt + 5, nullptr, 10);
    ASSERT_NE(uid, 0) << "runs as a user who is not root";
    struct stat st {
    };
    ASSERT_EQ(::stat((proc + "/environ").c_str(), &st), 0);
    EXPECT_NE(long(st.st_uid), uid) << "the run can be dumped";
    run.signal(SIGTERM);
    EXPECT_EQ(run.exitCode(), 0) << run.err();

    const std::string childEnvironment = ReadFile(inherited);
    // Checked first, because an empty file would also contain no password, and the two checks
    // below would then pass without having seen a helper.
    ASSERT_NE(childEnvironment.find("GST_REGISTRY="), std::string::npos)
        << "GStreamer started no helper: " << run.err();
    EXPECT_EQ(childEnvironment.find("QAMO_PASSWORD"), std::string::npos) << childEnvironment;
    EXPECT_EQ(childEnvironment.find(secret), std::string::npos);
    const std::vector<std::string> commands = server.commands();
    // The password still has to work after it has left the environment: it appears in the PASS
    // command as it was given, spaces included.
    EXPECT_NE(std::find(commands.begin(), commands.end(), "PASS " + secret), commands.end())
        << "the one copy kept logged in";
}

// Over SFTP: a key login to a server whose host key is pinned publishes every picture whole with
// no password at all; without the pin, the unknown key ends the run before the login with its
// fingerprint said; the check passes and leaves the picture alone; a destination written
// sftp://user@host:port/path publishes as the options do; FTP's options are refused with SFTP.
TEST(Broadcast, PublishesOverSftpOnlyToATrustedHostKey)
{
    const std::string why = SshdServer::cannotRunHere();
    if (!why.empty())
        GTEST_SKIP() << why;
    SshdServer server;
    ASSERT_TRUE(server.start()) << server.error();
    TempDir dir;
    const std::string finalName = server.rootDir() + "/cam.jpg";
    // Names the key file and an absolute path on the server, but not the host key. Each run below
    // adds the pin or leaves it out, so the difference between them lies in that option.
    const std::vector<std::string> args = {
        "--protocol", "sftp",     "--server", "127.0.0.1", "--port",    std::to_string(server.port()),
        "--login",    server.user(), "--identity", server.clientKey(), "--file", finalName,
        "--source",   "test",     "--size",   "320x240",   "--profile", dir.file("qamo.INI")};
    BroadcastProcess pinned(dir, args + std::vector<std::string>{"--ssh-fingerprint",
                                                                 server.fingerprint(), "--frames",
                                                                 "2", "--interval", "0"});
    ASSERT_EQ(pinned.exitCode(), 0) << pinned.err();
    EXPECT_NE(pinned.err().find("frames uploaded: 2, frames failed: 0"), std::string::npos)
        << pinned.err();
    const DecodedJpeg jpeg = DecodeJpeg(bytesOf(finalName));
    ASSERT_TRUE(jpeg.error.empty()) << jpeg.error;
    EXPECT_TRUE(jpeg.complete);
    EXPECT_EQ(jpeg.width, 320u);
    EXPECT_FALSE(FileExists(finalName + ".tmp"));

    // Kept so that the refused run and the check can both be shown to leave the published file as
    // it was.
    const std::string before = ReadFile(finalName);
    BroadcastProcess unknown(dir, args + std::vector<std::string>{"--frames", "1"});
    EXPECT_NE(unknown.exitCode(), 0);
    EXPECT_NE(unknown.err().find("The server's host key is not known"), std::string::npos)
        << unknown.err();
    EXPECT_NE(unknown.err().find(server.fingerprint()), std::string::npos) << unknown.err();
    EXPECT_EQ(ReadFile(finalName), before);

    BroadcastProcess check(dir, args + std::vector<std::string>{"--ssh-fingerprint",
                                                                server.fingerprint(), "--check"});
    EXPECT_EQ(check.exitCode(), 0) << check.err();
    EXPECT_EQ(ReadFile(finalName), before);

    // The same destination written as one sftp:// address.
    BroadcastProcess url(dir, {"--server", "sftp://" + server.user() + "@127.0.0.1:" +
                                               std::to_string(server.port()) + finalName,
                               "--identity", server.clientKey(), "--ssh-fingerprint",
                               server.fingerprint(), "--source", "test", "--size", "64x48",
                               "--frames", "1", "--interval", "0", "--profile",
                               dir.file("qamo.INI")});
    EXPECT_EQ(url.exitCode(), 0) << url.err();
    // A smaller size than in the runs before, so a width of 64 proves that this run has published
    // the picture; 320 would be the old file.
    EXPECT_EQ(DecodeJpeg(bytesOf(finalName)).width, 64u);

    BroadcastProcess tls(dir, args + std::vector<std::string>{"--tls"});
    EXPECT_EQ(tls.exitCode(), 2);
    EXPECT_NE(tls.err().find("--tls and --tls-fingerprint are for FTP"), std::string::npos)
        << tls.err();
}

// On a terminal, a key file is asked a passphrase for only when it has one: a plain key logs in
// without a prompt, a protected one prompts and logs in with what is typed. With standard input
// elsewhere (as under nohup) a protected key in PEM's format is refused and said, and nothing
// waits on the run's terminal for the passphrase that OpenSSL would ask there itself.
TEST(Broadcast, OnATerminalOnlyAProtectedKeyIsAskedItsPassphrase)
{
    const std::string why = SshdServer::cannotRunHere();
    if (!why.empty())
        GTEST_SKIP() << why;
    SshdServer server;
    ASSERT_TRUE(server.start()) << server.error();
    TempDir dir;
    // The runs differ in the key file alone. The pinned fingerprint keeps the question of the host
    // key out of the way, so anything that appears on the terminal comes from the key.
    const auto argsWith = [&](const std::string& key) {
        return std::vector<std::string>{
            "--protocol", "sftp", "--server", "127.0.0.1", "--port", std::to_string(server.port()),
            "--login", server.user(), "--identity", key, "--ssh-fingerprint",
            server.fingerprint(), "--file", server.rootDir() + "/cam.jpg", "--source", "test",
            "--size", "64x48", "--frames", "1", "--interval", "0", "--profile",
            dir.file("qamo.INI")};
    };
    for (const bool protectedKey : {false, true}) {
        SCOPED_TRACE(protectedKey ? "protected key" : "plain key");
        const std::string key = protectedKey ? server.protectedKey() : server.clientKey();
        // Has to be made before the run, which inherits it as standard input at the fork. Each
        // round gets a new one, so text from the first cannot be taken for output of the second.
        TerminalOnStdin terminal;
        ASSERT_TRUE(terminal.ok());
        Launch launch{dir.path(), {}};
        launch.onTerminal = true;
        BroadcastProcess run(dir, argsWith(key), launch);
        const std::string prompt = "Passphrase for " + key + ": ";
        if (protectedKey) {
            // Nothing is typed before the prompt has been seen. That shows the prompt really
            // comes, and the passphrase is not sent to a program that has not asked yet.
            const std::string said = terminal.readUntil(prompt, 20000);
            EXPECT_NE(said.find(prompt), std::string::npos) << said;
            terminal.typeLater(SshdServer::kKeyPassphrase);
        }
        EXPECT_EQ(run.exitCode(20s), 0) << run.err();
        if (!protectedKey) {
            // A limit of zero returns what has been written so far. As the run has ended by then,
            // an empty string means that the terminal was not written to.
            EXPECT_EQ(terminal.readUntil(prompt, 0), "");
        }
        EXPECT_NE(run.err().find("frames uploaded: 1, frames failed: 0"), std::string::npos)
            << run.err();
    }

    const std::string pemKey = dir.file("pem-key");
    // PEM's own format is asked for with -m, since the keys of the test server do not cover it.
    // The phrase is set on the command line so that ssh-keygen asks nothing.
    ASSERT_EQ(
        std::system(("ssh-keygen -q -t rsa -b 2048 -m PEM -N 'a phrase' -f " + pemKey).c_str()),
        0);
    TerminalOnStdin terminal;
    ASSERT_TRUE(terminal.ok());
    Launch launch{dir.path(), {}};
    launch.onTerminal = true;
    launch.stdinElsewhere = true;
    BroadcastProcess run(dir, argsWith(pemKey), launch);
    const int code = run.exitCode(20s);
    // The code -1 means that the run was still alive after 20 s, most likely at a prompt; what
    // stands on the terminal is added to the message. Any other code but 0 is accepted, as the
    // message below carries the reason.
    EXPECT_NE(code, -1) << "still waiting: " << terminal.readUntil("phrase", 1000);
    EXPECT_NE(code, 0);
    EXPECT_NE(run.err().find("The key file \"" + pemKey + "\" cannot be used"), std::string::npos)
        << run.err();
    EXPECT_EQ(terminal.readUntil("phrase", 1000), "");
}

// Over WebDAV: the pictures go up whole under the final name with the password from the
// environment, and the run says once that it travelled in the clear; the check passes and leaves
// the picture alone; a wrong password ends the run with 3; SFTP's and S3's options are refused.
TEST(Broadcast, PublishesOverWebDav)
{
    const std::string why = NginxDavServer::cannotRunHere();
    if (!why.empty())
        GTEST_SKIP() << why;
    NginxDavServer server;
    ASSERT_TRUE(server.start()) << server.error();
    TempDir dir;
    const std::string finalName = server.rootDir() + "/cam.jpg";
    // No password file is named, so each run takes the password from the environment it is started
    // with. That lets the same list serve the good and the wrong password.
    const std::vector<std::string> args = {
        "--protocol", "webdav",   "--server", "127.0.0.1", "--port",    std::to_string(server.port()),
        "--login",    server.user(), "--file", "cam.jpg",  "--source",  "test",
        "--size",     "320x240",  "--profile", dir.file("qamo.INI")};
    const std::vector<std::string> password = {"QAMO_PASSWORD=" + server.password()};
    BroadcastProcess run(dir, args + std::vector<std::string>{"--frames", "2", "--interval", "0"},
                         password);
    ASSERT_EQ(run.exitCode(), 0) << run.err();
    EXPECT_NE(run.err().find("frames uploaded: 2, frames failed: 0"), std::string::npos)
        << run.err();
    EXPECT_NE(run.err().find("without --tls the login and the password travel in the clear"),
              std::string::npos)
        << run.err();
    const DecodedJpeg jpeg = DecodeJpeg(bytesOf(finalName));
    ASSERT_TRUE(jpeg.error.empty()) << jpeg.error;
    EXPECT_TRUE(jpeg.complete);
    EXPECT_EQ(jpeg.width, 320u);
    EXPECT_FALSE(FileExists(finalName + ".tmp"));

    const std::string before = ReadFile(finalName);
    BroadcastProcess check(dir, args + std::vector<std::string>{"--check"}, password);
    EXPECT_EQ(check.exitCode(), 0) << check.err();
    EXPECT_EQ(ReadFile(finalName), before);

    BroadcastProcess wrong(dir, args + std::vector<std::string>{"--frames", "1"},
                           std::vector<std::string>{"QAMO_PASSWORD=not it"});
    // The same code as for a refused FTP login, so callers need not know which protocol was used.
    EXPECT_EQ(wrong.exitCode(), 3) << wrong.err();
    EXPECT_NE(wrong.err().find("The server refused the login (PROPFIND /)"), std::string::npos)
        << wrong.err();
    EXPECT_EQ(wrong.err().find("not it"), std::string::npos) << wrong.err();
    EXPECT_EQ(ReadFile(finalName), before);
}

// Over the receiver script, as a web host runs it (as a user who is not root when the test is
// root): the pictures land whole under the name after the script's path, a reader polling it
// never finds it missing or partial; the check leaves it alone; a secret that differs ends the
// run as a refused login, and one too short is refused before anything is sent.
TEST(Broadcast, PublishesOverTheReceiverScript)
{
    const std::string why = PhpReceiver::cannotRunHere();
    if (!why.empty())
        GTEST_SKIP() << why;
    PhpReceiver receiver(true);
    ASSERT_TRUE(receiver.installScript("qamo-receiver.php", receiver.configuration()));
    ASSERT_TRUE(receiver.start()) << receiver.error();
    TempDir dir;
    const std::string finalName = receiver.target() + "/cam.jpg";
    WriteFile(dir.file("secret"), std::string(PhpReceiver::kSecret) + "\n");
    ::chmod(dir.file("secret").c_str(), 0600);
    // Takes the secret's file as its parameter, because the runs with a wrong and a short secret
    // differ from the good one in nothing else.
    auto argsWith = [&](const std::string& secretFile) {
        return std::vector<std::string>{
            "--protocol", "receiver", "--server", "127.0.0.1", "--port",
            std::to_string(receiver.port()), "--file", "/qamo-receiver.php/cam.jpg",
            "--password-file", secretFile, "--source", "test", "--size", "320x240",
            "--profile", dir.file("qamo.INI")};
    };
    const std::vector<std::string> args = argsWith(dir.file("secret"));
    std::atomic<bool> done{false};
    // Written by the reader thread and read by the test after join. Looks are counted from the
    // first picture that was found, so the failure messages can say out of how many the bad ones
    // came.
    std::atomic<int> missing{0}, partial{0}, looks{0};
    std::thread reader([&] {
        while (!done) {
            // From the first picture on.
            const std::string bytes = ReadFile(finalName);
            // Before the first picture the file is naturally absent, and such a look does not
            // count. Once a picture has been seen, an empty result means that the name was missing
            // for a moment.
            if (bytes.empty() && looks == 0)
                continue;
            if (bytes.empty())
                ++missing;
            else if (!wholePicture(bytes))
                ++partial;
            ++looks;
        }
    });
    BroadcastProcess run(dir, args + std::vector<std::string>{"--frames", "8", "--interval", "0"});
    // The code is stored and the thread joined before anything is asserted. An ASSERT that left
    // the test with the thread still joinable would end the whole test program through
    // std::terminate.
    const int code = run.exitCode();
    done = true;
    reader.join();
    ASSERT_EQ(code, 0) << run.err();
    EXPECT_NE(run.err().find("frames uploaded: 8, frames failed: 0"), std::string::npos)
        << run.err();
    EXPECT_NE(run.err().find("without --tls the pictures travel in the clear"), std::string::npos)
        << run.err();
    EXPECT_EQ(missing, 0) << "of " << looks << " looks";
    EXPECT_EQ(partial, 0) << "of " << looks << " looks";
    const DecodedJpeg jpeg = DecodeJpeg(bytesOf(finalName));
    ASSERT_TRUE(jpeg.error.empty()) << jpeg.error;
    EXPECT_TRUE(jpeg.complete);
    EXPECT_EQ(jpeg.width, 320u);
    // Exactly one entry, so neither a temporary file nor an earlier picture stays behind in the
    // folder the script publishes to.
    EXPECT_EQ(entriesOf(receiver.target()), std::vector<std::string>{"cam.jpg"});

    const std::string before = ReadFile(finalName);
    BroadcastProcess check(dir, args + std::vector<std::string>{"--check"});
    EXPECT_EQ(check.exitCode(), 0) << check.err();
    EXPECT_EQ(ReadFile(finalName), before);
    EXPECT_EQ(entriesOf(receiver.target()), std::vector<std::string>{"cam.jpg"});

    // 40 characters are long enough for the script, so this secret passes the check of its length
    // and is refused for its signature. The 31 characters of the next one are one short of the 32
    // required, and that run ends with 2 instead of 3.
    WriteFile(dir.file("other"), std::string(40, 'o') + "\n");
    ::chmod(dir.file("other").c_str(), 0600);
    BroadcastProcess wrong(dir, argsWith(dir.file("other")) +
                                    std::vector<std::string>{"--frames", "1"});
    EXPECT_EQ(wrong.exitCode(), 3) << wrong.err();
    EXPECT_NE(wrong.err().find("(bad-signature): the signature does not match"),
              std::string::npos)
        << wrong.err();
    WriteFile(dir.file("short"), std::string(31, 's') + "\n");
    ::chmod(dir.file("short").c_str(), 0600);
    BroadcastProcess shortSecret(dir, argsWith(dir.file("short")) +
                                          std::vector<std::string>{"--frames", "1"});
    EXPECT_EQ(shortSecret.exitCode(), 2) << shortSecret.err();
    EXPECT_NE(shortSecret.err().find("the receiver's secret is 31 bytes; the script takes one of "
                                     "at least 32"),
              std::string::npos)
        << shortSecret.err();
    EXPECT_EQ(ReadFile(finalName), before);
}

// With --mqtt the broker learns of every frame from the running program, logged in with the
// password from the environment (which leaves it there); killed, the program's last will says
// it is gone. A password file wins over the environment; a password the broker refuses is said
// once and the pictures go on.
TEST(Broadcast, TheMqttBrokerHearsTheRunAndItsLastWillWhenItIsKilled)
{
    const std::string secret = "broker secret 9";
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start("cam", secret)) << broker.error();
    // The subscriber listens before the first run starts, so its list holds what both runs
    // published, and the checks below can speak about the whole history.
    MqttSubscriber subscriber(broker.port());
    ASSERT_TRUE(subscriber.subscribed());
    RecordingServer server;
    TempDir dir;
    const std::vector<std::string> mqtt = {"--mqtt", "mqtt://127.0.0.1:" +
                                                         std::to_string(broker.port()),
                                           "--mqtt-login", "cam", "--mqtt-name", "roof"};
    // The file has the wrong password while the environment holds the right one. A refusal by the
    // broker therefore shows that the file was used.
    WriteFile(dir.file("mqtt-password"), "wrong\n");
    ::chmod(dir.file("mqtt-password").c_str(), 0600);
    BroadcastProcess refused(dir,
                             fakeServerArgs(server.port(), dir) + mqtt +
                                 std::vector<std::string>{"--frames", "2", "--interval", "0",
                                                          "--mqtt-password-file",
                                                          dir.file("mqtt-password")},
                             std::vector<std::string>{"QAMO_MQTT_PASSWORD=" + secret});
    // The broker is not what the run is for: both pictures go up and the code is 0, although the
    // connection was refused.
    EXPECT_EQ(refused.exitCode(), 0) << refused.err();
    EXPECT_EQ(refused.countInErr("qamo-broadcast: MQTT: the broker 127.0.0.1:" +
                                 std::to_string(broker.port()) + " refused the connection: "),
              1u)
        << refused.err();
    EXPECT_NE(refused.err().find("frames uploaded: 2, frames failed: 0"), std::string::npos)
        << refused.err();

    BroadcastProcess run(dir,
                         fakeServerArgs(server.port(), dir) + mqtt +
                             std::vector<std::string>{"--interval", "0.2", "--mqtt-picture"},
                         std::vector<std::string>{"QAMO_MQTT_PASSWORD=" + secret});
    // Two states are waited for, so the run has logged in to the broker and reported more than
    // once before its environment and messages are examined.
    ASSERT_TRUE(subscriber.waitFor([](const std::vector<MqttMessage>& heard) {
        return std::count_if(heard.begin(), heard.end(), [](const MqttMessage& m) {
                   return m.topic == "qamo/roof/state";
               }) >= 2;
    })) << run.err();
    EXPECT_EQ(ReadFile("/proc/" + std::to_string(run.pid()) + "/environ").find(secret),
              std::string::npos);
    const QJsonObject state = parsedStatus(subscriber.on("qamo/roof/state").back());
    EXPECT_GE(state["sent"].toInt(), 1);
    EXPECT_TRUE(wholePicture(subscriber.on("qamo/roof/picture").back()));
    // Exactly one "online" over both runs. The refused one did not get as far as publishing, and
    // the good one does not repeat it with every frame.
    EXPECT_EQ(subscriber.on("qamo/roof/availability"), std::vector<std::string>{"online"});

    run.signal(SIGKILL);
    // Here the program gets no chance to end in its own way, so the code is 128 + 9 = 137, and
    // nothing it does itself could have sent the "offline" below.
    EXPECT_EQ(run.exitCode(), 128 + SIGKILL);
    EXPECT_TRUE(subscriber.waitFor([](const std::vector<MqttMessage>& heard) {
        return heard.back().topic == "qamo/roof/availability" && heard.back().payload == "offline";
    })) << "the last will";
}

// A broker name whose lookup hangs, as with a resolver that never answers, does not hold the end
// of the run: the lookup, which nothing can cut short, is left behind.
TEST(Broadcast, ABrokerNameThatHangsInItsLookupDoesNotHoldTheStop)
{
    FakeFtpServer server;
    TempDir dir;
    // The run's own entry replaces the variable, so the options the tests were started with are
    // put in front of the added one. An unset variable gives a null pointer, which becomes an
    // empty string.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // A sanitized run's runtime comes after the preloaded library: its check of that is off.
    BroadcastProcess run(dir,
                         fakeServerArgs(server.port(), dir) +
                             std::vector<std::string>{"--interval", "0.2", "--mqtt",
                                                      "mqtt://broker.slow.test:1883"},
                         std::vector<std::string>{
                             std::string("LD_PRELOAD=") + QAMO_SLOW_LOOKUP_PRELOAD,
                             std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                                 ":verify_asan_link_order=0"});
    ASSERT_TRUE(run.waitFor([&] { return run.countInErr(" bytes, ") >= 2; })) << run.err();
    // Measured from just before the signal, so the time the uploads took does not count. exitCode
    // alone would allow 60 s, which is too close to the length of the lookup to tell a held stop
    // from a free one.
    const auto stopped = std::chrono::steady_clock::now();
    run.signal(SIGTERM);
    EXPECT_EQ(run.exitCode(), 0) << run.err();
    // The lookup alone takes a minute.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 20s) << run.err();
    EXPECT_NE(run.err().find("frames failed: 0"), std::string::npos) << run.err();
}

// A run that ends before its first frame tells the broker why, as the status file does: the
// state with the failure, then "offline".
TEST(Broadcast, ARunThatEndsAsItStartsTellsTheBrokerWhyThenOffline)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error();
    MqttSubscriber subscriber(broker.port());
    ASSERT_TRUE(subscriber.subscribed());
    using Session = FakeFtpServer::Session;
    struct Case {
        const char* name;                // the instance, so each run has topics of its own
        std::vector<std::string> change; // pairs of an option and its new value ("" drops it)
        std::function<void(FakeFtpServer&)> script;
        int exitCode;
        const char* why; // in the state's last error
    };
    // Three points at which a run can fail early: the source, the login and the command line
    // itself. The last shows that the broker is told even when a required option is missing, as
    // long as the broker's own options can be read.
    const Case cases[] = {
        {"source", {"--source", "/dev/video99"}, nullptr, 2, "/dev/video99"},
        {"login",
         {},
         [](FakeFtpServer& server) {
             server.on("PASS", [](Session& s, const std::string&) { s.reply("530 No."); });
         },
         3,
         "Incorrect Login"},
        {"nofile", {"--file", ""}, nullptr, 2, "--file is required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server;
        if (c.script)
            c.script(server);
        TempDir dir;
        std::vector<std::string> args;
        const std::vector<std::string> given = fakeServerArgs(server.port(), dir);
        // Goes through the arguments in pairs and looks in c.change for a new value. {"--source",
        // "/dev/video99"} replaces the source, and {"--file", ""} leaves the option out together
        // with its value, because an empty value is not added.
        for (size_t i = 0; i + 1 < given.size(); i += 2) {
            std::string value = given[i + 1];
            for (size_t k = 0; k + 1 < c.change.size(); k += 2)
                if (c.change[k] == given[i])
                    value = c.change[k + 1];
            if (!value.empty())
                args.insert(args.end(), {given[i], value});
        }
        BroadcastProcess run(dir, args + std::vector<std::string>{
                                             "--frames", "1", "--interval", "0", "--mqtt",
                                             "mqtt://127.0.0.1:" + std::to_string(broker.port()),
                                             "--mqtt-name", c.name});
        EXPECT_EQ(run.exitCode(), c.exitCode) << run.err();
        const std::string prefix = std::string("qamo/") + c.name;
        // "offline" is waited for, as it is the last message of a run. The messages for this
        // instance before it have been heard by then, so the list can be examined afterwards.
        ASSERT_TRUE(subscriber.waitFor([&](const std::vector<MqttMessage>& heard) {
            return std::any_of(heard.begin(), heard.end(), [&](const MqttMessage& m) {
                return m.topic == prefix + "/availability" && m.payload == "offline";
            });
        })) << run.err();
        // In the order they were heard: the failure, then offline as the last word.
        std::vector<MqttMessage> told;
        for (const MqttMessage& m : subscriber.messages())
            if (m.topic == prefix + "/state" || m.topic == prefix + "/availability")
                told.push_back(m);
        ASSERT_GE(told.size(), 2u);
        EXPECT_EQ(told.back().payload, "offline");
        // Counted from the end, so messages sent earlier, such as an "online", do not matter. With
        // told holding online, state and offline, the entry at 3 - 2 = 1 is the state that carries
        // the failure.
        const MqttMessage& state = told[told.size() - 2];
        ASSERT_EQ(state.topic, prefix + "/state");
        const QJsonObject fields = parsedStatus(state.payload);
        EXPECT_EQ(fields["sent"].toInt(), 0);
        EXPECT_NE(fields["lastError"].toString().toStdString().find(c.why), std::string::npos)
            << state.payload;
    }
}
