// qamo-broadcast: the program's broadcast without a window, for machines without a screen.
#include "app/app_core.h"
#include "app/http_destination.h"
#include "app/sftp_destination.h"
#include "app/upload_tally.h"
#include "broadcast/broadcast_options.h"
#include "broadcast/broadcast_run.h"
#include "broadcast/connection_check.h"
#include "broadcast/password_source.h"
#include "broadcast/status_file.h"
#include "capture/capture_driver_choice.h"
#include "capture/capture_palette.h"
#include "platform/data_files.h"
#include "platform/ini_profile.h"
#include "platform/private_temp_dir.h"
#include "sftp/ssh_key_file.h"
#include "version.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{

// A service has no session folders; Qt says so on every start, which tells the user nothing.
void quietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (message.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set"))
        return;
    // Qt may quote a file or a font name that came from outside.
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", ShownOutsideLines(message.toStdString()).c_str());
}

int usageError(const std::string& error)
{
    std::fprintf(stderr, "qamo-broadcast: %s\n\n%s", error.c_str(), kBroadcastUsage);
    return kExitUsage;
}

// A run that ends before its first frame: said, and told where the run's state goes
// (TellFailedStart).
int failedAtStart(StatusFile& status, const std::optional<MqttSettings>& broker,
                  const std::string& fileName, const std::string& error, bool usage = true)
{
    if (usage)
        usageError(error);
    else
        std::fprintf(stderr, "qamo-broadcast: %s\n", error.c_str());
    TellFailedStart(status, broker, fileName, error);
    return kExitUsage;
}

// The run itself, once the session knows how to speak.
int runBroadcast(AppCore& core, const BroadcastOptions& o, const ServerLogin& login,
                 StatusFile& status)
{
    StopBroadcastOnSignals();
    // Each frame's file lives in a folder of our own, not in the current folder, which a service
    // may not write and another copy of the program may share.
    std::string error;
    if (!MakePrivateTempDir(error))
        return failedAtStart(status, o.mqtt, login.fileName, error, false);
    // Driver 0 as the program's capture window would have it, without the window.
    const std::unique_ptr<CaptureDriver> driver = MakeCaptureDriver();
    int code = RunBroadcast(core, *driver, o, login, status);
    core.ReleaseImageBuffer();
    RemovePrivateTempDir();
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything else can start a child or a thread that would see it.
    std::optional<HeldPassword> environmentPassword = TakeEnvironmentPassword();
    std::optional<HeldPassword> mqttEnvironmentPassword =
        TakeEnvironmentPassword(kMqttPasswordVariable);
    std::vector<std::string> args(argv, argv + argc);
    ParseResult parsed = ParseBroadcastOptions(args);
    const BroadcastOptions& o = parsed.options;
    if (o.help) {
        std::fputs(kBroadcastUsage, stdout);
        return kExitOk;
    }
    if (o.version) {
        std::printf("qamo-broadcast %s\n", kQamoVersion);
        // Which data folder this copy uses: the quickest check of an installation.
        const std::string exeDir = ExecutableDir();
        const std::string palette = FindDataFile("bw.pal", exeDir);
        if (palette.empty())
            std::printf("data: not found (no bw.pal in %s or %s)\n", exeDir.c_str(),
                        InstalledDataDir(exeDir).c_str());
        else
            std::printf("data: %s\n", palette.substr(0, palette.rfind('/')).c_str());
        return kExitOk;
    }
    if (!parsed.error.empty())
        return usageError(parsed.error);

    // The settings, the image buffer and the session of this run, over the protocol asked for.
    const bool overSftp = o.protocol == BroadcastProtocol::Sftp;
    const bool receiver = o.protocol == BroadcastProtocol::Receiver;
    const bool overHttp = o.protocol == BroadcastProtocol::WebDav ||
                          o.protocol == BroadcastProtocol::S3 || receiver;
    SftpDestination* sftp = nullptr;
    HttpDestination* http = nullptr;
    std::unique_ptr<AppCore> coreOwned;
    if (overSftp) {
        auto destination = std::make_unique<SftpDestination>();
        sftp = destination.get();
        coreOwned = std::make_unique<AppCore>(std::move(destination));
    } else if (overHttp) {
        auto destination = std::make_unique<HttpDestination>();
        http = destination.get();
        coreOwned = std::make_unique<AppCore>(std::move(destination));
    } else {
        coreOwned = std::make_unique<AppCore>();
    }
    AppCore& core = *coreOwned;
    core.SetProfilePath(ResolveProfilePath(o.profile, "qamo"));
    StatusFile status(o.statusFile);
    const std::string refusal = status.refusal(
        {{core.GetProfilePath(), "the settings file"},
         {core.GetCaptureDriverOptions().settingsFile, "the capture settings file"},
         {o.passwordFile, "the password file"},
         {o.identityFile, "the key file"},
         {o.captionFile, "the caption file"},
         {o.mqtt ? o.mqtt->passwordFile : std::string(), "the MQTT password file"}});
    if (!refusal.empty())
        return usageError(refusal);
    // First, so that every failure after it reaches the broker too.
    std::string error;
    if (o.mqtt && !ReadMqttPassword(o.mqtt->passwordFile, mqttEnvironmentPassword,
                                    parsed.options.mqtt->password, error))
        return failedAtStart(status, std::nullopt, o.fileName, error);

    std::signal(SIGPIPE, SIG_IGN);
    qInstallMessageHandler(quietQtMessages);
    int qtArgc = 1;
    QCoreApplication qapp(qtArgc, argv);

    // The program's settings, read and never written.
    core.SetProfileReadOnly(true);
    core.LoadSettings();
    const std::string fileName = o.fileName.empty() ? core.m_strFileMRU[0] : o.fileName;
    if (fileName.empty())
        return failedAtStart(status, o.mqtt, fileName,
                             "--file is required (the profile names no recent file)");
    if (NamesAFolder(fileName))
        return failedAtStart(status, o.mqtt, fileName,
                             "the profile's recent file name '" + fileName +
                                 "' names a folder; give --file NAME");
    core.m_strFileMRU[0] = fileName;
    if (o.port)
        core.m_nTransferPort = *o.port;
    else if (overSftp)
        core.m_nTransferPort = kDefaultSftpPort;
    else if (overHttp)
        core.m_nTransferPort = o.tls ? kDefaultHttpsPort : kDefaultHttpPort;
    if (o.quality)
        core.m_nQuality = *o.quality;
    if (o.intervalSeconds)
        core.m_nCapRate = static_cast<int>(*o.intervalSeconds * 1e6);
    if (o.captionHeight)
        core.m_nWindowHeight = *o.captionHeight;
    if (!o.archive.empty()) {
        core.m_strArchiveName = o.archive;
        core.m_strArchiveEvery = o.archiveEvery;
        core.m_strArchiveKeep = o.archiveKeep;
        core.m_strTimelapseName = o.timelapse.name;
        core.m_strTimelapseLatest = o.timelapse.latest;
        core.m_strTimelapseAt = o.timelapse.at;
        core.m_strTimelapseFps = o.timelapse.fps;
        core.m_strTimelapseStore = o.timelapse.store;
        core.m_strTimelapseCap = o.timelapse.cap;
    }
    if (o.caption || !o.captionFile.empty())
        core.m_bTextWindow = TRUE;
    // One plain sequence after another: the palette-per-frame mode serves 8-bit pictures only.
    core.m_bGenPal = FALSE;
    core.m_strCaptureSource = o.source;

    // The one copy of the password for the run, wiped when it ends.
    ServerLogin login{o.server, core.m_nTransferPort, o.login, {}, fileName, true};
    // Over SFTP a key (from the file or the agent) may need no password at all: none is asked
    // for where nothing could give one. With a key file, the password is its passphrase, and a
    // key without one is not asked for.
    const bool passwordOptional =
        overSftp && o.passwordFile.empty() && !environmentPassword &&
        (!::isatty(STDIN_FILENO) ||
         (!o.identityFile.empty() && !SshKeyFileIsEncrypted(o.identityFile)));
    const std::string prompt = !o.identityFile.empty()
                                   ? "Passphrase for " + o.identityFile + ": "
                               : o.protocol == BroadcastProtocol::S3
                                   ? "Secret key for " + o.login + "@" + o.server + ": "
                               : receiver ? "Receiver secret for " + o.server + ": "
                                   : "Password for " + o.login + "@" + o.server + ": ";
    if (!passwordOptional &&
        !ReadPassword(o.passwordFile, prompt, environmentPassword, login.password, error))
        return failedAtStart(status, o.mqtt, fileName, error);
    if (receiver && login.password.text().size() < kShortestReceiverSecret)
        return failedAtStart(status, o.mqtt, fileName,
                             "the receiver's secret is " +
                                 std::to_string(login.password.text().size()) +
                                 " bytes; the script takes one of at least " +
                                 std::to_string(kShortestReceiverSecret) +
                                 " (make one with: openssl rand -hex 32)",
                             false);

    // With an archive, the check stores a copy under its name too.
    auto checkArchive = [&] {
        std::string why;
        const auto rules = ArchiveRulesFrom(core.m_strArchiveName, core.m_strArchiveEvery,
                                            core.m_strArchiveKeep, why);
        if (!rules || !rules->on())
            return true;
        core.m_archive.setRules(*rules);
        return RunArchiveCheck(core.m_session, core.m_archive, login, stdout) &&
               (core.m_strTimelapseName.empty() || RunFilmCheck(stdout));
    };
    if (sftp) {
        sftp->session().SetOptions({o.sshFingerprint, "", o.identityFile});
        if (o.check)
            return RunSftpConnectionCheck(sftp->session(), login, stdout) && checkArchive()
                       ? kExitOk
                       : kExitFrameFailed;
        return runBroadcast(core, o, login, status);
    }
    // The session keeps these for every login of the run.
    FtpOptions ftp = core.GetTransferOptions(o.server);
    if (http) {
        // HTTPS only when asked for here: the profile's TLS is the window's FTP choice; a
        // certificate it trusts for this server is trusted over HTTPS too.
        HttpOptions options;
        options.kind = o.protocol == BroadcastProtocol::S3 ? HttpKind::S3
                       : receiver                           ? HttpKind::Receiver
                                                            : HttpKind::WebDav;
        options.tls = o.tls;
        options.trustedFingerprint =
            o.tlsFingerprint.empty() ? ftp.trustedFingerprint : o.tlsFingerprint;
        options.bucket = o.bucket;
        if (!o.s3Region.empty())
            options.region = o.s3Region;
        options.pathStyle = o.s3PathStyle;
        http->session().SetOptions(options);
        if (o.check)
            return RunHttpConnectionCheck(http->session(), login, stdout) && checkArchive()
                       ? kExitOk
                       : kExitFrameFailed;
        // The secret never travels, but the pictures do.
        if (receiver && !o.tls)
            std::fprintf(stderr, "qamo-broadcast: without --tls the pictures travel in the "
                                 "clear\n");
        return runBroadcast(core, o, login, status);
    }
    ftp.passive = ftp.passive || o.passive;
    ftp.tls = ftp.tls || o.tls;
    if (!o.tlsFingerprint.empty())
        ftp.trustedFingerprint = o.tlsFingerprint;
    core.FtpControl().SetOptions(ftp);
    if (o.check) {
        const ConnectionCheck check{login, core.m_cTransferMode, core.m_cTransferType};
        return RunConnectionCheck(core.FtpControl(), check, stdout) && checkArchive()
                   ? kExitOk
                   : kExitFrameFailed;
    }

    return runBroadcast(core, o, login, status);
}
