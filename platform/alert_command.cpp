/*
 * Runs one user command at a time as a child process without waiting for it. run() starts a
 * command, or keeps it as the waiting one while a child is still going; poll() reaps the child,
 * signals it once it is past its time, and then starts the waiting one. Ends are noticed and the
 * limit enforced only inside poll(), so the caller has to keep calling it. pid_ holds the state:
 * above zero, a child has not been reaped yet. Lines for the log gather in said_ until takeSaid()
 * takes them.
 */
#include "platform/alert_command.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The negative pid signals the whole group, which works because start() makes the child the leader
// of its own.
AlertCommand::~AlertCommand()
{
    // A run still going when the program ends is asked to end with it, not waited for.
    if (pid_ > 0) {
        ::kill(-pid_, SIGTERM);
        ::waitpid(pid_, nullptr, WNOHANG);
    }
}

// Quotes are ordinary characters here: the command say "a b" gives the three words say, "a and b".
std::vector<std::string> AlertCommand::Words(const std::string& command)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : command) {
        if (c == ' ' || c == '\t') {
            if (!word.empty())
                words.push_back(std::move(word));
            // A moved-from string has no specified value, so it is cleared before the next word.
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

void AlertCommand::run(const std::string& command,
                       const std::map<std::string, std::string>& environment)
{
    // Reaps a child that has already ended, so that this command can start at once. If another was
    // waiting, poll() starts that one and this one waits.
    poll();
    if (pid_ > 0) {
        pending_ = true;
        pendingCommand_ = command;
        pendingEnvironment_ = environment;
        return;
    }
    start(command, environment);
}

void AlertCommand::start(const std::string& command,
                         const std::map<std::string, std::string>& environment)
{
    const std::vector<std::string> words = Words(command);
    if (words.empty())
        return;
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        // An inherited variable that the caller also sets is left out, so the child does not get
        // two entries for that name.
        if (!environment.count(entry.substr(0, entry.find('='))))
            env.push_back(entry);
    }
    for (const auto& [key, value] : environment)
        env.push_back(key + "=" + value);
    // These arrays only point into the strings of words and env, which therefore must not change
    // before the spawn. Each ends with a null pointer, as exec requires.
    std::vector<char*> argv, envp;
    for (const std::string& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // Nothing to read, what it prints into our log, none of our other files, the signals as a
    // fresh program has them, and a group of its own so that what it starts ends with it.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files, STDERR_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    // Blocked and ignored signals are inherited through exec; without these two settings the child
    // might never react to SIGTERM.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                              POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    // Looks argv[0] up in PATH when it has no slash, and returns the error number instead of
    // setting errno.
    const int error = ::posix_spawnp(&pid, argv[0], &files, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (error != 0) {
        said_.push_back("could not run '" + words[0] + "': " + std::strerror(error));
        return;
    }
    pid_ = pid;
    runningCommand_ = words[0];
    startedAt_ = Clock::now();
    termSent_ = false;
    said_.push_back("running '" + runningCommand_ + "'");
}

// A limit of 30000 ms reads "30 s", one of 1500 ms reads "1500 ms".
std::string AlertCommand::limitText() const
{
    const long long ms = timeLimit_.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

void AlertCommand::poll()
{
    if (pid_ > 0) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        // With ECHILD there is no child left to wait for and its status is unknown, so the line
        // says just "ended".
        if (done == pid_ || (done < 0 && errno == ECHILD)) {
            std::string how = "ended";
            if (done == pid_ && WIFEXITED(status))
                how = "ended with " + std::to_string(WEXITSTATUS(status));
            else if (done == pid_ && WIFSIGNALED(status))
                how = termSent_ ? "was ended: it took longer than " + limitText()
                                : "ended by signal " + std::to_string(WTERMSIG(status));
            said_.push_back("'" + runningCommand_ + "' " + how);
            pid_ = -1;
        } else {
            const Clock::duration running = Clock::now() - startedAt_;
            // Both limits count from the start: by default SIGTERM goes out at the first poll()
            // from 30 s on, SIGKILL from 35 s on, again at each poll() until the child is reaped.
            if (!termSent_ && running >= timeLimit_) {
                ::kill(-pid_, SIGTERM);
                termSent_ = true;
            } else if (termSent_ && running >= timeLimit_ + kKillAfter) {
                ::kill(-pid_, SIGKILL);
            }
        }
    }
    // A waiting command that fails to start is dropped, not tried again.
    if (pid_ <= 0 && pending_) {
        pending_ = false;
        start(pendingCommand_, pendingEnvironment_);
    }
}

std::vector<std::string> AlertCommand::takeSaid()
{
    std::vector<std::string> said;
    said.swap(said_);
    return said;
}
