#include "broadcast/password_source.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace
{

int g_ttyFd = -1;
struct termios g_savedTerminal;

// A signal during the prompt must not leave the terminal without echo.
void restoreTerminalAndDie(int sig)
{
    ::tcsetattr(g_ttyFd, TCSAFLUSH, &g_savedTerminal);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

std::optional<std::string> promptWithoutEcho(const std::string& prompt)
{
    int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct termios saved {
    };
    if (::tcgetattr(fd, &saved) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    g_ttyFd = fd;
    g_savedTerminal = saved;
    auto oldInt = std::signal(SIGINT, restoreTerminalAndDie);
    auto oldTerm = std::signal(SIGTERM, restoreTerminalAndDie);
    auto oldHup = std::signal(SIGHUP, restoreTerminalAndDie);
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
    [[maybe_unused]] ssize_t w = ::write(fd, prompt.data(), prompt.size());

    std::string line;
    char c;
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
        line += c;
    }
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    std::signal(SIGINT, oldInt);
    std::signal(SIGTERM, oldTerm);
    std::signal(SIGHUP, oldHup);
    g_ttyFd = -1;
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return line;
}

} // namespace

std::optional<std::string> ReadPassword(const std::string& passwordFile, const std::string& prompt,
                                        std::string& error)
{
    if (!passwordFile.empty()) {
        std::ifstream in(passwordFile, std::ios::binary);
        if (!in) {
            error = "cannot read the password file " + passwordFile + ": " + std::strerror(errno);
            return std::nullopt;
        }
        struct stat st {
        };
        if (::stat(passwordFile.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)))
            std::fprintf(stderr,
                         "qamo-broadcast: warning: the password file %s can be read by other "
                         "users (chmod 600 it)\n",
                         passwordFile.c_str());
        std::string line;
        std::getline(in, line);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }
    if (const char* env = std::getenv("QAMO_PASSWORD"))
        return std::string(env);
    if (::isatty(STDIN_FILENO)) {
        if (auto typed = promptWithoutEcho(prompt))
            return typed;
        error = "no password was typed";
        return std::nullopt;
    }
    error = "no password: give --password-file FILE or set QAMO_PASSWORD";
    return std::nullopt;
}
