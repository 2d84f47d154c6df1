/*
 * Sends the folder and delete commands over a control connection that is already logged in. Each
 * call starts with a blank outcome marked as the Upload step and clears the one kept in `control`,
 * so an old failure cannot leak into a new command. Failures found by `control` are copied out
 * through one helper; those found while reading a listing are filled in on the spot.
 */
#include "ftp/folder_commands.h"

#include "ftp/tcp_connection.h"

#include <cstring>

namespace
{
// The copy replaces the whole outcome, so the step has to be set after it.
BOOL failed(const ASocket& control, FtpOutcome& outcome)
{
    outcome = control.Outcome();
    outcome.step = FtpStep::Upload;
    return FALSE;
}

// Adds the line end itself, so callers pass the bare command. Success takes a 2xx reply.
BOOL simpleCommand(ASocket& control, const std::string& command, FtpOutcome& outcome)
{
    outcome = FtpOutcome{};
    outcome.step = FtpStep::Upload;
    control.ClearOutcome();
    if (!control.CheckReply(control.SendCommand(command + "\r\n"), '2'))
        return failed(control, outcome);
    return TRUE;
}

// The folder's part and the line end taken off each line.
void takeNames(const std::string& listing, std::vector<std::string>& names)
{
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos)
            end = listing.size();
        std::string line = listing.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Without a slash rfind gives npos, and npos + 1 is 0, so the line stays whole.
        // "pics/a.jpg" becomes "a.jpg"; "pics/" becomes empty and is dropped below.
        line = line.substr(line.rfind('/') + 1);
        if (!line.empty() && line != "." && line != "..")
            names.push_back(line);
        // After a last line without '\n' this is one past the size, which ends the loop.
        start = end + 1;
    }
}
} // namespace

BOOL MakeFoldersFor(ASocket& control, const std::string& name, FtpOutcome& outcome)
{
    outcome = FtpOutcome{};
    outcome.step = FtpStep::Upload;
    // The search starts at 1 so that a leading slash does not yield an empty folder: "/a/b.jpg"
    // sends only "MKD /a".
    for (size_t slash = name.find('/', 1); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
        control.ClearOutcome();
        if (!control.SendCommand("MKD " + name.substr(0, slash) + "\r\n"))
            return failed(control, outcome);
    }
    return TRUE;
}

BOOL ListFolder(ASocket& control, const std::string& folder, std::vector<std::string>& names,
                FtpOutcome& outcome)
{
    // Cleared first and filled only at the very end, so a failed listing leaves no partial names.
    names.clear();
    outcome = FtpOutcome{};
    outcome.step = FtpStep::Upload;
    control.ClearOutcome();
    TcpConnection listening;
    TcpConnection data;
    if (!control.PrepareDataConnection(listening, data))
        return failed(control, outcome);
    const char* reply = control.SendTransferCommand("NLST " + folder + "\r\n");
    if (!reply)
        return failed(control, outcome);
    // No such folder, or nothing in it, as servers say it: there is nothing to list. Any other
    // refusal (no NLST, no data connection) is a failure, or pruning would stop without a word.
    if (std::strncmp(reply, "450", 3) == 0 || std::strncmp(reply, "550", 3) == 0)
        return TRUE;
    if (!control.CheckReply(reply, '1'))
        return failed(control, outcome);
    std::string listing;
    bool ok = control.TakeDataConnection(listening, data, true);
    const SocketWaits& waits = control.Waits();
    while (ok) {
        char chunk[4096];
        size_t got = 0;
        // The deadline is worked out again for each chunk.
        const TcpResult received =
            data.receive(chunk, sizeof chunk, got, SocketDeadline(waits), waits);
        // The end of the data connection is the end of the listing, so this must be tested before
        // the failure check.
        if (received.status == TcpStatus::Closed)
            break;
        if (!received.ok()) {
            outcome.step = FtpStep::Upload;
            outcome.problem = received.status == TcpStatus::TimedOut ? FtpProblem::NoReply
                                                                     : FtpProblem::SocketError;
            outcome.command = "NLST " + folder;
            outcome.waitedMs = waits.timeoutMs;
            outcome.systemError = received.error;
            data.close();
            control.TakeLateReason();
            return FALSE;
        }
        listing.append(chunk, got);
        // Tested after the append, so the buffer can pass the limit by at most one chunk of 4096
        // bytes.
        if (listing.size() > kLongestFolderListing) {
            outcome.problem = FtpProblem::TooLong;
            outcome.command = "NLST " + folder;
            data.close();
            control.TakeLateReason();
            return FALSE;
        }
    }
    data.close();
    listening.close();
    if (!ok) {
        control.TakeLateReason();
        return failed(control, outcome);
    }
    // The listing counts only once the server confirms it with a 2xx, since a connection cut short
    // also looks like an end.
    if (!control.CheckReply(control.ReadReply(), '2'))
        return failed(control, outcome);
    takeNames(listing, names);
    return TRUE;
}

// A 550 is a failure here, though ListFolder takes it as nothing to list.
BOOL RemoveFile(ASocket& control, const std::string& name, FtpOutcome& outcome)
{
    return simpleCommand(control, "DELE " + name, outcome);
}

BOOL RemoveFolder(ASocket& control, const std::string& folder, FtpOutcome& outcome)
{
    return simpleCommand(control, "RMD " + folder, outcome);
}
