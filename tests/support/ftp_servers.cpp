#include "tests/support/ftp_servers.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
using namespace std::chrono_literals;

constexpr auto kStartLimit = 10s;
constexpr auto kStopLimit = 5s;
constexpr const char* kUnshare = "/usr/bin/unshare";
constexpr const char* kEnv = "/usr/bin/env";
constexpr const char* kVsftpd = "/usr/sbin/vsftpd";

// Our environment without the variables that would point Debian's python elsewhere.
std::vector<std::string> childEnvironment()
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "PYTHON", 6) != 0)
            env.emplace_back(*entry);
    }
    return env;
}

std::vector<char*> cStrings(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}


const char* const kPyftpdlibScript = R"PY(
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

user, password, root, log, port, host = sys.argv[1:7]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")

class Handler(FTPHandler):
    def pre_process_command(self, line, cmd, arg):
        with open(log, "a", encoding="utf-8", errors="replace") as f:
            f.write(("PASS ****" if cmd == "PASS" else line) + "\n")
        return super().pre_process_command(line, cmd, arg)

Handler.authorizer = authorizer
server = FTPServer((host, int(port)), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)PY";

const char* const kUserDbScript = R"PY(
import dbm.ndbm, sys
db = dbm.ndbm.open(sys.argv[1], "n", 0o600)
db[sys.argv[2].encode()] = sys.argv[3].encode()
db.close()
)PY";

// A user namespace where only our own user is mapped, as root, with a mount namespace of its own.
// The mounts it starts with receive from ours but never send back, so what is mounted there
// stays there without a propagation change (which would need "/" to be a mount point).
const std::vector<std::string> kUserNamespace = {kUnshare,  "--user",        "--map-root-user",
                                                 "--mount", "--propagation", "unchanged"};

// Mounts $1 over $2, then becomes the rest of its arguments (same PID all along: unshare, sh and
// env exec, they do not fork).
const char* const kMountThenRun = "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"";

// Runs argv with stdin from /dev/null and stdout, stderr into the files named; -1, with error
// saying why, when it cannot be run.

// The processes started by `parent`, and by those, now.
std::vector<pid_t> descendantsOf(pid_t parent)
{
    std::vector<std::pair<pid_t, pid_t>> children; // (pid, parent pid)
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])))
            continue;
        // The parent's pid follows the state, after the name in parentheses.
        const std::string stat = ReadFile(entry.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        pid_t ppid = 0;
        if (fields >> state >> ppid)
            children.emplace_back(static_cast<pid_t>(std::atoi(name.c_str())), ppid);
    }
    std::vector<pid_t> found{parent};
    for (size_t i = 0; i < found.size(); ++i)
        for (const auto& [pid, ppid] : children)
            if (ppid == found[i])
                found.push_back(pid);
    found.erase(found.begin());
    return found;
}

// Waits for a program that should end at once; one that does not is killed. True when it ended
// by itself with exit code 0.
bool endsWell(pid_t pid)
{
    const auto limit = std::chrono::steady_clock::now() + kStartLimit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= limit) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Empty when this user can make the server's user namespace and mount in it; else why not.
std::string userNamespaceProblem()
{
    TempDir probe;
    std::vector<std::string> argv = kUserNamespace;
    argv.insert(argv.end(),
                {"/bin/sh", "-c", kMountThenRun, "sh", probe.path(), probe.path(), "/bin/true"});
    std::string error;
    pid_t pid = SpawnProgram(argv, probe.file("out"), probe.file("err"), error);
    if (pid > 0 && endsWell(pid))
        return "";
    if (pid > 0) {
        error = ReadFile(probe.file("err"));
        while (!error.empty() && std::isspace(static_cast<unsigned char>(error.back())))
            error.pop_back();
    }
    return "vsftpd needs root or a user namespace, and neither is available here (" + error + ")";
}

std::string maskPass(const std::string& line)
{
    if (line.size() >= 4 && strncasecmp(line.c_str(), "PASS", 4) == 0)
        return "PASS ****";
    return line;
}
} // namespace

bool ConnectsTo(const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ok = fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) == 0;
    if (fd >= 0)
        ::close(fd);
    ::freeaddrinfo(found);
    return ok;
}

pid_t SpawnProgram(const std::vector<std::string>& argv, const std::string& out,
                   const std::string& err, std::string& error)
{
    std::vector<std::string> args = argv;
    std::vector<std::string> env = childEnvironment();
    std::vector<char*> cArgs = cStrings(args);
    std::vector<char*> cEnv = cStrings(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, cArgs[0], &actions, nullptr, cArgs.data(), cEnv.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error = "cannot run " + argv[0] + ": " + std::strerror(rc);
        return -1;
    }
    return pid;
}

int FreeLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

int FreeLowLoopbackPort()
{
    // Each test program starts at a place of its own, so that programs running side by side
    // rarely try the same port.
    static int next = 2000 + int(::getpid() % 8000);
    for (int tries = 0; tries < 400; ++tries) {
        next = 2000 + (next - 2000 + 53) % 8000;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(next));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (free)
            return next;
    }
    return 0;
}

FtpServer::FtpServer(std::string user, std::string password)
    : user_(std::move(user)), password_(std::move(password)), rootDir_(work_.file("root"))
{
    std::filesystem::create_directory(rootDir_);
}

FtpServer::~FtpServer()
{
    stop();
}

void FtpServer::stop()
{
    if (pid_ <= 0)
        return;
    // The sessions it forked (vsftpd's run in sessions of their own) go with it, as they would
    // when a server machine goes down; they are found before the server ends and they lose it.
    const std::vector<pid_t> sessions = descendantsOf(pid_);
    ::kill(pid_, SIGTERM);
    for (pid_t session : sessions)
        ::kill(session, SIGKILL);
    const auto limit = std::chrono::steady_clock::now() + kStopLimit;
    while (!exited() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(10ms);
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

bool FtpServer::spawn(const std::vector<std::string>& argv)
{
    pid_t pid = SpawnProgram(argv, work_.file("stdout"), work_.file("stderr"), error_);
    if (pid <= 0)
        return false;
    pid_ = pid;
    return true;
}

bool FtpServer::exited()
{
    if (pid_ <= 0)
        return true;
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
    }
    return false;
}

std::string FtpServer::output() const
{
    return ReadFile(work_.file("stdout")) + ReadFile(work_.file("stderr"));
}

bool FtpServer::waitUntilAccepting(int port, const std::string& host)
{
    const auto limit = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < limit) {
        if (exited()) {
            error_ = "the server ended at once: " + output();
            return false;
        }
        if (ConnectsTo(host, port))
            return true;
        std::this_thread::sleep_for(20ms);
    }
    error_ = "the server did not take connections in time: " + output();
    stop();
    return false;
}

bool FtpServer::waitForPrintedPort(const std::string& name, const std::string& host)
{
    const auto limit = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < limit) {
        std::string printed = ReadFile(work_.file("stdout"));
        if (printed.find('\n') != std::string::npos) {
            port_ = std::atoi(printed.c_str());
            if (port_ > 0)
                return waitUntilAccepting(port_, host);
            break;
        }
        if (exited())
            break;
        std::this_thread::sleep_for(20ms);
    }
    error_ = name + " did not start: " + output();
    stop();
    return false;
}

PyftpdlibServer::PyftpdlibServer(std::string user, std::string password)
    : FtpServer(std::move(user), std::move(password))
{
}

bool PyftpdlibServer::start()
{
    if (!spawn({kDebianPython, "-c", kPyftpdlibScript, user_, password_, rootDir_, work_.file("commands"),
                std::to_string(port_), host_}))
        return false;
    // The script prints the port it was given once it listens.
    return waitForPrintedPort("pyftpdlib", host_);
}

std::vector<std::string> PyftpdlibServer::commands() const
{
    std::vector<std::string> lines;
    std::istringstream log(ReadFile(work_.file("commands")));
    for (std::string line; std::getline(log, line);)
        lines.push_back(maskPass(line));
    return lines;
}

VsftpdServer::VsftpdServer(std::string user, std::string password)
    : FtpServer(std::move(user), std::move(password))
{
}

std::string VsftpdServer::cannotRunHere()
{
    if (::geteuid() == 0)
        return "";
    static const std::string problem = userNamespaceProblem();
    return problem;
}

bool VsftpdServer::start()
{
    inNamespace_ = ::geteuid() != 0;
    if (inNamespace_) {
        error_ = cannotRunHere();
        if (!error_.empty())
            return false;
        // vsftpd enters the guest user's home before its own folder, and root's home is not
        // ours to enter: the namespace gets an empty one in its place.
        const passwd* root = ::getpwnam("root");
        if (!root || !root->pw_dir || !*root->pw_dir) {
            error_ = "root has no home folder in the user database";
            return false;
        }
        rootHome_ = root->pw_dir;
        std::filesystem::create_directory(work_.file("home"));
    }
    // LD_PRELOAD splits its value at spaces and colons, which the build folder may hold.
    std::error_code ec;
    std::filesystem::copy_file(QAMO_VSFTPD_PRELOAD, work_.file("preload.so"),
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec || work_.path().find_first_of(" :") != std::string::npos) {
        error_ = "cannot give vsftpd its preload library in " + work_.path() +
                 (ec ? ": " + ec.message() : ": the path holds a space or a colon");
        return false;
    }
    // Password file in the Berkeley DB form pam_userdb reads (it adds ".db" to the name).
    if (!spawn({kDebianPython, "-c", kUserDbScript, work_.file("users"), user_, password_}))
        return false;
    const bool written = endsWell(pid_);
    pid_ = -1;
    if (!written) {
        error_ = "cannot write the password file: " + output();
        return false;
    }
    std::filesystem::create_directory(work_.file("pam.d"));
    WriteFile(work_.file("pam.d/vsftpd"), "auth required pam_userdb.so db=" + work_.file("users") +
                                              "\naccount required pam_permit.so\n"
                                              "session required pam_permit.so\n");
    std::filesystem::create_directory(work_.file("empty"));

    // A server started again, or given a port before it starts, comes back on that port.
    if (port_ > 0)
        return startAt(port_);
    // The port is chosen before vsftpd binds it; another program may take it in between.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (startAt(FreeLoopbackPort()))
            return true;
    }
    return false;
}

bool VsftpdServer::startAt(int port)
{
    port_ = port;
    std::ostringstream conf;
    conf << "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" << port << "\n"
         << "background=NO\n"
         << "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\n"
         // The virtual user works as root inside its chroot, the test's folder.
         << "guest_enable=YES\nguest_username=root\nvirtual_use_local_privs=YES\n"
         << "local_root=" << rootDir_ << "\nchroot_local_user=YES\nallow_writeable_chroot=YES\n"
         << "local_umask=022\n"
         << "pam_service_name=vsftpd\n"
         << "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
         << "pasv_enable=NO\nconnect_from_port_20=NO\n"
         << "xferlog_enable=NO\ndual_log_enable=YES\nlog_ftp_protocol=YES\n"
         << "vsftpd_log_file=" << work_.file("vsftpd.log") << "\n"
         << "xferlog_file=" << work_.file("xferlog") << "\n";
    if (idleSessionTimeout > 0)
        conf << "idle_session_timeout=" << idleSessionTimeout << "\n";
    conf << extraConfig_;
    if (inNamespace_) {
        // Only root is mapped in the namespace, so the half that talks to the client before the
        // login runs as root too. Its jail must be a folder it cannot write: "/" belongs to a
        // user the namespace does not map.
        conf << "nopriv_user=root\nsecure_chroot_dir=/\n";
    } else {
        conf << "secure_chroot_dir=" << work_.file("empty") << "\n";
    }
    WriteFile(work_.file("vsftpd.conf"), conf.str());

    std::vector<std::string> argv = {kEnv, "LD_PRELOAD=" + work_.file("preload.so"),
                                     "QAMO_PAM_DIR=" + work_.file("pam.d"), kVsftpd,
                                     work_.file("vsftpd.conf")};
    if (inNamespace_) {
        std::vector<std::string> launcher = kUserNamespace;
        launcher.insert(launcher.end(),
                        {"/bin/sh", "-c", kMountThenRun, "sh", work_.file("home"), rootHome_});
        argv.insert(argv.begin(), launcher.begin(), launcher.end());
    }
    if (!spawn(argv))
        return false;
    return waitUntilAccepting(port);
}

std::vector<std::string> VsftpdServer::commands() const
{
    // Lines like: ... FTP command: Client "127.0.0.1", "STOR cam.jpg.tmp"
    std::vector<std::string> lines;
    std::istringstream log(ReadFile(work_.file("vsftpd.log")));
    const std::string marker = "FTP command: Client \"";
    for (std::string line; std::getline(log, line);) {
        size_t at = line.find(marker);
        if (at == std::string::npos)
            continue;
        size_t start = line.find("\", \"", at + marker.size());
        if (start == std::string::npos || line.back() != '"')
            continue;
        start += 4;
        lines.push_back(maskPass(line.substr(start, line.size() - 1 - start)));
    }
    return lines;
}

std::string WhyNameDoesNotResolve(const std::string& name)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (error == 0) {
        ::freeaddrinfo(found);
        return {};
    }
    return "\"" + name + "\" does not resolve on this machine: " + ::gai_strerror(error);
}
