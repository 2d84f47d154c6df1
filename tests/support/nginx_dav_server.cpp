/*
 * Builds an nginx configuration in the work folder, starts nginx on it through the base class and
 * answers questions about the run from what it leaves behind. start() must write the login file,
 * certificate copies and configuration before it hands the tree to the unprivileged user, and
 * spawns last. The two access logs named in that configuration feed commands() and
 * connectionsUsed(), while workers() reads /proc under the PID that spawn() recorded.
 */
#include "tests/support/nginx_dav_server.h"

#include "tests/support/unprivileged_user.h"

#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const kNginx = "/usr/sbin/nginx";
} // namespace

// The flag stays set only when the test is root, since only root can switch to another user;
// start() relies on that when it chooses how to launch.
NginxDavServer::NginxDavServer(bool unprivileged)
    : FtpServer("qamo", "cam pass 1"), unprivileged_(unprivileged && ::geteuid() == 0)
{
}

std::string NginxDavServer::cannotRunHere()
{
    if (::access(kNginx, X_OK) != 0)
        return "nginx is not installed (scripts/install-deps)";
    return "";
}

std::vector<std::string> NginxDavServer::commands() const
{
    return ReadLines(work_.file("access.log"));
}

// The kernel lists a thread's direct children here, and nginx's master forks its workers from its
// main thread, whose thread ID equals its PID.
std::vector<pid_t> NginxDavServer::workers() const
{
    std::vector<pid_t> found;
    std::istringstream children(ReadFile("/proc/" + std::to_string(pid_) + "/task/" +
                                         std::to_string(pid_) + "/children"));
    for (pid_t child; children >> child;)
        found.push_back(child);
    return found;
}

size_t NginxDavServer::connectionsUsed() const
{
    std::set<std::string> connections;
    std::istringstream log(ReadFile(work_.file("connections.log")));
    for (std::string line; std::getline(log, line);)
        connections.insert(line);
    return connections.size();
}

bool NginxDavServer::start()
{
    error_ = cannotRunHere();
    if (!error_.empty())
        return false;
    rootDir_ = work_.file("root");
    ::mkdir(rootDir_.c_str(), 0755);
    const std::string temp = work_.file("temp");
    ::mkdir(temp.c_str(), 0700);
    WriteFile(work_.file("users"), user_ + ":{PLAIN}" + password_ + "\n");
    // A port from an earlier start is kept, so the server comes back at the same address.
    if (port_ == 0)
        port_ = FreeLoopbackPort();
    const bool root = ::geteuid() == 0;
    std::string tls;
    if (!certificate_.empty()) {
        // Copies of its own, which a server that is not root may read.
        WriteFile(work_.file("server.pem"), ReadFile(certificate_));
        WriteFile(work_.file("server.key"), ReadFile(key_));
        tls = " ssl;\n    ssl_certificate " + work_.file("server.pem") +
              ";\n    ssl_certificate_key " + work_.file("server.key");
    }
    // nginx heeds "user" only when its master is root, so the line is left out otherwise. Both
    // access_log lines stand at the same level and each gets every request. The temp paths replace
    // built-in ones that a server without root may not be able to write.
    std::string config =
        std::string(root && !unprivileged_ ? "user nobody nogroup;\n" : "") +
        "worker_processes 1;\npid " + work_.file("nginx.pid") + ";\nerror_log " +
        work_.file("error.log") +
        " info;\nevents { worker_connections 64; }\nhttp {\n"
        "  log_format qamo '$request_method $uri $status';\n  access_log " +
        work_.file("access.log") + " qamo;\n  log_format connection '$connection';\n"
        "  access_log " + work_.file("connections.log") + " connection;\n"
        "  client_body_temp_path " + temp +
        "/body;\n  proxy_temp_path " + temp + "/proxy;\n  fastcgi_temp_path " + temp +
        "/fastcgi;\n  uwsgi_temp_path " + temp + "/uwsgi;\n  scgi_temp_path " + temp +
        "/scgi;\n  server {\n    listen " + address_ + ":" + std::to_string(port_) + tls +
        ";\n    root " + rootDir_ +
        ";\n    dav_methods PUT DELETE MKCOL MOVE;\n    create_full_put_path off;\n"
        "    dav_access user:rw group:r all:r;\n    client_max_body_size 64m;\n"
        "    auth_basic \"qamo\";\n    auth_basic_user_file " +
        work_.file("users") + ";\n  }\n}\n";
    WriteFile(work_.file("nginx.conf"), config);
    // With "daemon off" nginx stays in the foreground, so the PID spawned is the master's, which
    // workers() and stop() need.
    std::vector<std::string> argv = {kNginx, "-p", work_.path(), "-e", work_.file("error.log"),
                                     "-c", work_.file("nginx.conf"), "-g", "daemon off;"};
    // Whoever serves the requests writes the pictures and reads the logins.
    GiveTreeToUnprivilegedUser(work_.path());
    if (!spawn(unprivileged_ ? AsUnprivilegedUser(argv) : argv))
        return false;
    if (!waitUntilAccepting(port_)) {
        error_ += ReadFile(work_.file("error.log"));
        stop();
        return false;
    }
    return true;
}
