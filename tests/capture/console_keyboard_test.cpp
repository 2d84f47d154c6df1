/*
 * Puts one byte into a pipe that takes the place of standard input, and checks that ReadConsoleKey
 * returns -1 and leaves the byte there to be read.
 */
#include "capture/console_keyboard.h"

#include <gtest/gtest.h>
#include <unistd.h>

TEST(ConsoleKeyboard, StandardInputThatIsNoTerminalIsNotRead)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "\x1b", 1), 1);
    const int saved = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    EXPECT_EQ(ReadConsoleKey(), -1);
    char c = 0;
    EXPECT_EQ(::read(STDIN_FILENO, &c, 1), 1) << "the byte is still there";
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ::close(fds[0]);
    ::close(fds[1]);
}
