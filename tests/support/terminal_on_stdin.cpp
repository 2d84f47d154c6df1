/*
 * Puts a pseudo-terminal in the place of descriptor 0 and keeps its master side, where the tests
 * type as a user would and read what is written to the terminal. The constructor saves the old
 * standard input first, and the destructor puts it back.
 */
#include "tests/support/terminal_on_stdin.h"

#include <chrono>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

TerminalOnStdin::TerminalOnStdin()
{
    savedStdin_ = ::dup(STDIN_FILENO);
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
        return;
    ::dup2(slave, STDIN_FILENO);
    ::close(slave);
}

TerminalOnStdin::~TerminalOnStdin()
{
    ::dup2(savedStdin_, STDIN_FILENO);
    ::close(savedStdin_);
    if (master_ >= 0)
        ::close(master_);
}

bool TerminalOnStdin::type(const std::string& line)
{
    const std::string text = line + "\n";
    if (::write(master_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return false;
    // The line has to pass through the terminal before a reader sees it, so wait up to five
    // seconds until standard input is readable.
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    return ::poll(&pfd, 1, 5000) == 1;
}

void TerminalOnStdin::typeLater(const std::string& line)
{
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t n = ::write(master_, text.data(), text.size());
}

std::string TerminalOnStdin::readUntil(const std::string& text, int waitMs)
{
    std::string seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    // The search covers all that was read so far, so a `text` split between two reads is still
    // found.
    while (seen.find(text) == std::string::npos) {
        // Recomputed each round, so output arriving in small pieces cannot stretch the wait past
        // `waitMs`.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd pfd{master_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&pfd, 1, int(left.count())) != 1)
            break;
        char buffer[256];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        seen.append(buffer, size_t(n));
    }
    return seen;
}
