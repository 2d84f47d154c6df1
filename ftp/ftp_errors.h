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
    HostNotFound,     // the server name does not resolve: `command` holds the name
    BadReply,         // a complete reply with a code the step does not take
    NoReply,          // no complete reply within the time limit
    Closed,           // the server closed the control connection instead of answering
    ServiceClosing,   // the server answered 421: it is closing the connection
    TooLong,          // a reply longer than any sensible reply
    NoDataConnection, // the server did not connect to the listening socket in time
    SendStalled,      // the peer took no data for the whole time limit
    SizeMismatch,     // the server holds another number of bytes than were sent
};

struct FtpFailure {
    FtpProblem problem = FtpProblem::None;
    std::string command;           // the command line as it may be shown (never with a password)
    std::string reply;             // the server's reply, when it gave one
    unsigned long long stored = 0; // SizeMismatch: what the server holds
    unsigned long long sent = 0;   // SizeMismatch: what was sent
};

// Records the failure of a step. `command` is the command line concerned as it may be shown
// (empty for the greeting); `reply` the server's reply for BadReply and ServiceClosing.
void SetLastProblem(FtpProblem problem, const std::string& command,
                    const std::string& reply = std::string());
void SetLastSizeMismatch(const std::string& command, unsigned long long stored,
                         unsigned long long sent);
FtpProblem LastProblem();
const FtpFailure& LastFailure();
// Puts back a failure saved from LastFailure().
void SetLastFailure(const FtpFailure& failure);

// Shows the last recorded failure: ShowSocketError() for a socket error, the title and caption
// "Socket Error" for a server name that does not resolve, otherwise the title "FTP Error" and
// one box that names the command and quotes the server's reply line.
void ShowLastProblem();

// The text ShowLastProblem() puts in its box.
std::string ProblemText(const FtpFailure& failure);
