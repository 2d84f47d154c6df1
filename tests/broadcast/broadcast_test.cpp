// qamo-broadcast run as its users run it, against a real FTP server on 127.0.0.1.
#include "tests/image/jpeg_test_support.h"
#include "tests/support/fake_ftp_server.h"
#include "tests/support/ftp_servers.h"
#include "tests/support/temp_dir.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

using namespace std::chrono_literals;

// One run of the command with its standard error kept in a file.
class BroadcastProcess
{
  public:
    BroadcastProcess(const TempDir& dir, std::vector<std::string> args,
                     std::vector<std::string> env = {})
        : errPath_(dir.file("stderr.txt"))
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            int fd = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDERR_FILENO);
            int devNull = ::open("/dev/null", O_RDONLY);
            ::dup2(devNull, STDIN_FILENO); // no terminal: no password prompt
            ::chdir(dir.path().c_str());
            unsetenv("QAMO_PASSWORD");
            unsetenv("QAMO_PROFILE");
            for (const std::string& e : env)
                putenv(const_cast<char*>(e.c_str()));
            std::string bin = std::string(QAMO_BINARY_DIR) + "/broadcast/qamo-broadcast";
            std::vector<char*> argv{bin.data()};
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(bin.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~BroadcastProcess()
    {
        if (pid_ > 0 && !done_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    std::string err() const { return ReadFile(errPath_); }
    void signal(int sig) { ::kill(pid_, sig); }

    // Waits until `ready` holds, at most `limit`.
    bool waitFor(const std::function<bool()>& ready, std::chrono::seconds limit = 30s)
    {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (ready())
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return ready();
    }
    size_t countInErr(const std::string& what) const
    {
        std::string text = err();
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // The exit code, after waiting at most `limit`; -1 when it did not end.
    int exitCode(std::chrono::seconds limit = 60s)
    {
        int status = 0;
        bool ended = waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
        if (!ended)
            return -1;
        done_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    std::string errPath_;
    pid_t pid_ = -1;
    bool done_ = false;
};

std::vector<std::string> serverArgs(const FtpServer& server, const TempDir& dir)
{
    WriteFile(dir.file("password"), server.password() + "\n");
    ::chmod(dir.file("password").c_str(), 0600);
    return {"--server", "127.0.0.1",   "--port",          std::to_string(server.port()),
            "--login",  server.user(), "--password-file", dir.file("password"),
            "--file",   "cam.jpg",     "--source",        "test",
            "--size",   "320x240",     "--profile",       dir.file("qamo.INI")};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<BYTE> bytesOf(const std::string& path)
{
    std::string s = ReadFile(path);
    return {s.begin(), s.end()};
}

} // namespace

TEST(Broadcast, FiveFramesLandWithTheCaptionUnderThePicture)
{
    PyftpdlibServer server;
    ASSERT_TRUE(server.start()) << server.error();
    TempDir dir;
    BroadcastProcess run(dir, serverArgs(server, dir) +
                                  std::vector<std::string>{
                                      "--frames", "5", "--interval", "0", "--caption", "WWWWWWWW",
                                      "--font", "DejaVu Sans,20", "--caption-height", "48"});
    ASSERT_EQ(run.exitCode(), 0) << run.err();
    EXPECT_EQ(run.countInErr(" bytes, "), 5u) << run.err(); // one line a frame
    EXPECT_NE(run.err().find("frames uploaded: 5, frames failed: 0"), std::string::npos)
        << run.err();

    DecodedJpeg jpeg = DecodeJpeg(bytesOf(server.rootDir() + "/cam.jpg"));
    ASSERT_TRUE(jpeg.error.empty()) << jpeg.error;
    EXPECT_TRUE(jpeg.complete);
    EXPECT_EQ(jpeg.width, 320u);
    EXPECT_EQ(jpeg.height, 240u + 48u - 8u);
    // The test pattern's top-left bar is light grey: the picture is upright.
    auto topLeft = jpeg.pixel(10, 10);
    EXPECT_GT(topLeft[0], 150);
    EXPECT_NEAR(topLeft[0], topLeft[2], 30);
    // The caption's letters are dark pixels on the white strip.
    int dark = 0, white = 0;
    for (unsigned y = 242; y < jpeg.height; ++y)
        for (unsigned x = 0; x < 320; ++x) {
            auto p = jpeg.pixel(x, y);
            dark += p[0] + p[1] + p[2] < 200 ? 1 : 0;
            white += p[0] + p[1] + p[2] > 700 ? 1 : 0;
        }
    EXPECT_GT(dark, 200);
    EXPECT_GT(white, 3000);
    EXPECT_FALSE(FileExists(server.rootDir() + "/cam.tmp"));
    EXPECT_FALSE(FileExists(dir.file("qamo.INI"))) << "the profile is read, never written";
    EXPECT_FALSE(FileExists(dir.file("qamo-capture.INI"))) << "nor the capture driver's, --size";
}

TEST(Broadcast, AWrongPasswordEndsWithTheLoginErrorAndCode2)
{
    PyftpdlibServer server;
    ASSERT_TRUE(server.start()) << server.error();
    TempDir dir;
    std::vector<std::string> args = serverArgs(server, dir);
    WriteFile(dir.file("password"), "wrong\n");
    BroadcastProcess run(dir, args + std::vector<std::string>{"--frames", "1"});
    EXPECT_EQ(run.exitCode(), 2);
    EXPECT_NE(run.err().find("Incorrect Login"), std::string::npos) << run.err();
    EXPECT_EQ(run.err().find("wrong"), std::string::npos) << "the password is never shown";
    EXPECT_FALSE(FileExists(server.rootDir() + "/cam.jpg"));
}

TEST(Broadcast, SigtermFinishesTheImageInFlightAndLeavesACompletePicture)
{
    PyftpdlibServer server;
    ASSERT_TRUE(server.start()) << server.error();
    TempDir dir;
    BroadcastProcess run(dir, serverArgs(server, dir) +
                                  std::vector<std::string>{"--interval", "0", "--quality", "90"});
    ASSERT_TRUE(run.waitFor([&] { return run.countInErr(" bytes, ") >= 3; })) << run.err();
    run.signal(SIGTERM);
    EXPECT_EQ(run.exitCode(), 0) << run.err();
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
    const int port = server.port();
    server.stop();
    ASSERT_TRUE(run.waitFor([&] { return run.countInErr("trying again") >= 1; })) << run.err();

    ASSERT_TRUE(server.start()) << server.error(); // the same port and folder again
    ASSERT_EQ(server.port(), port);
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
    const std::vector<std::string> base = {
        "--server", "127.0.0.1", "--login",   "u",
        "--file",   "cam.jpg",   "--profile", dir.file("qamo.INI")};
    struct Case {
        std::vector<std::string> extra;
        const char* says;
    };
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra[0]);
        BroadcastProcess run(dir, base + c.extra);
        EXPECT_EQ(run.exitCode(), 2);
        std::string err = run.err();
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_NE(err.find("Usage: qamo-broadcast"), std::string::npos);
        EXPECT_EQ(err.find("secret"), std::string::npos) << "a refused password is not echoed";
    }
    BroadcastProcess noServer(dir, {"--login", "u", "--file", "c.jpg"});
    EXPECT_EQ(noServer.exitCode(), 2);
    EXPECT_NE(noServer.err().find("--server is required"), std::string::npos);
    BroadcastProcess noPassword(dir, base);
    EXPECT_EQ(noPassword.exitCode(), 2);
    EXPECT_NE(noPassword.err().find("no password"), std::string::npos) << noPassword.err();
    EXPECT_FALSE(FileExists(dir.file("qamo.INI")));
}
