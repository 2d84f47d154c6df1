// Every message box of the program goes through ShowMessageBox, so that a window, a terminal
// program or a test can decide how it reaches the user. No Qt here: ftp/ and image/ use it too.
#pragma once

#include <functional>
#include <string>

enum MessageBoxFlags : unsigned {
    MB_OK = 0x0000,
    MB_OKCANCEL = 0x0001,
    MB_YESNO = 0x0004,
    MB_ICONERROR = 0x0010,
    MB_ICONQUESTION = 0x0020,
    MB_ICONWARNING = 0x0030,
    MB_ICONINFORMATION = 0x0040,
};

enum MessageBoxResult : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// The application title used as caption where a box has no caption of its own.
inline constexpr const char* kAppTitle = "QAMO";

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    unsigned flags = MB_OK;
};

using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Shows one box and returns the button that closed it. An empty caption means kAppTitle.
int ShowMessageBox(const std::string& text, const std::string& caption = std::string(),
                   unsigned flags = MB_OK);

// Replaces the handler; returns the previous one. The built-in handler writes the box to
// standard error and answers IDOK, which is what a program without a window needs.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

int WriteMessageBoxToStderr(const MessageBoxRequest& request);
