// What a service manager learns from qamo-broadcast's exit code, and what a plain login says.
#include "tests/support/fake_ftp_server.h"
#include "tests/support/ftp_servers.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the built qamo-broadcast as a child process against a local FTP server and judges it from
// outside, by its exit code and its standard error. A test brings its server up first, because
// argsFor puts the port into the command line next to the path of a password file it writes.
// runBroadcast then spawns the program, waits for it and returns both results in a Finished. The
// temporary directory holds the password file and the captured output, so it has to outlive the
// run.
extern char** environ;

using Session = FakeFtpServer::Session;

namespace
{

struct Finished {
    // An exit status lies in 0 to 255, so -1 can match no expected code: it remains when the spawn
    // fails or a signal ends the child.
    int code = -1;
    std::string err;
};

// One run to its end, with its standard error kept; the run itself bounds every wait it makes.
Finished runBroadcast(const TempDir& dir, const std::vector<std::string>& args)
{
    const std::string program = std::string(QAMO_BINARY_DIR) + "/broadcast/qamo-broadcast";
    // argv only borrows its pointers: program and args must stay unchanged until posix_spawn
    // returns. The casts are there because its argv parameter takes non-const char pointers.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string errPath = dir.file("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // A file, unlike a pipe, needs no reader while the child runs, so waiting first and reading
    // afterwards cannot block on a full pipe.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    Finished run;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        return run;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.code = WEXITSTATUS(status);
    run.err = ReadFile(errPath);
    return run;
}

std::vector<std::string> argsFor(int port, const std::string& password, const TempDir& dir)
{
    WriteFile(dir.file("password"), password + "\n");
    ::chmod(dir.file("password").c_str(), 0600);
    return {"--server", "127.0.0.1", "--port",          std::to_string(port),
            "--login",  "qamo",      "--password-file", dir.file("password"),
            "--file",   "cam.jpg",   "--source",        "test",
            "--size",   "64x48",     "--frames",        "1",
            "--profile", dir.file("qamo.INI")};
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". An empty text gives 0.
size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

const std::string kInTheClear = "the login and the password travel in the clear";

} // namespace

// Only the server's no to the login has code 3, which the unit does not restart on; whatever
// waiting may mend keeps 2, with --retry too where the server refuses.
TEST(BroadcastExitCode, OnlyARefusedLoginEndsWithCode3)
{
    struct Case {
        const char* what;
        // Called on the new server before the program starts, so its handlers are in place for the
        // first connection.
        std::function<void(FakeFtpServer&)> script;
        std::vector<std::string> extra;
        int code;
        std::string said;
    };
    const auto refuseLogin = [](FakeFtpServer& s) {
        s.on("PASS", [](Session& x, const std::string&) { x.reply("530 Login incorrect."); });
    };
    // Only the two 530 cases get as far as PASS; the others end at the greeting or at AUTH. That
    // is why code 3 can also stand for "the password went out" in the last check of the loop.
    const std::vector<Case> cases = {
        {"530 to PASS", refuseLogin, {}, 3, "Incorrect Login"},
        {"530 to PASS, with --retry", refuseLogin, {"--retry"}, 3, "Incorrect Login"},
        {"421 at the greeting",
         [](FakeFtpServer& s) {
             s.onGreeting([](Session& x) {
                 x.reply("421 Too many users.");
                 x.close();
             });
         },
         {},
         2,
         "421 Too many users"},
        {"an SSH server's banner for a greeting",
         [](FakeFtpServer& s) {
             s.onGreeting([](Session& x) { x.reply("SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3"); });
         },
         {},
         2,
         "That is an SSH server: choose SFTP."},
        {"AUTH TLS refused",
         [](FakeFtpServer& s) {
             s.on("AUTH", [](Session& x, const std::string&) { x.reply("502 No TLS here."); });
         },
         {"--tls"},
         2,
         "502 No TLS here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new server for each case, so that no handler of an earlier case answers in a later
        // one.
        FakeFtpServer server;
        c.script(server);
        TempDir dir;
        std::vector<std::string> args = argsFor(server.port(), "pw", dir);
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Finished run = runBroadcast(dir, args);
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        // Holds for the --retry case as well: a refused login must end the run without another
        // attempt being announced.
        EXPECT_EQ(run.err.find("trying again"), std::string::npos) << run.err;
        // Said only where the password went out.
        EXPECT_EQ(count(run.err, kInTheClear), c.code == 3 ? 1u : 0u) << run.err;
    }
}

// A plain-FTP run says once, at its start, that the password is not protected; a TLS run not.
TEST(BroadcastExitCode, APlainLoginSaysOnceThatThePasswordTravelsInTheClear)
{
    PyftpdlibServer server;
    ASSERT_TRUE(server.start()) << server.error();
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "--tls" : "plain");
        TempDir dir;
        std::vector<std::string> args = argsFor(server.port(), server.password(), dir);
        if (tls)
            args.push_back("--tls");
        const Finished run = runBroadcast(dir, args);
        EXPECT_EQ(count(run.err, kInTheClear), tls ? 0u : 1u) << run.err;
        // The exit code is asserted for the plain run only; the --tls run is judged by the absence
        // of the notice.
        if (!tls) {
            EXPECT_EQ(run.code, 0) << run.err;
        }
    }
}
