// Real FTP servers for tests and benchmarks: each runs on 127.0.0.1 at a free port, serves a
// temporary root folder to one user with a password, and is stopped by its PID when the object
// goes away.
//
//     PyftpdlibServer server;            // or VsftpdServer
//     ASSERT_TRUE(server.start()) << server.error();
//     ... connect to 127.0.0.1:server.port() as server.user() / server.password() ...
//     ReadFile(server.rootDir() + "/cam.jpg");
#pragma once

#include "tests/support/temp_dir.h"

#include <string>
#include <sys/types.h>
#include <vector>

class FtpServer
{
  public:
    virtual ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    // Starts the server and waits (a few seconds at most) until it takes connections. False,
    // with error() saying why, when it cannot run here.
    virtual bool start() = 0;
    // Stops the server and the sessions it forked (its process group); the destructor does it
    // too.
    void stop();

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    // The folder the user sees as "/": what is stored under name lands in rootDir()/name.
    const std::string& rootDir() const { return rootDir_; }
    const std::string& error() const { return error_; }
    // Every command line the server has received, in order, with the argument of PASS hidden
    // ("PASS ****").
    virtual std::vector<std::string> commands() const = 0;

  protected:
    FtpServer(std::string user, std::string password);
    // Runs argv with stdout and stderr going to files in the work folder; false when the
    // program could not be run.
    bool spawn(const std::vector<std::string>& argv);
    bool exited();              // the program has ended (it is then reaped)
    std::string output() const; // what it wrote to stdout and stderr so far
    bool waitUntilAccepting(int port, const std::string& host = "127.0.0.1");
    // For a server that prints its port on a line once it listens: takes that port and waits
    // until it takes connections; `name` says which server did not start.
    bool waitForPrintedPort(const std::string& name, const std::string& host = "127.0.0.1");

    TempDir work_;
    std::string user_;
    std::string password_;
    std::string rootDir_;
    std::string error_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// pyftpdlib, run by Debian's python3. Started again after stop(), it comes back on the same port
// with the same folder, as a restarted server would.
class PyftpdlibServer : public FtpServer
{
  public:
    explicit PyftpdlibServer(std::string user = "qamo", std::string password = "cam pass 1");
    // The address it listens on, before start(): "::1" serves over IPv6.
    void setHost(const std::string& host) { host_ = host; }
    bool start() override;
    std::vector<std::string> commands() const override;

  private:
    std::string host_ = "127.0.0.1";
};

// vsftpd in standalone mode, with a real login: the user is a virtual user checked against a
// password file of its own (pam_userdb), and PAM reads its service file from the server's folder
// (vsftpd_preload.c), so nothing outside the test changes. As root it runs as it is; as anyone
// else, as root of a user namespace of its own.
class VsftpdServer : public FtpServer
{
  public:
    explicit VsftpdServer(std::string user = "qamo", std::string password = "cam pass 1");
    bool start() override;
    std::vector<std::string> commands() const override;
    // Lines added to its configuration before start(), e.g. "pasv_enable=YES\n"; later lines
    // win over the fixture's own.
    void addConfig(const std::string& lines) { extraConfig_ += lines; }

    // Why vsftpd cannot run here (neither root nor a user namespace), for a test to skip with;
    // empty when it can.
    static std::string cannotRunHere();

    // Seconds after which vsftpd closes an idle control connection (it says "421 Timeout."
    // first); 0 keeps its own 300. Set before start().
    int idleSessionTimeout = 0;
    // The port start() uses, or 0 for a free one of its choosing; after a stop() the server
    // comes back on the port it had.
    void setPort(int port) { port_ = port; }

  private:
    bool startAt(int port);

    bool inNamespace_ = false;
    std::string rootHome_;
    std::string extraConfig_;
};

// Debian's python3, which has the Python servers' packages (not one a user's PATH may put first).
inline constexpr const char* kDebianPython = "/usr/bin/python3";

// Runs argv (argv[0] a path) with no input, its output and errors into the files `out` and
// `err`; its PID, or -1 with `error` set.
pid_t SpawnProgram(const std::vector<std::string>& argv, const std::string& out,
                   const std::string& err, std::string& error);
// Whether a TCP connection to host (a numeric address) and port is taken now.
bool ConnectsTo(const std::string& host, int port);

// A port on 127.0.0.1 that nothing listens on at the moment.
int FreeLoopbackPort();
// Why `name` cannot be looked up here (a fresh root may have no /etc/hosts, so not even
// "localhost"), or empty when it can.
std::string WhyNameDoesNotResolve(const std::string& name);
// A port on 127.0.0.1 between 2000 and 9999 that nothing listens on at the moment.
int FreeLowLoopbackPort();
