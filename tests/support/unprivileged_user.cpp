/*
 * Lets a test run as root do parts of its work as the unprivileged user, by dropping rights in a
 * forked child, by prefixing a command with setpriv, or by handing files over. When the test is
 * not root, dropping and handing over succeed without doing anything. RunAsUserWhoIsNotRoot joins
 * the pieces: it forks, drops root, runs the body and collects its standard error through a pipe.
 */
#include "tests/support/unprivileged_user.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

bool DropRootInChild()
{
    if (::geteuid() != 0)
        return true;
    // Groups go first and the user last, since a process that has given up uid 0 may no longer
    // change its groups. Setting the real, effective and saved ids together leaves none to switch
    // back to.
    return ::setgroups(0, nullptr) == 0 &&
           ::setresgid(kUnprivilegedGid, kUnprivilegedGid, kUnprivilegedGid) == 0 &&
           ::setresuid(kUnprivilegedUid, kUnprivilegedUid, kUnprivilegedUid) == 0 &&
           ::geteuid() == kUnprivilegedUid;
}

bool GiveToUnprivilegedUser(const std::string& path)
{
    if (::geteuid() != 0)
        return true;
    return ::chown(path.c_str(), kUnprivilegedUid, kUnprivilegedGid) == 0;
}

void GiveTreeToUnprivilegedUser(const std::string& folder)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        GiveToUnprivilegedUser(entry.path());
    GiveToUnprivilegedUser(folder);
}

std::vector<std::string> AsUnprivilegedUser(std::vector<std::string> argv)
{
    if (::geteuid() == 0)
        argv.insert(argv.begin(), {"/usr/bin/setpriv",
                                   "--reuid=" + std::to_string(kUnprivilegedUid),
                                   "--regid=" + std::to_string(kUnprivilegedGid),
                                   "--clear-groups"});
    return argv;
}

std::string PlantFile(const std::string& base, const std::string& folder, mode_t folderMode,
                      const std::string& name, mode_t fileMode, const std::string& content,
                      bool otherOwner)
{
    const std::string dir = base + "/" + folder;
    const std::string file = dir + "/" + name;
    // A folder that is already there is used as it is. A new one starts as 0700 so that the file
    // can be written before the final mode is set.
    if ((::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST))
        return {};
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    // chmod sets the exact bits whatever the umask. The file comes before the folder, whose new
    // mode may forbid reaching the file.
    if (::chmod(file.c_str(), fileMode) != 0 || ::chmod(dir.c_str(), folderMode) != 0)
        return {};
    if (otherOwner &&
        (::geteuid() != 0 || ::chown(file.c_str(), kUnprivilegedUid, kUnprivilegedGid) != 0))
        return {};
    return file;
}

ChildRun RunAsUserWhoIsNotRoot(const std::function<int()>& body)
{
    // Tells a failed drop from the body's own result, so `body` must not return 125 itself.
    constexpr int kCouldNotDrop = 125;
    ChildRun run;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return run;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return run;
    }
    if (pid == 0) {
        ::dup2(pipeFds[1], STDERR_FILENO);
        if (!DropRootInChild())
            ::_exit(kCouldNotDrop);
        ::_exit(body()); // never the parent's exit handlers
    }
    ::close(pipeFds[1]);
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    char chunk[4096];
    // Reading while the child runs keeps it from blocking on a full pipe. The loop ends once every
    // copy of the write end is closed, which is why the parent closed its own, or at the deadline;
    // the 100 ms poll lets the deadline be checked while the child is silent.
    for (;;) {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            const ssize_t n = ::read(pipeFds[0], chunk, sizeof chunk);
            if (n > 0) {
                run.standardError.append(chunk, size_t(n));
                continue;
            }
            if (n == 0)
                break;
        }
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            break;
        }
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal, as at the deadline, leaves `ran` false and `exitCode` at -1.
    if (WIFEXITED(status) && WEXITSTATUS(status) != kCouldNotDrop) {
        run.ran = true;
        run.exitCode = WEXITSTATUS(status);
    }
    return run;
}
