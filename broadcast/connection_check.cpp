/*
 * Tries out a destination end to end with small test files and prints each step as ok or FAILED,
 * most failures followed by a likely cause. The FTP, SFTP and HTTP checks take the same path:
 * choose names beside the real picture, log in, store a file, store a second one over it (S3
 * stores only one), delete it. A failed step ends the check, and what it may have left is deleted
 * while the session still allows it. The cause functions turn an outcome into advice and rely on
 * the step line printed just before them. The archive and film checks are separate and use the
 * same step lines.
 */
#include "broadcast/connection_check.h"

#include "capture/timelapse_film.h"

#include "app/outcome_texts.h"
#include "app/upload_tally.h"
#include "capture/timelapse_film.h"
#include "ftp/control_connection.h"
#include "ftp/image_upload.h"
#include "platform/outside_text.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace
{
// Prints nothing: the check says each step itself.
class QuietProgress : public DestinationProgress
{
};

bool startsWith(const std::string& text, const char* prefix)
{
    // Searching backwards from position 0 can only match at position 0, so the rest of a long
    // reply is never scanned. A text shorter than the prefix, an empty one too, gives false.
    return text.rfind(prefix, 0) == 0;
}

// `detail` may hold a server's reply.
void step(std::FILE* out, const std::string& what, bool ok, const std::string& detail = {})
{
    // The label is padded to 48 columns so that the results line up; a longer one is not cut, it
    // only pushes its result to the right.
    std::fprintf(out, "%-48s %s\n", what.c_str(), ok ? "ok" : "FAILED");
    // The detail goes through ShownOutsideLines because the words in it may be the server's, and
    // they must stay plain text on the user's terminal.
    if (!detail.empty())
        std::fprintf(out, "  %s\n", ShownOutsideLines(detail).c_str());
}

// What the check stores: a JPEG of 8 x 8 grey pixels (the receiver script takes nothing else),
// its comment saying what it is.
std::vector<BYTE> checkBytes()
{
    // The segment's length has to fit the single low byte written below, so this text must stay
    // under 254 characters.
    static const char kComment[] = "qamo connection check: this file may be deleted";
    // The length counts its own two bytes and the text without its final zero. The text has 47
    // characters, so sizeof is 48 and the length is 49, which is 47 + 2. The insert below leaves
    // the zero out for the same reason.
    std::vector<BYTE> jpeg = {0xff, 0xd8, 0xff, 0xfe, 0x00, BYTE(sizeof kComment + 1)};
    jpeg.insert(jpeg.end(), kComment, kComment + sizeof kComment - 1);
    // One quantization table of ones, the frame, Huffman tables of one code each (a DC of 0,
    // the end of block), the scan: each block's DC difference 0 and its end.
    const BYTE rest[] = {0xff, 0xdb, 0x00, 0x43, 0x00};
    jpeg.insert(jpeg.end(), rest, rest + sizeof rest);
    // These 64 entries complete the segment begun above: its length 0x43 is 67, that is 2 for the
    // length itself, 1 for the table's id and 64 for the entries. Change one and the other must
    // follow.
    jpeg.insert(jpeg.end(), 64, 0x01);
    const BYTE frame[] = {0xff, 0xc0, 0x00, 0x0b, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11,
                          0x00};
    jpeg.insert(jpeg.end(), frame, frame + sizeof frame);
    // One round for the DC table and one for the AC table; the two differ in the class byte alone.
    for (const BYTE tableClass : {0x00, 0x10}) {
        const BYTE table[] = {0xff, 0xc4, 0x00, 0x14, tableClass, 0x01};
        jpeg.insert(jpeg.end(), table, table + sizeof table);
        // The 16 zeros are the other fifteen code counts and then the one symbol, 0. With the two
        // bytes before them they make 18, and with the length's own two bytes the 20 that 0x14
        // announces.
        jpeg.insert(jpeg.end(), 16, 0x00);
    }
    const BYTE scan[] = {0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3f, 0x00, 0x3f,
                         0xff, 0xd9};
    jpeg.insert(jpeg.end(), scan, scan + sizeof scan);
    return jpeg;
}

// Call it after the step line that failed: several causes say "the text above", meaning that
// line's detail.
void cause(std::FILE* out, const std::string& text)
{
    std::fprintf(out, "  Likely cause: %s\n", text.c_str());
}

// Picks the advice from `problem` first and from the system's error number after that. sftpCause
// and httpCause build an FtpOutcome just to call this, and httpCause fills only these two fields,
// so reading another one here means filling it there too.
std::string connectCause(const FtpOutcome& outcome)
{
    if (outcome.problem == FtpProblem::HostNotFound)
        return "the server name could not be found: check its spelling and this machine's DNS.";
    switch (outcome.systemError) {
    case ECONNREFUSED:
        return "nothing takes connections at that address and port: check both, and that the "
               "FTP server runs.";
    case ETIMEDOUT:
        return "no answer from the server: check the address, and that no firewall drops the "
               "connection.";
    case ENETUNREACH:
    case EHOSTUNREACH:
        return "this machine has no route to the server: check its network (an IPv6 address "
               "needs IPv6 here too).";
    default:
        return "the connection could not be made; the text above says why.";
    }
}

// A certificate refused (FTPS, HTTPS): `why` in the check's words, `fingerprint` its SHA-256.
std::string certificateCause(bool differsFromTrusted, const std::string& why,
                             const std::string& fingerprint)
{
    // This comes before the other reasons: a certificate that differs from the pinned one may have
    // a wrong name as well, and the warning about interception must not be hidden behind milder
    // advice.
    if (differsFromTrusted)
        return "the certificate differs from the one trusted for this server, which may mean "
               "that the connection is intercepted. Only if its administrator confirms that "
               "the certificate was changed, replace the trusted fingerprint with "
               "--tls-fingerprint " +
               fingerprint;
    // The reason is recognised by its wording alone. If the check that writes `why` words it
    // differently, the advice falls through to the general one below.
    if (why.find("name does not match") != std::string::npos)
        return "the certificate's name does not match: connect with the name the "
               "certificate was made for.";
    return "the certificate is not trusted here. If this fingerprint is your server's "
           "certificate, run again with --tls-fingerprint " +
           fingerprint;
}

// Explains a failure after the connection was made. `tls` is whether TLS was asked for, and it
// only changes the words for problems without a case of their own.
std::string loginCause(const FtpOutcome& outcome, bool tls)
{
    switch (outcome.problem) {
    case FtpProblem::LoginRefused:
        return "the login was refused: check the login name and the password.";
    case FtpProblem::TlsRefused:
        return "the server offers no TLS: ask its provider for FTPS, or turn TLS off only on a "
               "network you trust.";
    case FtpProblem::CertificateRejected:
        return certificateCause(outcome.differsFromTrusted, outcome.detail, outcome.fingerprint);
    case FtpProblem::TlsFailed:
        return "the TLS handshake failed: the server may not speak TLS on this port, or only "
               "old versions of it.";
    case FtpProblem::TlsHandshakeStalled:
        return "the server agreed to TLS but stopped answering during the handshake: it may "
               "not speak TLS after all, or something in between drops the handshake.";
    case FtpProblem::UnprotectedAfterTls:
        return "something between this machine and the server may be tampering with the "
               "connection, or the server is broken: nothing was sent. Try from another "
               "network, and tell the server's administrator.";
    case FtpProblem::NotFtp:
        // An SSH server speaks first and starts its greeting with "SSH-", so a reply like
        // "SSH-2.0-..." shows that the port is right for SFTP and only the protocol was chosen
        // wrongly.
        return outcome.reply.rfind("SSH-", 0) == 0
                   ? "an SSH server answers on this port, not an FTP server: use --protocol sftp."
                   : "what answers on this port is no FTP server: check the server and --port.";
    default:
        return tls ? "the server did not complete the login over TLS." : "the login did not end.";
    }
}

// Explains a failed store; the order of the tests matters. A 425 reply to STOR, for example, is
// advice to try passive mode in active mode and a firewall hint in passive mode, and so never
// reaches the test for a refused STOR further down.
std::string storeCause(const FtpOutcome& outcome, bool passive)
{
    // 425: the server could not open the data connection.
    const bool noData =
        outcome.problem == FtpProblem::NoDataConnection ||
        (outcome.problem == FtpProblem::BadReply && startsWith(outcome.reply, "425"));
    if (noData && !passive)
        return "the server could not connect back to this machine (a router or firewall in "
               "between): try passive mode (--passive).";
    // In passive mode this machine opens the data connection, so a plain socket error points at
    // the server's data port as well. In active mode the same error gets only the general words at
    // the end.
    if (passive && (noData || outcome.problem == FtpProblem::SocketError ||
                    outcome.problem == FtpProblem::DataPortUnreachable))
        return "the server's data port could not be reached: a firewall may block its passive "
               "ports; ask its administrator.";
    if (outcome.problem == FtpProblem::TlsFailed ||
        outcome.problem == FtpProblem::CertificateRejected)
        return "the data connection's TLS failed: the server may refuse a data connection that "
               "does not resume the control connection's session.";
    // A refusal of STOR itself, with the data connection's troubles already ruled out above,
    // leaves the folder's permissions and space as the likely reasons.
    if (outcome.problem == FtpProblem::BadReply && startsWith(outcome.command, "STOR"))
        return "the server refused to store the file: check the folder's permissions and its "
               "free space.";
    if (outcome.problem == FtpProblem::SizeMismatch)
        return "the file arrived cut short: something between here and the server breaks "
               "transfers.";
    return "the transfer did not complete; the text above says why.";
}

// How far one upload of the check's file came.
enum class Upload { Done, NotStored, NotRenamed };

// Uploads the test file as a picture is uploaded and finds out how far it came. UploadImage only
// says whether it worked, so the stage is read from the command the outcome names: RNFR, RNTO or
// DELE come after the bytes are stored, and anything else, an empty command too, counts as not
// stored.
Upload uploadCheckFile(ASocket& control, const ConnectionCheck& check, FtpOutcome& outcome)
{
    const std::vector<BYTE> bytes = checkBytes();
    if (UploadImage(control, bytes, check.mode, check.type, outcome))
        return Upload::Done;
    const bool renameFailed = startsWith(outcome.command, "RNFR") ||
                              startsWith(outcome.command, "RNTO") ||
                              startsWith(outcome.command, "DELE");
    return renameFailed ? Upload::NotRenamed : Upload::NotStored;
}

// After a failed rename the upload may wait under the spare name; there is none when the rename
// to it failed too, so a refusal says nothing.
void dropSpare(ASocket& control, const std::string& renamed)
{
    // The reply is not looked at, and nothing is sent on a connection that has closed. Call this
    // before cleanUp, which closes the connection.
    if (control.IsOpen())
        control.SendCommand("DELE " + ASocket::GetSpareName(renamed) + "\r\n");
}

// After a failed step: deletes what the check may have left there, and says what may stay.
void cleanUp(std::FILE* out, ASocket& control, const std::vector<std::string>& names)
{
    // Every name is tried even when an earlier one failed. Only a 2xx reply counts as deleted, so
    // a name that was never created is reported too, which is why the message says "may". Once the
    // connection is closed, the remaining names are reported without sending anything.
    for (const std::string& name : names)
        if (!control.IsOpen() ||
            !control.CheckReply(control.SendCommand("DELE " + name + "\r\n"), '2'))
            std::fprintf(out, "  The test file %s may be left behind.\n", name.c_str());
    control.Close();
}
// After the test file's deletion: the cause when it failed, else the last line, pointing at a
// note said before. Whether the check worked.
bool lastStep(std::FILE* out, bool deleted, const std::string& renamed, bool noted)
{
    // A failed deletion fails the whole check, because the test file then stays on the server and
    // the user has to remove it.
    if (!deleted) {
        cause(out, "the server does not let this login delete files there: check the folder's "
                   "permissions, and delete " +
                       renamed + " by hand.");
        return false;
    }
    // A note does not make the check fail: pictures will arrive, only with the drawback already
    // described.
    std::fprintf(out, noted ? "Everything worked, with the note above.\n" : "Everything worked.\n");
    return true;
}
} // namespace

// Chooses the test file's final name and its temporary one in the real picture's own folder, so
// that the permissions tried are the ones the pictures need. With "pics/cam.jpg" and process id
// 1234, `renamed` becomes "pics/qamo-check-1234.jpg" and `stored` its temporary name. A name
// without a slash gives an empty folder part.
void CheckFileNames(const std::string& fileName, std::string& stored, std::string& renamed)
{
    const size_t slash = fileName.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : fileName.substr(0, slash + 1);
    std::string base = "qamo-check-" + std::to_string(::getpid());
    for (;;) {
        renamed = folder + base + ".jpg";
        // The temporary name comes from the same function for every protocol, so the name printed,
        // the name deleted and the name compared below cannot drift apart.
        stored = ASocket::GetTempName(renamed);
        // Neither test name may hit the real picture or its temporary file, since the check
        // overwrites and deletes its own names. If the real file is itself "qamo-check-1234.jpg",
        // the first round is rejected and the second gives "qamo-check-1234-x.jpg".
        if (renamed != fileName && stored != fileName && stored != ASocket::GetTempName(fileName))
            return;
        base += "-x";
    }
}

// Checks an FTP or FTPS destination on `control`, whose options decide mode and TLS. Returns true
// only when both uploads, both renames and the deletion worked. Storing and renaming are reported
// on separate lines, because they fail for different reasons and leave different files behind.
bool RunConnectionCheck(ASocket& control, const ConnectionCheck& check, std::FILE* out)
{
    const FtpOptions& options = control.Options();
    const ServerLogin& login = check.login;
    std::string stored, renamed;
    CheckFileNames(login.fileName, stored, renamed);
    std::fprintf(out, "Checking %s port %d: %s mode, %s\n", login.server.c_str(), login.port,
                 options.passive ? "passive" : "active",
                 options.tls ? "TLS required" : "no TLS (the password travels in the clear)");

    QuietProgress progress;
    FtpOutcome outcome;
    // The check logs in with its own file as the final name: the real one is never named.
    const bool opened =
        OpenControlConnection(control, login.server, login.port, login.login, login.password.text(),
                              renamed, progress, outcome) != FALSE;
    // One call both connects and logs in, so the two lines are told apart by the step it stopped
    // at. A refused password stops at Login and prints "connect" as ok and "log in" as FAILED; an
    // unknown host stops earlier and prints only a failed "connect".
    const bool connected = opened || outcome.step == FtpStep::Login;
    // A rejected value is reported as such, since neither the connect line nor the login line
    // would describe it.
    if (outcome.step == FtpStep::Check) {
        step(out, "check the values", false, FieldRejectedText(outcome.field));
        return false;
    }
    step(out, "connect to " + login.server, connected, connected ? "" : OutcomeText(outcome));
    if (!connected) {
        cause(out, connectCause(outcome));
        return false;
    }
    step(out, std::string("log in as ") + login.login + (options.tls ? " over TLS" : ""), opened,
         opened ? "" : OutcomeText(outcome));
    if (!opened) {
        cause(out, loginCause(outcome, options.tls));
        return false;
    }

    // The first file goes to a free name; the second is renamed onto it, as every picture after
    // the first is renamed onto the one before.
    const Upload first = uploadCheckFile(control, check, outcome);
    // A failed rename still counts as stored here; the rename has its own line further down.
    step(out, "store a test file as " + stored, first != Upload::NotStored,
         first == Upload::NotStored ? OutcomeText(outcome) : "");
    // Asked only after an upload, since PASV belongs to a data connection, and before the failure
    // is handled, so that the note appears even when the store failed.
    if (!control.PassiveAddressNamed().empty())
        std::fprintf(out,
                     "  Note: the server's PASV reply named %s, not its own address (a private "
                     "address behind NAT, or a misconfigured server); the data connection went "
                     "to the server's own address instead.\n",
                     control.PassiveAddressNamed().c_str());
    if (first == Upload::NotStored) {
        cause(out, storeCause(outcome, options.passive));
        control.Close();
        return false;
    }
    step(out, "rename it to " + renamed, first == Upload::Done,
         first == Upload::Done ? "" : OutcomeText(outcome));
    if (first != Upload::Done) {
        cause(out, "the rename was refused: check the folder's permissions (renaming and "
                   "deleting in it).");
        // The spare name goes first, while the connection is still open. Only `stored` is cleaned
        // up after it, because no file has reached the final name yet.
        dropSpare(control, renamed);
        cleanUp(out, control, {stored});
        return false;
    }
    // Said after the first upload only; the second would repeat the same note.
    if (outcome.sizeUnchecked)
        std::fprintf(out, "  Note: %s\n", UploadNoticeText(outcome).c_str());

    const Upload second = uploadCheckFile(control, check, outcome);
    step(out, "store another test file as " + stored, second != Upload::NotStored,
         second == Upload::NotStored ? OutcomeText(outcome) : "");
    if (second == Upload::NotStored) {
        cause(out, storeCause(outcome, options.passive));
        // The first test file already stands under its final name, so that is the one to remove.
        cleanUp(out, control, {renamed});
        return false;
    }
    step(out, "rename it over " + renamed, second == Upload::Done,
         second == Upload::Done ? "" : OutcomeText(outcome));
    if (second != Upload::Done) {
        cause(out, "the server will not rename onto an existing name and would not delete it "
                   "first: check the folder's permissions (deleting in it).");
        dropSpare(control, renamed);
        // Now both names may exist: the first file under the final name and the second still under
        // the temporary one.
        cleanUp(out, control, {stored, renamed});
        return false;
    }
    // Asked after the second upload, the first one that had an existing file to replace.
    const bool deletesFirst = control.DeletesBeforeRename();
    if (deletesFirst)
        std::fprintf(out, "  Note: this server will not replace a file on rename, so each "
                          "picture deletes the one before it first: the final name is missing "
                          "for a moment at each picture.\n");

    const char* reply = control.SendCommand("DELE " + renamed + "\r\n");
    // This command is sent directly, so its failure is described by control.Outcome(); the local
    // `outcome` still belongs to the last upload. Both the reply and that outcome are used before
    // the connection is closed.
    const bool deleted = control.CheckReply(reply, '2') != FALSE;
    step(out, "delete it", deleted, deleted ? "" : OutcomeText(control.Outcome()));
    control.Close();
    return lastStep(out, deleted, renamed, deletesFirst);
}

namespace
{
// Explains an SFTP failure. The options are needed only to tell a refused key file from a refused
// agent key or password, since the remedy differs.
std::string sftpCause(const SftpOutcome& outcome, const SftpOptions& options)
{
    switch (outcome.problem) {
    case SftpProblem::HostNotFound:
    case SftpProblem::SocketError: {
        // Handled before connectCause is asked, because its words for a refused connection name an
        // FTP server.
        if (outcome.systemError == ECONNREFUSED)
            return "nothing takes connections at that address and port: check both, and that "
                   "the SSH server runs.";
        FtpOutcome asFtp;
        asFtp.step = FtpStep::Connect;
        asFtp.problem = outcome.problem == SftpProblem::HostNotFound ? FtpProblem::HostNotFound
                                                                     : FtpProblem::SocketError;
        asFtp.host = outcome.host;
        asFtp.systemError = outcome.systemError;
        return connectCause(asFtp);
    }
    case SftpProblem::HostKeyUnknown:
        return "the server's host key is not known here. Only if this fingerprint is your "
               "server's (ask its administrator, or run ssh-keygen -l on the server), run again "
               "with --ssh-fingerprint " +
               outcome.fingerprint + " or add the key to ~/.ssh/known_hosts.";
    case SftpProblem::HostKeyChanged:
        // `pinned` tells which record the key was compared with, so the user knows whether the
        // option or known_hosts would have to change.
        return "the host key differs from the one " +
               std::string(outcome.pinned ? "trusted by --ssh-fingerprint" : "known_hosts holds") +
               ", which may mean that the connection is intercepted. Replace it only when the "
               "server's administrator confirms that the key was changed.";
    case SftpProblem::LoginRefused:
        return options.identityFile.empty()
                   ? "no key of the ssh-agent and no password was accepted: give the key the "
                     "server knows with --identity FILE, or check the login name and the "
                     "password."
                   : "the server does not accept this key for this login: check that its public "
                     "half is in the login's authorized_keys on the server.";
    case SftpProblem::KeyUnreadable:
        return "the key file is not a private key, or its passphrase (read as the password "
               "is) is wrong.";
    case SftpProblem::NotSsh:
        return "an FTP server answers on this port, not an SSH server: use --protocol ftp "
               "(with --tls), or the server's SSH port.";
    case SftpProblem::RequestRefused:
        return "the server refused the file: check that the folder exists and that this login "
               "may write, rename and delete in it.";
    default:
        return "the step did not complete; the text above says why.";
    }
}

// What may be left after a failed step goes, where the session (SFTP, HTTP) still allows it.
template <class Session>
void cleanUpSession(std::FILE* out, Session& session, const std::vector<std::string>& names)
{
    // The same rule as cleanUp, for sessions that have a Remove: all names are tried, and those
    // that cannot be removed or whose session has closed are named to the user.
    for (const std::string& name : names)
        if (!session.IsOpen() || !session.Remove(name).ok())
            std::fprintf(out, "  The test file %s may be left behind.\n", name.c_str());
    session.Close();
}
} // namespace

// Checks an SFTP destination and returns true only when every step worked. Publish stores and
// renames in one call, so each upload has a single line here, unlike in the FTP check.
bool RunSftpConnectionCheck(SftpSession& session, const ServerLogin& login, std::FILE* out)
{
    const SftpOptions& options = session.Options();
    std::string stored, renamed;
    CheckFileNames(login.fileName, stored, renamed);
    std::fprintf(out, "Checking %s port %d: SFTP, the host key %s\n", login.server.c_str(),
                 login.port, options.pinnedFingerprint.empty() ? "from known_hosts" : "pinned");
    QuietProgress progress;
    // The check logs in with its own file as the final name: the real one is never named.
    SftpOutcome outcome = session.Open(login.server, login.port, login.login, login.password.text(),
                                       renamed, progress);
    if (outcome.step == FtpStep::Check) {
        step(out, "check the values", false, FieldRejectedText(outcome.field));
        return false;
    }
    const bool keyChecked = outcome.ok() || outcome.step == FtpStep::Login;
    // A server key that was received proves that a connection was made, even if the key was then
    // refused. So an unknown host key prints "connect" as ok and "check the host key" as FAILED,
    // with no login line, while an unreachable server has no fingerprint and prints only a failed
    // "connect".
    const bool connected = keyChecked || !session.ServerFingerprint().empty();
    step(out, "connect to " + login.server, connected, connected ? "" : OutcomeText(outcome));
    if (connected)
        step(out, "check the host key " + session.ServerFingerprint(), keyChecked,
             keyChecked ? "" : OutcomeText(outcome));
    if (keyChecked)
        step(out, "log in as " + login.login, outcome.ok(),
             outcome.ok() ? "" : OutcomeText(outcome));
    // One cause serves whichever of the lines above failed, as they all describe the same outcome.
    if (!outcome.ok()) {
        cause(out, sftpCause(outcome, options));
        return false;
    }

    const std::vector<unsigned char> bytes = checkBytes();
    outcome = session.Publish(bytes);
    step(out, "store a test file as " + stored + " and rename it to " + renamed, outcome.ok(),
         outcome.ok() ? "" : OutcomeText(outcome));
    if (!outcome.ok()) {
        cause(out, sftpCause(outcome, options));
        cleanUpSession(out, session, {stored});
        return false;
    }
    // Read before the next Publish, which overwrites `outcome`.
    if (outcome.sizeUnchecked)
        std::fprintf(out, "  Note: %s\n", UploadNoticeText(outcome).c_str());
    outcome = session.Publish(bytes);
    step(out, "store another and rename it over " + renamed, outcome.ok(),
         outcome.ok() ? "" : OutcomeText(outcome));
    if (!outcome.ok()) {
        cause(out, sftpCause(outcome, options));
        cleanUpSession(out, session, {stored, renamed});
        return false;
    }
    // Without a rename that replaces, the old picture has to go first. The check still passes and
    // lastStep points back at the note.
    const bool removesFirst = !session.RenamesOver();
    if (removesFirst)
        std::fprintf(out, "  Note: this server offers no posix-rename, so each picture removes "
                          "the one before it first: the final name is missing for a moment at "
                          "each picture.\n");
    outcome = session.Remove(renamed);
    step(out, "delete it", outcome.ok(), outcome.ok() ? "" : OutcomeText(outcome));
    session.Close();
    return lastStep(out, outcome.ok(), renamed, removesFirst);
}

namespace
{
// More apart than this, the clocks keep S3 from taking a signature (its own bound is 15 min).
constexpr long long kSkewSeconds = 5 * 60;

// The receiver script's own causes; empty for those it shares with any web server.
std::string receiverCause(const HttpOutcome& outcome, const std::string& script)
{
    // The script's path is shown inside messages, so it is made printable once here.
    const std::string at = ShownOutsideText(script);
    switch (outcome.problem) {
    case HttpProblem::ScriptNotFound:
        return "the web server has no script at " + at + ": copy qamo-receiver.php there "
               "(from /usr/share/qamo), or correct --file.";
    case HttpProblem::NotTheReceiver:
        return outcome.detail == "source"
                   ? "PHP does not run for that folder, so the web server hands the script out "
                     "as text: turn PHP on there, and keep the secret in a file outside the web "
                     "root."
                   : "something else answers at " + at + " (a redirect, a login page, another "
                     "script): check --file and --tls.";
    case HttpProblem::ReceiverRefused:
        // The script's refusals are told apart by the exact code word in `reply`; a new code in
        // the script needs a line here to get advice of its own.
        if (outcome.reply == "bad-signature")
            return "the secret differs from the script's: give the first line of its secret "
                   "file (--password-file FILE).";
        if (outcome.reply == "stale-time")
            return "the clocks of this machine and the web server (" +
                   ShownOutsideText(outcome.serverDate) +
                   ") are more than five minutes apart: set both (NTP).";
        if (outcome.reply == "not-configured")
            return "set 'secret_file' in the script to a file outside the web root whose first "
                   "line is the secret (at least 32 bytes), and 'target_folder' to a folder "
                   "that exists.";
        if (outcome.reply == "write-failed")
            return "the web server may not write into the script's target folder: check its "
                   "owner, its permissions and its free space.";
        if (outcome.reply == "replayed")
            return "another copy of the program publishes there under the same name, or this "
                   "machine's clock went back.";
        if (outcome.reply == "too-large")
            return "raise 'max_bytes' in the script (and PHP's post_max_size).";
        // An unknown refusal gives an empty text, which makes the caller fall back on httpCause.
        return "";
    default:
        return "";
    }
}

// Explains a failure for WebDAV and S3, and for the receiver script where receiverCause has
// nothing to say. A wrong clock is tested before the problem itself, because S3 reports it as a
// refusal that would otherwise read like a wrong key.
std::string httpCause(const HttpOutcome& outcome, const HttpOptions& options)
{
    const bool s3 = options.kind == HttpKind::S3;
    const long long skew = outcome.clockAheadSeconds < 0 ? -outcome.clockAheadSeconds
                                                         : outcome.clockAheadSeconds;
    // A status of 0 means no HTTP answer, so there is no server time to compare with. With
    // clockAheadSeconds at 420, the skew exceeds 300 and the text says this machine is 7 minutes
    // behind; at -420 it says 7 minutes ahead. Minutes are rounded down.
    if (s3 && !outcome.ok() && outcome.status != 0 &&
        (skew > kSkewSeconds || outcome.reply.rfind("RequestTimeTooSkewed", 0) == 0))
        return "this machine's clock is " + std::to_string(skew / 60) + " minutes " +
               (outcome.clockAheadSeconds > 0 ? "behind" : "ahead of") +
               " the store's (" + ShownOutsideText(outcome.serverDate) +
               "), and a signature holds only for a few minutes: set the clock (NTP).";
    switch (outcome.problem) {
    case HttpProblem::HostNotFound:
    case HttpProblem::ConnectFailed: {
        if (outcome.systemError == ECONNREFUSED)
            return "nothing takes connections at that address and port: check both, and that "
                   "the web server runs (--tls for HTTPS, whose port is 443).";
        FtpOutcome asFtp;
        // Only the two fields that connectCause reads are filled in.
        asFtp.problem = outcome.problem == HttpProblem::HostNotFound ? FtpProblem::HostNotFound
                                                                     : FtpProblem::SocketError;
        asFtp.systemError = outcome.systemError;
        return connectCause(asFtp);
    }
    case HttpProblem::CertificateRejected:
        return certificateCause(outcome.differsFromTrusted, outcome.detail, outcome.fingerprint);
    case HttpProblem::TlsFailed:
        return "the TLS handshake failed: the server may not speak HTTPS on this port.";
    case HttpProblem::LoginRefused:
        // The store's own error code stands at the start of the reply and separates a wrong key id
        // from a wrong secret; any other refusal gets the wider list below.
        if (s3 && outcome.reply.rfind("InvalidAccessKeyId", 0) == 0)
            return "the store knows no such access key id: check --login.";
        if (s3 && outcome.reply.rfind("SignatureDoesNotMatch", 0) == 0)
            return "the signature was refused: check the secret key, and --s3-region.";
        return s3 ? "the authentication was refused: check the access key id, the secret key, "
                    "--s3-region and that the key may write to the bucket."
                  : "the authentication was refused: check the login name and the password, "
                    "and that this login may write there.";
    case HttpProblem::NotFound:
        return s3 ? "the bucket or the path was not found: check --bucket, --s3-path-style and "
                    "the endpoint."
                  : "the path was not found: check --file, and that its folder exists on the "
                    "server (WebDAV makes no folders by itself).";
    case HttpProblem::RequestRefused:
        // 405 is Method Not Allowed and 501 Not Implemented: the web server is there but does not
        // know the request, which is how a path without WebDAV answers.
        if (outcome.status == 405 || outcome.status == 501)
            return "the server does not take this request at this address: check that WebDAV "
                   "is on for this path.";
        return "the server refused the request; the text above says why.";
    case HttpProblem::SizeMismatch:
        return "the file arrived cut short: something between here and the server breaks "
               "transfers.";
    default:
        return "the step did not complete; the text above says why.";
    }
}
} // namespace

// Checks WebDAV, S3 and the receiver script with one sequence; the session's kind decides the
// words, the names to clean up and whether a second upload is made. Returns true only when every
// step that applies worked.
bool RunHttpConnectionCheck(HttpSession& session, const ServerLogin& login, std::FILE* out)
{
    const HttpOptions& options = session.Options();
    const bool s3 = options.kind == HttpKind::S3;
    const bool receiver = options.kind == HttpKind::Receiver;
    std::string stored, renamed, script, name;
    CheckFileNames(login.fileName, stored, renamed);
    // Split for every kind, but `script` and `name` are used only for the receiver, whose file
    // name holds both the script's path and the picture's name.
    SplitReceiverFileName(renamed, script, name);
    // The text built for the receiver is a temporary; it lives until this whole call has ended, so
    // its c_str() stays valid while it is printed.
    std::fprintf(out, "Checking %s port %d: %s, %s\n", login.server.c_str(), login.port,
                 s3         ? "S3"
                 : receiver ? ("the receiver script " + ShownOutsideText(script)).c_str()
                            : "WebDAV",
                 options.tls     ? "HTTPS"
                 : s3 || receiver ? "no TLS (the pictures travel in the clear)"
                                  : "no TLS (the password may travel in the clear)");
    // The receiver's own causes are asked first; an empty answer means that the failure is one any
    // web server can have.
    auto causeOf = [&](const HttpOutcome& outcome) {
        const std::string own = receiver ? receiverCause(outcome, script) : "";
        return own.empty() ? httpCause(outcome, options) : own;
    };
    QuietProgress progress;
    // The check logs in with its own file as the final name: the real one is never named.
    HttpOutcome outcome = session.Open(login.server, login.port, login.login,
                                       login.password.text(), renamed, progress);
    if (outcome.step == FtpStep::Check) {
        step(out, "check the values", false, OutcomeText(outcome));
        return false;
    }
    // The certificate is part of the connect step, so a rejected one fails this line. A failure at
    // any later step means that the server was reached, and it shows on the login line instead.
    const bool connected = outcome.step != FtpStep::Connect;
    step(out, "connect to " + login.server + (options.tls ? " and check its certificate" : ""),
         connected, connected ? "" : OutcomeText(outcome));
    if (connected)
        step(out, s3         ? "sign in to the bucket " + options.bucket + " as " + login.login
                  : receiver ? std::string("reach the script, signed with the secret")
                             : "log in as " + login.login,
             outcome.ok(), outcome.ok() ? "" : OutcomeText(outcome));
    if (!outcome.ok()) {
        cause(out, causeOf(outcome));
        return false;
    }

    const std::vector<BYTE> bytes = checkBytes();
    outcome = session.Publish(bytes);
    step(out, s3         ? "store a test object as " + renamed
              : receiver ? "store a test picture as " + name
                         : "store a test file as " + stored + " and move it to " + renamed,
         outcome.ok(), outcome.ok() ? "" : OutcomeText(outcome));
    if (!outcome.ok()) {
        cause(out, causeOf(outcome));
        // S3 and the receiver are given the final name directly, so only that can be left; WebDAV
        // uploads under the temporary name and may have stopped before the move.
        cleanUpSession(out, session, s3 || receiver ? std::vector<std::string>{renamed}
                                                    : std::vector<std::string>{stored});
        return false;
    }
    if (outcome.sizeUnchecked)
        std::fprintf(out, "  Note: %s\n", UploadNoticeText(outcome).c_str());
    // S3 is left out because storing an object under an existing key simply replaces it: there is
    // no move that could be refused.
    if (!s3) {
        outcome = session.Publish(bytes);
        step(out, receiver ? "store another over it" : "store another and move it over " + renamed,
             outcome.ok(), outcome.ok() ? "" : OutcomeText(outcome));
        if (!outcome.ok()) {
            // 412 is Precondition Failed, here the answer to a move onto a name already taken. It
            // is caught first because causeOf has no words of its own for it.
            cause(out, outcome.status == 412
                           ? "the server will not move onto an existing name (Overwrite: T)."
                           : causeOf(outcome));
            cleanUpSession(out, session, receiver ? std::vector<std::string>{renamed}
                                                  : std::vector<std::string>{stored, renamed});
            return false;
        }
    }
    // mod_dav carries out MOVE with Overwrite: T as a DELETE of the target and a rename.
    const bool removesFirst =
        !s3 && !receiver && session.ServerSoftware().rfind("Apache", 0) == 0;
    if (removesFirst)
        std::fprintf(out, "  Note: Apache's WebDAV removes the final name before it moves a "
                          "picture over it: the final name is missing for a moment at each "
                          "picture.\n");
    outcome = session.Remove(renamed);
    step(out, "delete it", outcome.ok(), outcome.ok() ? "" : OutcomeText(outcome));
    session.Close();
    return lastStep(out, outcome.ok(), receiver ? name : renamed, removesFirst);
}

// Tries the archive with a login of its own, so it does not depend on a session left by another
// check. Returns true only when a copy could be both stored and removed.
bool RunArchiveCheck(UploadSession& session, Archive& archive, const ServerLogin& login,
                     std::FILE* out)
{
    QuietProgress progress;
    const DestinationOutcome opened = session.open(login, progress);
    step(out, "log in again for the archive", opened.ok(),
         opened.ok() ? "" : OpenFailureText(opened));
    if (!opened.ok())
        return false;
    DestinationOutcome removed;
    // checkCopy stores the copy and removes it again in one call: the copy's result is returned,
    // the removal's comes back through `removed`.
    const ArchiveCopy copy =
        archive.checkCopy(session.destination(), checkBytes(), std::time(nullptr), removed);
    step(out, "store an archive copy as " + copy.name, copy.outcome.ok(),
         copy.outcome.ok() ? "" : OutcomeText(copy.outcome));
    // The removal is reported only when there was a copy to remove; otherwise its outcome would
    // tell the user nothing.
    if (copy.outcome.ok()) {
        step(out, "remove it", removed.ok(), removed.ok() ? "" : OutcomeText(removed));
        if (!removed.ok())
            cause(out, "this login may store but not delete files there, which pruning needs.");
    } else {
        cause(out, "the server refused the copy or a folder on its way: check that this login "
                   "may make folders and store files there.");
    }
    session.close();
    // A login that can store but not delete fails the check, since old copies could then never be
    // pruned.
    const bool ok = copy.outcome.ok() && removed.ok();
    if (ok)
        std::fprintf(out, "The archive works; the folders made for the copy are kept.\n");
    return ok;
}

// Looks only at this machine and needs no session. MissingFilmElements names what is lacking, and
// an empty answer means that the film can be encoded here.
bool RunFilmCheck(std::FILE* out)
{
    const std::string missing = MissingFilmElements();
    step(out, "find the timelapse film's encoder", missing.empty(),
         missing.empty() ? "" : "GStreamer lacks " + missing + ".");
    if (!missing.empty())
        cause(out, "the film needs GStreamer's good plug-ins (gstreamer1.0-plugins-good: "
                   "jpegdec, vp8enc, webmmux) and the base ones (appsrc, videoconvert).");
    return missing.empty();
}
