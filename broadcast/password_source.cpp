/*
 * Gets a password from one of three places and hands it over as a HeldPassword, wiping the buffers
 * it passed through. A caller first empties the environment variable with TakeEnvironmentPassword,
 * then passes the result to ReadPassword or ReadMqttPassword, where a named file goes before it.
 * Only ReadPassword goes on to ask at the terminal. File and prompt both collect one line through
 * append and end in keep. The terminal's saved state sits in two globals, so that a signal handler
 * can put it back during the prompt.
 */
#include "broadcast/password_source.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace
{

// A pipe or a device named as the password file may hold its line back: this long at most.
constexpr std::chrono::milliseconds kPasswordFileWait(10000);

// Globals because a signal handler is given nothing but the signal's number. They hold good only
// while the prompt's handlers are installed.
int g_ttyFd = -1;
struct termios g_savedTerminal;

// A signal during the prompt must not leave the terminal without echo.
void restoreTerminalAndDie(int sig)
{
    ::tcsetattr(g_ttyFd, TCSAFLUSH, &g_savedTerminal);
    // With the default action back, raising the signal again ends the process by that signal, so a
    // parent sees the true cause.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// The line read so far, in a buffer that never grows (a grown one would leave a copy behind):
// false when it is full.
bool append(std::string& line, char c)
{
    // Both readers reserve kLongestPassword bytes first, so a line kept within this bound never
    // makes the string reallocate. A new reader must do the same.
    if (line.size() >= kLongestPassword)
        return false;
    line += c;
    return true;
}

// Takes the text of a line read into the password, wiping where it was read.
void keep(std::string& line, HeldPassword& password)
{
    // A line saved with Windows line ends arrives as "abc\r" and is kept as "abc"; only one '\r'
    // goes.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    password = HeldPassword(line);
    WipeText(line);
}

bool promptWithoutEcho(const std::string& prompt, HeldPassword& password, std::string& error)
{
    // Set ahead for the exits that give no reason of their own: no terminal to open, end of input,
    // a failed read.
    error = "no password was typed";
    int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct termios saved {
    };
    if (::tcgetattr(fd, &saved) != 0) {
        ::close(fd);
        return false;
    }
    // Filled before the handlers go in, since a signal may come right after the first one is
    // installed.
    g_ttyFd = fd;
    g_savedTerminal = saved;
    auto oldInt = std::signal(SIGINT, restoreTerminalAndDie);
    auto oldTerm = std::signal(SIGTERM, restoreTerminalAndDie);
    auto oldHup = std::signal(SIGHUP, restoreTerminalAndDie);
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // The user's Enter still moves to a new line although nothing else typed is shown.
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
    [[maybe_unused]] ssize_t w = ::write(fd, prompt.data(), prompt.size());

    std::string line;
    line.reserve(kLongestPassword);
    char c = 0;
    bool ok = false;
    while (true) {
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (c == '\n') {
            ok = true;
            break;
        }
        if (!append(line, c)) {
            error =
                "the password typed is longer than " + std::to_string(kLongestPassword) + " bytes";
            break;
        }
    }
    ::explicit_bzero(&c, sizeof c);
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    // The earlier handlers return only after the echo is back on; the other way round, a signal in
    // between could leave the terminal silent.
    std::signal(SIGINT, oldInt);
    std::signal(SIGTERM, oldTerm);
    std::signal(SIGHUP, oldHup);
    g_ttyFd = -1;
    ::close(fd);
    if (ok)
        keep(line, password);
    WipeText(line);
    return ok;
}

// The file's first line, read a bounded number of bytes within a bounded time.
bool readFirstLine(int fd, const std::string& path, HeldPassword& password, std::string& error)
{
    const std::string named = "the password file " + path;
    std::string line;
    line.reserve(kLongestPassword);
    const auto end = std::chrono::steady_clock::now() + kPasswordFileWait;
    char chunk[256];
    bool ended = false, full = false;
    while (!ended && !full) {
        // Counted from one fixed end, so a writer that sends a byte now and then cannot stretch
        // the wait: after 9 s, the next poll lasts 1 s at most.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&p, 1, int(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            error = named + " gave no whole line within " +
                    std::to_string(kPasswordFileWait.count() / 1000) + " s";
            break;
        }
        const ssize_t n = ready < 0 ? -1 : ::read(fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            error = "cannot read " + named + ": " + std::strerror(errno);
            break;
        }
        // End of file ends the line too, so a file without a final newline is accepted.
        ended = n == 0;
        // Of "ab\ncd" only "ab" is taken; the loop stops at the newline.
        for (ssize_t i = 0; i < n && !ended && !full; ++i) {
            if (chunk[i] == '\n')
                ended = true;
            else
                full = !append(line, chunk[i]);
        }
    }
    ::explicit_bzero(chunk, sizeof chunk);
    if (full)
        error = "the first line of " + named + " is longer than " +
                std::to_string(kLongestPassword) + " bytes; a password is one short line";
    else if (ended && (line.empty() || line == "\r"))
        error = named + " holds no password: its first line is empty";
    // Success is judged by the error text as well, so the caller must pass `error` in empty.
    const bool ok = ended && error.empty();
    if (ok)
        keep(line, password);
    WipeText(line);
    return ok;
}

bool readPasswordFile(const std::string& path, HeldPassword& password, std::string& error)
{
    // Not blocking: a pipe nobody writes to would hold the open for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = "cannot read the password file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {
    };
    bool ok = false;
    // Asked of the open descriptor, not the path, so the answer is about the very file that is
    // read.
    if (::fstat(fd, &st) != 0) {
        error = "cannot read the password file " + path + ": " + std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        error = "the password file " + path +
                " is a folder; name the file that holds the "
                "password";
    } else {
        // Only a warning, and only for regular files: mode 0640 brings it, 0600 does not, and the
        // password is read either way.
        if (S_ISREG(st.st_mode) && (st.st_mode & (S_IRGRP | S_IROTH)))
            std::fprintf(stderr,
                         "qamo-broadcast: warning: the password file %s can be read by other "
                         "users (chmod 600 it)\n",
                         path.c_str());
        ok = readFirstLine(fd, path, password, error);
    }
    ::close(fd);
    return ok;
}

} // namespace

// A variable that is set but empty still gives a password, an empty one; nullopt means it was not
// set. A second call for the same name finds nothing.
std::optional<HeldPassword> TakeEnvironmentPassword(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    KeepSecretsFromDumps();
    std::string text(value);
    HeldPassword password(text);
    WipeText(text);
    // Every copy in the environment, also one given twice; its bytes too, which the process's
    // environment in /proc shows for as long as the process runs.
    const size_t nameLength = std::strlen(name);
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, name, nameLength) == 0 && (*entry)[nameLength] == '=')
            ::explicit_bzero(*entry + nameLength + 1, std::strlen(*entry + nameLength + 1));
    ::unsetenv(name);
    return password;
}

bool ReadPassword(const std::string& passwordFile, const std::string& prompt,
                  std::optional<HeldPassword>& fromEnvironment, HeldPassword& password,
                  std::string& error)
{
    // Before any byte of it is read.
    KeepSecretsFromDumps();
    // A named file that fails is final: neither the environment nor the prompt is tried after it.
    if (!passwordFile.empty())
        return readPasswordFile(passwordFile, password, error);
    if (fromEnvironment) {
        password = std::move(*fromEnvironment);
        return true;
    }
    if (::isatty(STDIN_FILENO))
        return promptWithoutEcho(prompt, password, error);
    error = "no password: give --password-file FILE or set QAMO_PASSWORD";
    return false;
}

bool ReadMqttPassword(const std::string& passwordFile,
                      std::optional<HeldPassword>& fromEnvironment, HeldPassword& password,
                      std::string& error)
{
    KeepSecretsFromDumps();
    if (!passwordFile.empty())
        return readPasswordFile(passwordFile, password, error);
    // With neither source, the password stays as it came and the call still succeeds, as a broker
    // may need none.
    if (fromEnvironment)
        password = std::move(*fromEnvironment);
    return true;
}
