// What went wrong in the last failed step of the FTP client, and how it is shown: socket errors
// with the texts of the socket error table, other failures (a refused command, a server that
// stops answering) in words that name the command.
#pragma once

#include <string>

// The error of the last socket call that failed (an errno value), kept apart from errno so
// that showing a text or repainting in between does not lose it.
int WSAGetLastError();
void WSASetLastError(int error);

// The message for an errno value: the Windows Sockets error of the same name gives its text;
// every other error gives "Unspecified socket error.".
const char* SocketErrorText(int error);

// Title "Socket Error" and one box with the text of WSAGetLastError().
void ShowSocketError();

enum class FtpProblem {
    None,
    SocketError,      // a socket call failed: WSAGetLastError() says why
    BadReply,         // a complete reply with a code the step does not take
    NoReply,          // no complete reply within the time limit
    Closed,           // the server closed the control connection instead of answering
    TooLong,          // a reply longer than any sensible reply
    NoDataConnection, // the server did not connect to the listening socket in time
    SendStalled,      // the peer took no data for the whole time limit
};

// Records the failure of a step. `command` is the command line concerned as it may be shown
// (never with a password); `reply` the server's reply for BadReply.
void SetLastProblem(FtpProblem problem, const std::string& command,
                    const std::string& reply = std::string());
FtpProblem LastProblem();

// Shows the last recorded failure: ShowSocketError() for a socket error, otherwise the title
// "FTP Error" and one box that names the command and quotes the server's reply line.
void ShowLastProblem();

// The text ShowLastProblem() puts in its box for a failure other than a socket error.
std::string ProblemText(FtpProblem problem, const std::string& command, const std::string& reply);
