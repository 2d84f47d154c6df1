// Texts of the main window that more than one part of the program writes.
#pragma once

#include <string>

// The title while a server is logged in: "Qamo -- Connected to: " and its name as given.
inline std::string ConnectedTitle(const std::string& server)
{
    return "Qamo -- Connected to: " + server;
}

// The title while no server is logged in: at start-up and after a failed image.
inline constexpr const char* kNotConnectedTitle = "Qamo -- Connection not Established";
// Pane 0 while a control connection the server closed is opened and logged in again.
inline constexpr const char* kLoggingInAgainText =
    "The server closed the idle connection; logging in again";
// Pane 0 from Start Transfer on, and again after such a login during the transfer.
inline constexpr const char* kTransferInProgressText = "Transfer is in Progress";
