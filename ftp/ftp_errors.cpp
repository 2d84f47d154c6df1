/*
 * Keeps the last failure of the FTP client and turns it into text for a message box. There are two
 * process-wide records: the socket error number, and the failure with its command and reply. Each
 * new record overwrites the one before. Showing reads them back, and a failure of kind SocketError
 * carries no number of its own, so its text depends on the separate error number still being the
 * matching one.
 */
#include "ftp/ftp_errors.h"

#include "ftp/socket_wait.h"
#include "platform/main_window_texts.h"
#include "platform/message_box.h"

#include <cerrno>
#include <cstdio>

namespace
{
// Zero until something is recorded; no table row matches zero, so it reads as the unspecified
// error.
int lastError = 0;

// A function-local static is built on first use, so recording a failure works even during the
// start-up of other static objects.
FtpFailure& lastFailure()
{
    static FtpFailure failure;
    return failure;
}

struct SocketErrorRow {
    int error;   // errno of the same name
    int wsaCode; // the Windows Sockets code the text was written for
    const char* text;
};

// WSANOTINITIALISED (10093, "Windows socket was not initialized") has no POSIX counterpart:
// sockets need no start-up here, so that row can never be chosen.
constexpr SocketErrorRow kRows[] = {
    {EFAULT, 10014, "The nSockAddrLen argument is incorrect."},
    {EINVAL, 10022, "The socket is not bound to an address."},
    {EMFILE, 10024, "No more file descriptors are available."},
    {EWOULDBLOCK, 10035,
     "The socket is marked as nonblocking and the connection cannot be completed immediately."},
    {EINPROGRESS, 10036, "A blocking Windows Sockets call is in progress."},
    {ENOTSOCK, 10038, "The descriptor is not a socket."},
    {EAFNOSUPPORT, 10047, "Addresses in the specified family cannot be used with this socket."},
    {EADDRINUSE, 10048, "The specified address is already in use."},
    {EADDRNOTAVAIL, 10049, "The specified address is not available from the local machine."},
    {ENETDOWN, 10050,
     "The Windows Sockets implementation detected that the network subsystem failed."},
    {ENETUNREACH, 10051, "The network cannot be reached from this host at this time."},
    {ENOBUFS, 10055, "No buffer space is available. The socket cannot be connected."},
    {EISCONN, 10056, "The socket is already connected."},
    {ETIMEDOUT, 10060, "Attempt to connect timed out without establishing a connection."},
    {ECONNREFUSED, 10061, "The attempt to connect was rejected."},
};

constexpr const char* kFtpErrorCaption = "FTP Error";
constexpr const char* kSocketErrorCaption = "Socket Error";
constexpr size_t kShownReplyChars = 200;

// Dividing by 1000.0 with %g keeps fractions and drops idle zeros: 30000 gives "30", 2500 gives
// "2.5". The limit is read when the text is built, not when the failure happened.
std::string secondsText()
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", SocketTimeoutMs() / 1000.0);
    return text;
}

// The first line of a reply, cut short and with control characters replaced, fit for a box.
std::string shownReplyLine(const std::string& reply)
{
    std::string line = reply.substr(0, reply.find_first_of("\r\n"));
    // A line of 250 bytes is shown as its first 200 and three dots.
    if (line.size() > kShownReplyChars)
        line = line.substr(0, kShownReplyChars) + "...";
    for (char& c : line) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and every
        // accented letter in UTF-8 would turn into question marks.
        if ((unsigned char)c < 0x20 || c == 0x7f)
            c = '?';
    }
    return line;
}
} // namespace

int WSAGetLastError()
{
    return lastError;
}

void WSASetLastError(int error)
{
    lastError = error;
}

const char* SocketErrorText(int error)
{
    // Matches the errno column, not the Windows code: ECONNREFUSED finds its row, while 10061
    // would end as unspecified. If two names share a value on a platform, the first row wins.
    for (const SocketErrorRow& row : kRows) {
        if (row.error == error)
            return row.text;
    }
    return "Unspecified socket error.";
}

void ShowSocketError()
{
    // Read before the title changes, so nothing that runs meanwhile can replace the number.
    const int error = WSAGetLastError();
    mainWindowTexts().setTitle(kSocketErrorCaption);
    ShowMessageBox(SocketErrorText(error), kSocketErrorCaption, MB_OK | MB_ICONERROR);
}

// For SocketError the number has to be recorded separately with WSASetLastError. The byte counts
// go back to 0.
void SetLastProblem(FtpProblem problem, const std::string& command, const std::string& reply)
{
    lastFailure() = FtpFailure{problem, command, reply};
}

void SetLastSizeMismatch(const std::string& command, unsigned long long stored,
                         unsigned long long sent)
{
    // The values are matched by position, so this depends on the order of the members of
    // FtpFailure.
    lastFailure() = FtpFailure{FtpProblem::SizeMismatch, command, std::string(), stored, sent};
}

FtpProblem LastProblem()
{
    return lastFailure().problem;
}

// The reference is to the live record and changes with the next failure; a caller that wants to
// put it back later must take a copy.
const FtpFailure& LastFailure()
{
    return lastFailure();
}

// Restores the failure but not the socket error number, which must be saved and set back on its
// own.
void SetLastFailure(const FtpFailure& failure)
{
    lastFailure() = failure;
}

std::string ProblemText(const FtpFailure& failure)
{
    const std::string& command = failure.command;
    const std::string quoted = "\"" + command + "\"";
    // The greeting answers no command.
    const bool greeting = command.empty();
    switch (failure.problem) {
    case FtpProblem::HostNotFound:
        // For this problem `command` holds the server name, which goes through the same cutting
        // and cleaning as a reply line.
        return "The server name \"" + shownReplyLine(command) + "\" could not be found.";
    case FtpProblem::BadReply: {
        const std::string& reply = failure.reply;
        // A first digit of 4 or 5 is a refusal in FTP, as in "550 ...". A reply such as "226 ..."
        // where another code was due gets the wording below.
        if (!reply.empty() && (reply[0] == '4' || reply[0] == '5'))
            return "The server refused " + quoted + ":\n" + shownReplyLine(reply);
        return "The server gave an unexpected answer to " + quoted + ":\n" + shownReplyLine(reply);
    }
    case FtpProblem::NoReply:
        // The space travels with the quoted command, so the greeting reads "did not answer within"
        // without a double space.
        return "The server did not answer " + (greeting ? std::string() : quoted + " ") +
               "within " + secondsText() + " seconds.";
    case FtpProblem::Closed:
        return greeting ? "The server closed the connection."
                        : "The server closed the connection instead of answering " + quoted + ".";
    case FtpProblem::ServiceClosing:
        return "The server is closing the connection" +
               (greeting ? std::string() : " at " + quoted) + ":\n" + shownReplyLine(failure.reply);
    case FtpProblem::TooLong:
        return greeting ? "The server's answer is too long to be a reply."
                        : "The server's answer to " + quoted + " is too long to be a reply.";
    case FtpProblem::NoDataConnection:
        return "The server did not open the data connection for " + quoted + " within " +
               secondsText() + " seconds.";
    case FtpProblem::SendStalled:
        return "The server took no data for " + secondsText() + " seconds during " + quoted + ".";
    case FtpProblem::SizeMismatch:
        return "The server stored " + std::to_string(failure.stored) + " bytes for " + quoted +
               ", not the " + std::to_string(failure.sent) +
               " that were sent; the picture was not published.";
    // With no default label, a compiler that warns about unhandled enumerators points here when
    // FtpProblem grows.
    case FtpProblem::None:
    case FtpProblem::SocketError:
        break;
    }
    return SocketErrorText(WSAGetLastError());
}

void ShowLastProblem()
{
    // A copy, so that a failure recorded while the title is being set cannot change what the box
    // says.
    const FtpFailure failure = lastFailure();
    switch (failure.problem) {
    case FtpProblem::None:
    case FtpProblem::SocketError:
        // Goes by the socket error number alone, so with nothing recorded at all the box still
        // appears, with the unspecified text.
        ShowSocketError();
        return;
    case FtpProblem::HostNotFound:
        // Shown as the other failures to reach the server are.
        mainWindowTexts().setTitle(kSocketErrorCaption);
        ShowMessageBox(ProblemText(failure), kSocketErrorCaption, MB_OK | MB_ICONERROR);
        return;
    default:
        mainWindowTexts().setTitle(kFtpErrorCaption);
        ShowMessageBox(ProblemText(failure), kFtpErrorCaption, MB_OK | MB_ICONERROR);
        return;
    }
}
