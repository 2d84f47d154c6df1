/*
 * Turns the outcome records of uploads, encoding, capture and archive work into the captions and
 * sentences a user reads; it returns text and shows nothing itself. Each protocol has its own
 * overloads, which switch on the outcome's problem and quote the words of servers and profiles
 * through ShownOutsideText or shownReplyLine. Problems with no sentence of their own end in the
 * errno table. The DestinationOutcome overloads pick the protocol's overload, and the frame,
 * archive, film and pruning texts are built on top of them. Where a function can have nothing to
 * report, it returns an empty string, which callers must read as silence.
 */
#include "app/outcome_texts.h"

#include "capture/capture_driver.h"
#include "capture/capture_records.h"
#include "platform/outside_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{
// One errno with its message. The texts are string literals, so SocketErrorText can hand out the
// bare pointer: it stays valid for the whole run and nobody frees it.
struct SocketErrorRow {
    int error;
    const char* text;
};

// Each errno with the text shown for it. Sockets need no start-up here, so there is no row for a
// socket layer that was never started.
constexpr SocketErrorRow kRows[] = {
    {EFAULT, "The nSockAddrLen argument is incorrect."},
    {EINVAL, "The socket is not bound to an address."},
    {EMFILE, "No more file descriptors are available."},
    {EWOULDBLOCK,
     "The socket is marked as nonblocking and the connection cannot be completed immediately."},
    {EINPROGRESS, "A blocking Windows Sockets call is in progress."},
    {ENOTSOCK, "The descriptor is not a socket."},
    {EAFNOSUPPORT, "Addresses in the specified family cannot be used with this socket."},
    {EADDRINUSE, "The specified address is already in use."},
    {EADDRNOTAVAIL, "The specified address is not available from the local machine."},
    {ENETDOWN, "The Windows Sockets implementation detected that the network subsystem failed."},
    {ENETUNREACH, "The network cannot be reached from this host at this time."},
    {ENOBUFS, "No buffer space is available. The socket cannot be connected."},
    {EISCONN, "The socket is already connected."},
    {ETIMEDOUT, "Attempt to connect timed out without establishing a connection."},
    {ECONNREFUSED, "The attempt to connect was rejected."},
};

// Counted in bytes of the raw reply line, before ShownOutsideText has worked on it; the "..." that
// marks a cut comes on top.
constexpr size_t kShownReplyChars = 200;

// Shared by the three UploadNoticeText overloads that look at sizeUnchecked, so the notice reads
// the same for every protocol.
constexpr const char* kSizeUncheckedText =
    "This server does not tell the size of a stored file: a picture cut short on the way "
    "cannot be noticed on this connection.";

// Milliseconds as seconds without trailing zeros: %g turns 30000 into "30" and 2500 into "2.5".
// The division is by 1000.0 because an integer division would make that second value "2". %g keeps
// six significant digits, so the 32 bytes are ample for any int.
std::string secondsText(int ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", ms / 1000.0);
    return text;
}

// The first line of a reply, cut short and made safe to show, fit for a box.
std::string shownReplyLine(const std::string& reply)
{
    // Without a line break find_first_of gives npos, and substr then takes the whole reply. "550
    // No such file\r\n" becomes "550 No such file"; an empty reply gives an empty line.
    const std::string line = reply.substr(0, reply.find_first_of("\r\n"));
    // The cut comes first and ShownOutsideText second, so the limit applies to what the server
    // sent. A line of exactly 200 bytes is shown whole; one of 201 loses its last byte and gets
    // the dots.
    if (line.size() > kShownReplyChars)
        return ShownOutsideText(line.substr(0, kShownReplyChars)) + "...";
    return ShownOutsideText(line);
}
// Shared by the FTP and HTTP outcomes. `differsFromTrusted` chooses the opening: a certificate
// other than the one the user trusted is reported as a possible interception, any other rejection
// just as not accepted. The fingerprint is always named, as "none" when there is none, so the user
// can compare it.
std::string certificateText(bool differsFromTrusted, const std::string& why,
                            const std::string& fingerprint)
{
    return (differsFromTrusted
                ? "The server's certificate differs from the one trusted for this server, "
                  "which may mean that the connection is intercepted: "
                : "The server's certificate was not accepted: ") +
           ShownOutsideText(why) + ".\nSHA-256 fingerprint: " +
           (fingerprint.empty() ? std::string("none") : fingerprint) +
           "\nNothing else was sent to the server.";
}
} // namespace

const char* SocketErrorText(int error)
{
    // The first matching row wins. A table scan, unlike a switch, still compiles where two errno
    // names share one value.
    for (const SocketErrorRow& row : kRows) {
        if (row.error == error)
            return row.text;
    }
    // Reached for 0 as well, so an outcome that carries no errno still gets a text and the result
    // is never null.
    return "Unspecified socket error.";
}

// The problems listed are those where no connection came about, plus None, whose text also comes
// from the socket table. A new FtpProblem gets the FTP caption by default; one that means an
// unreachable server has to be added to the list.
const char* OutcomeCaption(const FtpOutcome& outcome)
{
    switch (outcome.problem) {
    case FtpProblem::None:
    case FtpProblem::SocketError:
    case FtpProblem::HostNotFound:
    case FtpProblem::DataPortUnreachable:
        return kSocketErrorCaption;
    default:
        return kFtpErrorCaption;
    }
}

// Builds the sentence for one failed FTP step. An empty command stands for the wait for the
// greeting, so several cases have a second wording that leaves the quoted command out instead of
// printing empty quotes. The switch has no default, which lets a compiler that checks enum
// switches point out a problem added without a sentence.
std::string OutcomeText(const FtpOutcome& outcome)
{
    // A file name may come from a profile someone else wrote.
    const std::string quoted = "\"" + ShownOutsideText(outcome.command) + "\"";
    // The greeting answers no command.
    const bool greeting = outcome.command.empty();
    switch (outcome.problem) {
    case FtpProblem::HostNotFound:
        return "The server name \"" + shownReplyLine(outcome.host) + "\" could not be found.";
    case FtpProblem::LoginRefused:
    case FtpProblem::BadReply: {
        const std::string& reply = outcome.reply;
        // A first digit of 4 or 5 is a refusal in FTP, anything else an answer that did not fit
        // the command: "550 Permission denied" reads as refused, "200 OK" as unexpected. The test
        // for an empty reply comes first and sends it to the second sentence too.
        if (!reply.empty() && (reply[0] == '4' || reply[0] == '5'))
            return "The server refused " + quoted + ":\n" + shownReplyLine(reply);
        return "The server gave an unexpected answer to " + quoted + ":\n" + shownReplyLine(reply);
    }
    case FtpProblem::NotFtp:
        // rfind with position 0 compares at the start of the reply alone, so this is a prefix
        // test: "SSH-2.0-x" earns the hint to choose SFTP, while a greeting that mentions "SSH-"
        // further on does not.
        return "The server does not speak FTP: it greeted with\n" + shownReplyLine(outcome.reply) +
               (outcome.reply.rfind("SSH-", 0) == 0 ? "\nThat is an SSH server: choose SFTP." : "");
    case FtpProblem::NoReply:
        // The quoted command brings its own trailing space, so that both forms space correctly:
        // `did not answer within 30 seconds` for the greeting, `did not answer "NOOP" within 30
        // seconds` for a command.
        return "The server did not answer " + (greeting ? std::string() : quoted + " ") +
               "within " + secondsText(outcome.waitedMs) + " seconds.";
    case FtpProblem::Closed:
        return greeting ? "The server closed the connection."
                        : "The server closed the connection instead of answering " + quoted + ".";
    case FtpProblem::ServiceClosing:
        return "The server is closing the connection" +
               (greeting ? std::string() : " at " + quoted) + ":\n" + shownReplyLine(outcome.reply);
    case FtpProblem::TooLong:
        return greeting ? "The server's answer is too long to be a reply."
                        : "The server's answer to " + quoted + " is too long to be a reply.";
    case FtpProblem::NoDataConnection:
        return "The server did not open the data connection for " + quoted + " within " +
               secondsText(outcome.waitedMs) + " seconds.";
    case FtpProblem::SendStalled:
        return "The server took no data for " + secondsText(outcome.waitedMs) + " seconds during " +
               quoted + ".";
    case FtpProblem::SizeMismatch:
        return "The server stored " + std::to_string(outcome.stored) + " bytes for " + quoted +
               ", not the " + std::to_string(outcome.sent) +
               " that were sent; the picture was not published.";
    case FtpProblem::FieldRejected:
        return FieldRejectedText(outcome.field);
    // The command is written out in the sentence, so this text does not depend on outcome.command
    // being filled in.
    case FtpProblem::TlsRefused:
        return "The server refused \"AUTH TLS\": it offers no TLS, which this connection "
               "requires; the login was not sent:\n" +
               shownReplyLine(outcome.reply);
    case FtpProblem::TlsFailed:
        return "The TLS connection " + (greeting ? std::string() : "for " + quoted + " ") +
               "failed: " + shownReplyLine(outcome.detail) + ".";
    case FtpProblem::CertificateRejected:
        return certificateText(outcome.differsFromTrusted, outcome.detail, outcome.fingerprint);
    case FtpProblem::BadPassiveReply:
        return "The server's answer to " + quoted + " names no port to connect to:\n" +
               shownReplyLine(outcome.reply);
    case FtpProblem::DataPortUnreachable:
        // strerror and not the socket table: the port comes from the server's own answer, and the
        // system's words for the errno complete the sentence. The result is copied into the string
        // at once, as a later strerror call may overwrite it.
        return "This computer could not connect to port " + std::to_string(outcome.port) +
               ", which the server named in its answer to " + quoted + ": " +
               std::strerror(outcome.systemError) + ".";
    case FtpProblem::EndlessPreliminary:
        return "The server sent more than " + std::to_string(kMaxPreliminaryReplies) +
               " preliminary replies " +
               (greeting ? std::string("before its greeting") : "to " + quoted) +
               " without a final one: it is not speaking FTP.";
    case FtpProblem::UnprotectedAfterTls:
        return "The server sent unprotected data after agreeing to TLS (" + quoted +
               "); someone on the network path may be tampering with the connection.\nNothing "
               "else was sent to the server.";
    case FtpProblem::TlsHandshakeStalled:
        return "The server stopped answering during the TLS handshake after " + quoted +
               ": it did not end within " + secondsText(outcome.waitedMs) + " seconds.";
    case FtpProblem::Unsupported:
        // The command goes in without quotes, as the verb of the sentence, so for this problem it
        // has to hold words that read on after "cannot".
        return "This kind of server connection cannot " + ShownOutsideText(outcome.command) + ".";
    case FtpProblem::None:
    case FtpProblem::SocketError:
        break;
    }
    // None and SocketError arrive here by their break; every other case above returns.
    return SocketErrorText(outcome.systemError);
}

std::string UploadNoticeText(const FtpOutcome& outcome)
{
    // The flag alone decides, not the problem, so it is for the caller to ask this only about an
    // upload that worked.
    return outcome.sizeUnchecked ? kSizeUncheckedText : std::string();
}

const char* OutcomeCaption(const SftpOutcome& outcome)
{
    switch (outcome.problem) {
    case SftpProblem::None:
    case SftpProblem::SocketError:
    case SftpProblem::HostNotFound:
        return kSocketErrorCaption;
    default:
        return kSftpErrorCaption;
    }
}

// Builds the sentence for one failed SFTP step. `what` names the step and stands in brackets or
// after "refused"; the server's or library's own words come from `detail`, cut to one line.
std::string OutcomeText(const SftpOutcome& outcome)
{
    // A file name may come from a profile someone else wrote, the rest from the server.
    const std::string what = ShownOutsideText(outcome.what);
    // Composed ahead of the switch because both host key cases end with it. It says that no login
    // was sent, so it belongs only to failures that come before the login.
    const std::string fingerprint =
        "\nSHA-256 fingerprint: " +
        (outcome.fingerprint.empty() ? std::string("none") : outcome.fingerprint) +
        "\nNothing of the login was sent to the server.";
    switch (outcome.problem) {
    case SftpProblem::None:
    case SftpProblem::SocketError:
        break;
    case SftpProblem::FieldRejected:
        return FieldRejectedText(outcome.field);
    case SftpProblem::HostNotFound:
        return "The server name \"" + shownReplyLine(outcome.host) + "\" could not be found.";
    case SftpProblem::NoReply:
        return "The server did not answer within " + secondsText(outcome.waitedMs) +
               " seconds (" + what + ").";
    case SftpProblem::NotSsh:
        return "The server does not speak SSH: it greeted with\n" +
               shownReplyLine(outcome.detail) + "\nThat is an FTP server: choose FTP or FTPS.";
    case SftpProblem::Closed:
        return "The server closed the connection (" + what + ").";
    case SftpProblem::SshFailed:
        return "The SSH connection failed (" + what + "): " + shownReplyLine(outcome.detail) + ".";
    case SftpProblem::HostKeyUnknown:
        return "The server's host key is not known: no known_hosts file holds it and no "
               "fingerprint is trusted for this server." +
               fingerprint;
    case SftpProblem::HostKeyChanged:
        // `pinned` tells which record the key contradicts: the fingerprint the user trusted for
        // this server, or the known_hosts entry. The explicit std::string is needed because the
        // choice yields a plain pointer, to which a literal cannot be added.
        return std::string(outcome.pinned
                               ? "The server's host key differs from the fingerprint trusted "
                                 "for this server"
                               : "WARNING: the server's host key has changed: it differs from "
                                 "the one known_hosts holds for this server") +
               ", which may mean that the connection is intercepted." + fingerprint;
    case SftpProblem::LoginRefused:
        return "The server refused the login. The server accepts only " + outcome.methods + ".";
    case SftpProblem::KeyUnreadable:
        // `detail` holds the key file's path here, not a message, so it goes through
        // ShownOutsideText whole instead of being cut like a reply line.
        return "The key file \"" + ShownOutsideText(outcome.detail) +
               "\" cannot be used: it is no private key, or the passphrase is wrong.";
    case SftpProblem::RequestRefused:
        return "The server refused " + what + ":\n" + shownReplyLine(outcome.detail);
    case SftpProblem::SizeMismatch:
        return "The server stored " + std::to_string(outcome.stored) + " bytes (" + what +
               "), not the " + std::to_string(outcome.sent) +
               " that were sent; the picture was not published.";
    }
    return SocketErrorText(outcome.systemError);
}

std::string UploadNoticeText(const SftpOutcome& outcome)
{
    return outcome.sizeUnchecked ? kSizeUncheckedText : std::string();
}

const char* OutcomeCaption(const HttpOutcome& outcome)
{
    switch (outcome.problem) {
    case HttpProblem::None:
    case HttpProblem::ConnectFailed:
    case HttpProblem::HostNotFound:
        return kSocketErrorCaption;
    default:
        return kHttpErrorCaption;
    }
}

// Builds the sentence for one failed HTTP step. Which field explains the failure depends on the
// problem: curlError for TLS and broken transfers, `detail` for a certificate, and the status with
// the reply where the server answered.
std::string OutcomeText(const HttpOutcome& outcome)
{
    // A file name may come from a profile someone else wrote, the rest from the server.
    const std::string request = ShownOutsideText(outcome.request);
    // The status with the first line of the reply behind it: 403 and "Forbidden" give "403
    // Forbidden", and an empty reply gives "403" without a trailing space.
    const std::string answer = std::to_string(outcome.status) +
                               (outcome.reply.empty() ? "" : " " + shownReplyLine(outcome.reply));
    switch (outcome.problem) {
    case HttpProblem::None:
    case HttpProblem::ConnectFailed:
        break;
    case HttpProblem::FieldRejected:
        return FieldRejectedText(outcome.field);
    case HttpProblem::HostNotFound:
        return "The server name \"" + shownReplyLine(outcome.host) + "\" could not be found.";
    case HttpProblem::BadServerName:
        return "The server name \"" + shownReplyLine(outcome.host) +
               "\" is no host name or address: give the path in the file name.";
    case HttpProblem::NoReply:
        return "The server did not answer within " + secondsText(outcome.waitedMs) +
               " seconds (" + request + ").";
    case HttpProblem::TlsFailed:
        return "The TLS connection failed (" + request + "): " +
               shownReplyLine(outcome.curlError) + ".";
    case HttpProblem::CertificateRejected:
        return certificateText(outcome.differsFromTrusted, outcome.detail, outcome.fingerprint);
    case HttpProblem::LoginRefused:
        return "The server refused the login (" + request + "):\n" + answer;
    case HttpProblem::RequestRefused:
        return "The server refused " + request + ":\n" + answer;
    case HttpProblem::NotFound:
        return "The server has no such folder (" + request + "):\n" + answer;
    case HttpProblem::SizeMismatch:
        return "The server stored " + std::to_string(outcome.stored) + " bytes (" + request +
               "), not the " + std::to_string(outcome.sent) +
               " that were sent; the picture was not published.";
    case HttpProblem::TransferFailed:
        return "The exchange with the server broke off (" + request + "): " +
               shownReplyLine(outcome.curlError) + ".";
    case HttpProblem::ReceiverRefused:
        // For this problem the reply is the script's refusal word. `request` has been through
        // ShownOutsideText already, and ReceiverRefusalText inserts it as it gets it.
        return ReceiverRefusalText(outcome.reply, request);
    case HttpProblem::ScriptNotFound:
        return "The web server has no receiver script at that path (" + request + "):\n" +
               answer;
    case HttpProblem::NotTheReceiver:
        // The exact word "source" in `detail` marks the case where the script came back as text
        // instead of being run; any other value takes the general sentence, which shows the
        // server's answer.
        return outcome.detail == "source"
                   ? "The web server sent the receiver script's own text back (" + request +
                         "): PHP does not run there, and the script's configuration can be "
                         "read by anyone."
                   : "Something other than the receiver script answered (" + request + "):\n" +
                         answer;
    case HttpProblem::FolderNotEmpty:
        return "The folder is not empty, so it was kept (" + request + ").";
    case HttpProblem::ListingTooLong:
        return "The server's listing is longer than this program reads (" + request + ").";
    case HttpProblem::BadListing:
        return "The server's listing is no answer this program reads (" + request + ").";
    }
    return SocketErrorText(outcome.systemError);
}

std::string ReceiverRefusalText(const std::string& word, const std::string& request)
{
    // The script's words (packaging/receiver/qamo-receiver.php) in ours.
    static const struct {
        const char* word;
        const char* text;
    } kWords[] = {
        {"bad-signature", "the signature does not match: the secret here differs from the "
                          "script's"},
        {"stale-time", "the time sent is more than five minutes away from the web server's "
                       "clock: set the clocks of both (NTP)"},
        {"replayed", "it took a later request under this name already: another copy of the "
                     "program publishes there, or this machine's clock went back"},
        {"not-jpeg", "what was sent is no JPEG"},
        {"too-large", "the picture is larger than the script takes (its max_bytes)"},
        {"bad-name", "it takes no such name: letters, digits, '.', '_' and '-', folders "
                     "separated by '/', ending in .jpg"},
        {"bad-request", "the request did not reach it whole"},
        {"not-configured", "it is not configured: its secret file (outside the web root, at "
                           "least 32 bytes) or its target folder is missing"},
        {"write-failed", "it could not write there: check the target folder's permissions and "
                         "free space"},
    };
    // The whole word must match. With "put cam.jpg" and "not-jpeg" the result is: The receiver
    // script refused put cam.jpg (not-jpeg): what was sent is no JPEG. The texts therefore carry
    // no full stop of their own.
    for (const auto& known : kWords)
        if (word == known.word)
            return "The receiver script refused " + request + " (" + word + "): " + known.text +
                   ".";
    // A word outside the table is arbitrary text from the server, so it is cut to one line and
    // made fit to show; the known words above need neither.
    return "The receiver script refused " + request + ": " + shownReplyLine(word);
}

std::string UploadNoticeText(const HttpOutcome& outcome)
{
    return outcome.sizeUnchecked ? kSizeUncheckedText : std::string();
}

// A refused login gets the short fixed text in place of the server's reply; a login that failed in
// another way, such as a timeout, keeps its full sentence.
std::string LoginFailureText(const FtpOutcome& outcome)
{
    return outcome.problem == FtpProblem::LoginRefused ? std::string(kIncorrectLogin)
                                                       : OutcomeText(outcome);
}

std::string FieldRejectedText(FtpField field)
{
    // Stands for every field other than Login and Password, so a new FtpField would be reported as
    // the file name until it gets a branch here.
    const char* name = "transfer file name";
    if (field == FtpField::Login)
        name = "login name";
    else if (field == FtpField::Password)
        name = "password";
    return std::string("The ") + name + " must not contain line breaks or NUL characters.";
}

// Empty for None and NotEncoded, the library's own words for LibraryError, and for the file
// problems a block that names the action, the path and the reason.
std::string EncodeOutcomeText(const EncodeOutcome& outcome)
{
    using Problem = EncodeOutcome::Problem;
    using Fault = EncodeOutcome::FileFault;
    const char* what = "Can't open";
    switch (outcome.problem) {
    case Problem::None:
    case Problem::NotEncoded:
        return std::string();
    case Problem::LibraryError:
        return outcome.detail;
    case Problem::CantOpen:
        break;
    case Problem::CantRead:
        what = "Can't read";
        break;
    case Problem::CantDelete:
        what = "Can't delete";
        break;
    }
    // The most specific reason wins: an errno first, then a known fault of the file, and `detail`
    // only when neither is set. With ENOENT on a.jpg the text is "JpegFile :", "Can't open a.jpg"
    // and the system's words, each on its own line.
    std::string why = outcome.detail;
    if (outcome.systemError)
        why = std::strerror(outcome.systemError);
    else if (outcome.fault == Fault::Empty)
        why = "the file is empty";
    else if (outcome.fault == Fault::NotRegularFile)
        why = "not a regular file";
    else if (outcome.fault == Fault::Shrank)
        why = "the file shrank while it was read";
    return "JpegFile :\n" + std::string(what) + " " + outcome.path + "\n" + why + "\n";
}

const char* OutcomeCaption(const DestinationOutcome& outcome)
{
    // The generic lambda lets overload resolution choose by the type the variant holds. Every
    // protocol's outcome therefore needs its own overload with the same return type; the two
    // functions below rest on the same rule.
    return std::visit([](const auto& d) { return OutcomeCaption(d); }, outcome.detail);
}

std::string OutcomeText(const DestinationOutcome& outcome)
{
    return std::visit([](const auto& d) { return OutcomeText(d); }, outcome.detail);
}

std::string UploadNoticeText(const DestinationOutcome& outcome)
{
    return std::visit([](const auto& d) { return UploadNoticeText(d); }, outcome.detail);
}

// Only FTP has special words for the login and check steps. ftp() is tested for null, and an
// outcome of another protocol falls back to its ordinary sentence.
std::string OpenFailureText(const DestinationOutcome& outcome)
{
    switch (outcome.step()) {
    case DestinationStep::Login:
        if (const FtpOutcome* ftp = outcome.ftp())
            return LoginFailureText(*ftp);
        return OutcomeText(outcome);
    case DestinationStep::Check:
        // At this step the field alone makes the message; the outcome's problem is not looked at.
        if (const FtpOutcome* ftp = outcome.ftp())
            return FieldRejectedText(ftp->field);
        return OutcomeText(outcome);
    default:
        return OutcomeText(outcome);
    }
}

std::string NoMemoryText(unsigned width, unsigned height)
{
    return "There is not enough memory for a " + std::to_string(width) + " x " +
           std::to_string(height) + " picture.";
}

std::string CaptureFailureText(int errorId, const std::string& reason)
{
    // A source that could not start never ran a transfer, so its reason opens the message and the
    // transfer "cannot run"; any other error id is told as a running transfer that ended.
    if (errorId == CAPERR_SOURCE_CANNOT_START)
        return AsSentence(reason) + "\nThe transfer cannot run.";
    return "The video source stopped delivering pictures: " + AsSentence(reason) +
           "\nThe transfer has ended.";
}

// Picks the part of the outcome that belongs to the problem: the dimensions for NoMemory, `encode`
// for Encode, `sent` for Publish and Reopen. NotSent is silent, like success.
std::string FrameFailureText(const FrameOutcome& outcome)
{
    using Problem = FrameOutcome::Problem;
    switch (outcome.problem) {
    case Problem::None:
    case Problem::NotSent:
        return {};
    case Problem::WrongSize:
        return kWrongFrameSizeText;
    case Problem::NoMemory:
        return NoMemoryText(outcome.width, outcome.height);
    case Problem::Encode:
        return outcome.encode.problem == EncodeOutcome::Problem::NotEncoded
                   ? std::string()
                   : EncodeOutcomeText(outcome.encode);
    case Problem::Publish:
        return OutcomeText(outcome.sent);
    // A failed reopening went through the opening steps, so it takes the words chosen by step,
    // such as "Incorrect Login", and not those of a failed upload.
    case Problem::Reopen:
        return OpenFailureText(outcome.sent);
    }
    return {};
}

std::string ArchiveCopyFailureText(const ArchiveCopy& copy)
{
    // A copy that was never tried is no failure, so `tried` is asked before the outcome.
    if (!copy.tried || copy.outcome.ok())
        return std::string();
    return "The archive copy \"" + ShownOutsideText(copy.name) +
           "\" did not go up (the live picture did): " + OutcomeText(copy.outcome);
}

std::string FilmFailureText(const FilmNews& film)
{
    // Both conditions are needed: a film still in the making has nothing to report yet, and one
    // that ended well stays silent.
    if (!film.ended || !film.failed())
        return std::string();
    const std::string named = "The timelapse \"" + ShownOutsideText(film.name) + "\"";
    // A filled `error` means the film was not made, so there is no upload to describe. Otherwise
    // the publishing failed, and the text adds the name it was sent under and the server's side of
    // it.
    if (!film.error.empty())
        return named + " was not made: " + film.error +
               ". It is tried again tomorrow, or at the next start.";
    return named + " did not go up as \"" + ShownOutsideText(film.sentName) +
           "\" (it is tried again tomorrow, or at the next start): " + OutcomeText(film.outcome);
}

std::string PruneFailureText(const PrunePass& pass)
{
    // Silent until the pass has ended, even if `failed` is set before that; the message then names
    // the entry at which it failed.
    if (!pass.ended || !pass.failed)
        return std::string();
    return "Pruning the archive failed at \"" + ShownOutsideText(pass.failedName) +
           "\": " + OutcomeText(pass.outcome);
}
