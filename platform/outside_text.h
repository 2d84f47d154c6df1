// Text that came from outside the program (a server's reply, a file someone else may write) made
// fit to be shown on a terminal, in a window or written to a file: valid UTF-8 in which no
// control character and no character that reorders or hides text is left to act.
#pragma once

#include <string>
#include <string_view>

// Each C0 and C1 control (line ends and tabs too), DEL, bidirectional formatting character,
// line or paragraph separator, and each byte that is not part of valid UTF-8, becomes '?'.
// Everything else stays as it was.
std::string ShownOutsideText(std::string_view text);
// The same on one line: each line end (CR, LF) becomes a space first.
std::string ShownOnOneLine(std::string_view text);
