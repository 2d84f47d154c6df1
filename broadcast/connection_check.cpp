#include "broadcast/connection_check.h"

#include "app/outcome_texts.h"
#include "ftp/control_connection.h"
#include "ftp/image_upload.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace
{
// Prints nothing: the check says each step itself.
class QuietProgress : public FtpProgress
{
};

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

void step(std::FILE* out, const std::string& what, bool ok, const std::string& detail = {})
{
    std::fprintf(out, "%-48s %s\n", what.c_str(), ok ? "ok" : "FAILED");
    if (!detail.empty())
        std::fprintf(out, "  %s\n", detail.c_str());
}

void cause(std::FILE* out, const std::string& text)
{
    std::fprintf(out, "  Likely cause: %s\n", text.c_str());
}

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

std::string loginCause(const FtpOutcome& outcome, bool tls)
{
    switch (outcome.problem) {
    case FtpProblem::LoginRefused:
        return "the login was refused: check the login name and the password.";
    case FtpProblem::TlsRefused:
        return "the server offers no TLS: ask its provider for FTPS, or turn TLS off only on a "
               "network you trust.";
    case FtpProblem::CertificateRejected:
        if (outcome.differsFromTrusted)
            return "the certificate differs from the one trusted for this server, which may mean "
                   "that the connection is intercepted. Only if its administrator confirms that "
                   "the certificate was changed, replace the trusted fingerprint with "
                   "--tls-fingerprint " +
                   outcome.fingerprint;
        if (outcome.detail.find("name does not match") != std::string::npos)
            return "the certificate's name does not match: connect with the name the "
                   "certificate was made for.";
        return "the certificate is not trusted here. If this fingerprint is your server's "
               "certificate, run again with --tls-fingerprint " +
               outcome.fingerprint;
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
    default:
        return tls ? "the server did not complete the login over TLS." : "the login did not end.";
    }
}

std::string storeCause(const FtpOutcome& outcome, bool passive)
{
    // 425: the server could not open the data connection.
    const bool noData =
        outcome.problem == FtpProblem::NoDataConnection ||
        (outcome.problem == FtpProblem::BadReply && startsWith(outcome.reply, "425"));
    if (noData && !passive)
        return "the server could not connect back to this machine (a router or firewall in "
               "between): try passive mode (--passive).";
    if (passive && (noData || outcome.problem == FtpProblem::SocketError ||
                    outcome.problem == FtpProblem::DataPortUnreachable))
        return "the server's data port could not be reached: a firewall may block its passive "
               "ports; ask its administrator.";
    if (outcome.problem == FtpProblem::TlsFailed ||
        outcome.problem == FtpProblem::CertificateRejected)
        return "the data connection's TLS failed: the server may refuse a data connection that "
               "does not resume the control connection's session.";
    if (outcome.problem == FtpProblem::BadReply && startsWith(outcome.command, "STOR"))
        return "the server refused to store the file: check the folder's permissions and its "
               "free space.";
    if (outcome.problem == FtpProblem::SizeMismatch)
        return "the file arrived cut short: something between here and the server breaks "
               "transfers.";
    return "the transfer did not complete; the text above says why.";
}
} // namespace

void CheckFileNames(const std::string& fileName, std::string& stored, std::string& renamed)
{
    const size_t slash = fileName.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : fileName.substr(0, slash + 1);
    std::string base = "qamo-check-" + std::to_string(::getpid());
    for (;;) {
        renamed = folder + base + ".jpg";
        stored = ASocket::GetTempName(renamed);
        if (renamed != fileName && stored != fileName && stored != ASocket::GetTempName(fileName))
            return;
        base += "-x";
    }
}

bool RunConnectionCheck(ASocket& control, const ConnectionCheck& check, std::FILE* out)
{
    const FtpOptions& options = control.Options();
    std::string stored, renamed;
    CheckFileNames(check.fileName, stored, renamed);
    std::fprintf(out, "Checking %s port %d: %s mode, %s\n", check.server.c_str(), check.port,
                 options.passive ? "passive" : "active",
                 options.tls ? "TLS required" : "no TLS (the password travels in the clear)");

    QuietProgress progress;
    FtpOutcome outcome;
    // The check logs in with its own file as the final name: the real one is never named.
    const bool opened = OpenControlConnection(control, check.server, check.port, check.login,
                                              check.password, renamed, progress, outcome) != FALSE;
    const bool connected = opened || outcome.step == FtpStep::Login;
    if (outcome.step == FtpStep::Check) {
        step(out, "check the values", false, FieldRejectedText(outcome.field));
        return false;
    }
    step(out, "connect to " + check.server, connected, connected ? "" : OutcomeText(outcome));
    if (!connected) {
        cause(out, connectCause(outcome));
        return false;
    }
    step(out, std::string("log in as ") + check.login + (options.tls ? " over TLS" : ""), opened,
         opened ? "" : OutcomeText(outcome));
    if (!opened) {
        cause(out, loginCause(outcome, options.tls));
        return false;
    }

    static const char kContent[] = "qamo connection check: this file may be deleted\n";
    const std::vector<BYTE> bytes(kContent, kContent + sizeof kContent - 1);
    const bool uploaded = UploadImage(control, bytes, check.mode, check.type, outcome) != FALSE;
    const bool renameFailed =
        !uploaded && (startsWith(outcome.command, "RNFR") || startsWith(outcome.command, "RNTO") ||
                      startsWith(outcome.command, "DELE"));
    const bool storedOk = uploaded || renameFailed;
    step(out, "store a test file as " + stored, storedOk, storedOk ? "" : OutcomeText(outcome));
    if (!control.PassiveAddressNamed().empty())
        std::fprintf(out,
                     "  Note: the server's PASV reply named %s, not its own address (a private "
                     "address behind NAT, or a misconfigured server); the data connection went "
                     "to the server's own address instead.\n",
                     control.PassiveAddressNamed().c_str());
    if (!storedOk) {
        cause(out, storeCause(outcome, options.passive));
        control.Close();
        return false;
    }
    step(out, "rename it to " + renamed, uploaded, uploaded ? "" : OutcomeText(outcome));
    if (!uploaded) {
        cause(out, "the rename was refused: check the folder's permissions (renaming and "
                   "deleting in it). The test file " +
                       stored + " may be left behind.");
        control.Close();
        return false;
    }
    if (outcome.sizeUnchecked)
        std::fprintf(out, "  Note: %s\n", UploadNoticeText(outcome).c_str());
    if (control.DeletesBeforeRename())
        std::fprintf(out, "  Note: this server does not rename onto an existing name, so the "
                          "final name is missing for a moment at each picture.\n");

    const char* reply = control.SendCommand("DELE " + renamed + "\r\n");
    const bool deleted = control.CheckReply(reply, '2') != FALSE;
    step(out, "delete it", deleted, deleted ? "" : OutcomeText(control.Outcome()));
    control.Close();
    if (!deleted) {
        cause(out, "the server does not let this login delete files there: check the folder's "
                   "permissions, and delete " +
                       renamed + " by hand.");
        return false;
    }
    std::fprintf(out, "Everything worked.\n");
    return true;
}
