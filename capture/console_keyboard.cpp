#include "capture/console_keyboard.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

int ConsoleKeyFd()
{
    if (!::isatty(STDIN_FILENO))
        return -1;
    // A background process that reads its controlling terminal is stopped by SIGTTIN. A
    // terminal that is not ours (tcgetpgrp fails) cannot do that.
    pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
    if (foreground != -1 && foreground != ::getpgrp())
        return -1;
    return STDIN_FILENO;
}

int ReadConsoleKey()
{
    const int fd = ConsoleKeyFd();
    if (fd < 0)
        return -1;
    pollfd pfd{fd, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&pfd, 1, 0);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0 || !(pfd.revents & POLLIN))
        return -1;
    unsigned char c;
    ssize_t n;
    do
        n = ::read(fd, &c, 1);
    while (n < 0 && errno == EINTR);
    return n == 1 ? c : -1;
}
