// The console keyboard of a program started from a terminal: a key is read only when one is
// waiting, never blocking, and the terminal's modes are never changed (so in the usual line
// mode a key arrives once Enter is pressed).
#pragma once

inline constexpr int kEscapeKey = 27;

// The next byte typed on standard input, or -1 when none is waiting, standard input is no
// terminal, or the program runs in the background of its terminal (reading would stop it).
int ReadConsoleKey();

// The descriptor to watch for a key that ReadConsoleKey would read now, or -1 when it would read
// none whatever is typed.
int ConsoleKeyFd();
