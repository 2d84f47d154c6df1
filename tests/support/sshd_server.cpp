/*
 * Makes throwaway ssh keys, writes an sshd configuration around them and runs sshd in the
 * foreground until its log says it listens. The key paths are fixed in the constructor, makeKeys()
 * fills them, and start() then picks the port, writes the configuration, hands the files over if
 * needed and spawns. The client helpers depend on that order: writeKnownHosts() needs both the
 * host key and the port.
 */
#include "tests/support/sshd_server.h"

#include "tests/support/unprivileged_user.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;
const char* const kSshd = "/usr/sbin/sshd";
const char* const kSshKeygen = "/usr/bin/ssh-keygen";
const char* const kSetpriv = "/usr/bin/setpriv";
constexpr auto kStartLimit = 10s;

std::string userName(uid_t uid)
{
    const passwd* entry = ::getpwuid(uid);
    return entry ? entry->pw_name : "";
}

// Runs a shell line on paths of our own temporary folder; what it printed, or nothing.
std::string commandOutput(const std::string& line)
{
    std::string out;
    if (FILE* pipe = ::popen(line.c_str(), "r")) {
        char buffer[512];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        // Output of a command that failed is dropped, even if it printed something first.
        if (::pclose(pipe) != 0)
            out.clear();
    }
    return out;
}

bool makeKey(const std::string& path, const std::string& passphrase = "")
{
    return std::system((std::string(kSshKeygen) + " -q -t ed25519 -N '" + passphrase + "' -f " +
                        path +
                        " </dev/null >/dev/null 2>&1")
                           .c_str()) == 0;
}
} // namespace

// The login name is that of the account sshd will run as, and the password is empty because logins
// go by key. The flag stays false unless the test is root.
SshTestServer::SshTestServer(bool unprivileged)
    : FtpServer(userName(unprivileged && ::geteuid() == 0 ? kUnprivilegedUid : ::geteuid()), ""),
      unprivileged_(unprivileged && ::geteuid() == 0)
{
    hostKey_ = work_.file("host_ed25519");
    clientKey_ = work_.file("client_ed25519");
    strangerKey_ = work_.file("stranger_ed25519");
    protectedKey_ = work_.file("protected_ed25519");
}

std::string SshTestServer::cannotMakeKeysHere()
{
    if (::access(kSshKeygen, X_OK) != 0)
        return "OpenSSH's ssh-keygen is not installed (scripts/install-deps)";
    return "";
}

bool SshTestServer::makeKeys()
{
    error_ = cannotMakeKeysHere();
    if (!error_.empty())
        return false;
    // The host key is made first and its file is looked for here, so a second start keeps the same
    // keys and fingerprint.
    if (!FileExists(hostKey_) &&
        !(makeKey(hostKey_) && makeKey(clientKey_) && makeKey(strangerKey_) &&
          makeKey(protectedKey_, kKeyPassphrase))) {
        error_ = "ssh-keygen could not make the keys";
        return false;
    }
    ::chmod(hostKey_.c_str(), 0600);
    // ssh-keygen prints the size, the fingerprint, then the comment: from "256 SHA256:abc host
    // (ED25519)" the two cuts leave "SHA256:abc". With no output, find() gives npos, npos + 1
    // wraps to 0, and the fingerprint is empty.
    const std::string line = commandOutput(std::string(kSshKeygen) + " -l -f " + hostKey_ + ".pub");
    fingerprint_ = line.substr(line.find(' ') + 1);
    fingerprint_ = fingerprint_.substr(0, fingerprint_.find(' '));
    // The stranger key is left out on purpose, so a login with it is refused.
    WriteFile(authorizedKeys(), ReadFile(clientKey_ + ".pub") + ReadFile(protectedKey_ + ".pub"));
    return true;
}

// Call it after the last file is written: only what exists by then changes owner. setpriv goes in
// front of the command, drops root's groups and executes sshd in its own place, so the PID stays
// the same.
void SshTestServer::runUnprivileged(std::vector<std::string>& argv)
{
    if (!unprivileged_)
        return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(work_.path()))
        GiveToUnprivilegedUser(entry.path());
    GiveToUnprivilegedUser(work_.path());
    argv.insert(argv.begin(), {kSetpriv, "--reuid=" + std::to_string(kUnprivilegedUid),
                               "--regid=" + std::to_string(kUnprivilegedGid), "--clear-groups"});
}

// Walks the process tree from the listener down, since /proc names only direct children and sshd's
// sessions fork again. If 100 has child 101 and that has child 102, the result is 101, 102,
// without 100 itself. Before a start pid_ is -1 and the result is empty.
std::vector<pid_t> SshTestServer::sessions() const
{
    std::vector<pid_t> found;
    std::vector<pid_t> parents = {pid_};
    while (!parents.empty() && pid_ > 0) {
        const pid_t parent = parents.back();
        parents.pop_back();
        const std::string path =
            "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
        std::istringstream children(ReadFile(path));
        for (pid_t child; children >> child;) {
            found.push_back(child);
            parents.push_back(child);
        }
    }
    return found;
}

std::string SshdServer::cannotRunHere()
{
    if (::access(kSshd, X_OK) != 0)
        return "OpenSSH's sshd is not installed (scripts/install-deps)";
    return cannotMakeKeysHere();
}

// OpenSSH looks up a host on a port other than 22 as "[host]:port", so port_ must already be
// chosen.
std::string SshTestServer::writeKnownHosts(const std::string& host) const
{
    const std::string path = work_.file("known_hosts");
    WriteFile(path, "[" + host + "]:" + std::to_string(port_) + " " +
                        ReadFile(hostKey_ + ".pub"));
    return path;
}

bool SshdServer::start()
{
    error_ = cannotRunHere();
    if (!error_.empty() || !makeKeys())
        return false;
    if (port_ == 0)
        port_ = FreeLoopbackPort();
    // A server that is root separates its privileges into this folder, which Debian's service
    // makes at its start.
    if (::geteuid() == 0)
        ::mkdir("/run/sshd", 0755);
    // sshd keeps the first value it reads for a keyword, so the extra lines come first and win,
    // and "UsePAM yes" beats the "UsePAM no" further down.
    const std::string config = work_.file("sshd_config");
    // Without PAM, sshd refuses a user whose password is locked, as the unprivileged user's is;
    // PAM's account check passes it. Root needs no PAM.
    WriteFile(config, extraConfig_ + (unprivileged_ ? "UsePAM yes\n" : "") + "Port " + std::to_string(port_) +
                          "\nListenAddress 127.0.0.1\nHostKey " + hostKey_ +
                          "\nAuthorizedKeysFile " + authorizedKeys() +
                          "\nPidFile " + work_.file("sshd.pid") +
                          "\nSubsystem sftp " + sftpServer_ + "\nStrictModes no\nUsePAM no\n"
                          "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                          "PermitRootLogin prohibit-password\nLogLevel VERBOSE\n");
    // -D keeps sshd from detaching, so the spawned PID stays the listener's; -e sends its log to
    // stderr, which the loop below reads.
    std::vector<std::string> argv = {kSshd, "-D", "-e", "-f", config};
    runUnprivileged(argv);
    if (!spawn(argv))
        return false;
    const auto limit = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < limit) {
        // Waiting for sshd's own line shows that this server has the port; a connection alone
        // could be taken by another program.
        if (ReadFile(work_.file("stderr")).find("Server listening") != std::string::npos)
            return waitUntilAccepting(port_);
        // A server that ends early, say over a bad configuration line, fails at once instead of
        // after ten seconds.
        if (exited())
            break;
        std::this_thread::sleep_for(20ms);
    }
    error_ = "sshd did not start: " + output();
    stop();
    return false;
}
