// What both programs hold for a run: the settings and the profile they come from, the frame's
// size as the source delivers it, the image buffer (the picture's rows and the caption strip's
// below them) and the upload session. The window program's application object is one, with its
// window's parts on top; qamo-broadcast makes its own.
#pragma once

#include "app/archive.h"
#include "app/timelapse.h"
#include "app/frame_outcome.h"
#include "app/ftp_destination.h"
#include "app/http_destination.h"
#include "app/settings.h"
#include "app/sftp_destination.h"
#include "app/upload_session.h"
#include "capture/capture_records.h"
#include "ftp/a_socket.h"
#include "platform/types.h"
#include "platform/win_app.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class AppCore : public CWinApp, public Settings
{
  public:
    // The session publishes over FTP with the letters the settings hold, or over SFTP, WebDAV
    // or S3 as UseProtocolFor chooses.
    AppCore();
    // ... or through `destination` alone (qamo-broadcast, tests).
    explicit AppCore(std::unique_ptr<Destination> destination);
    ~AppCore() override;
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // The settings (the Settings this object is) from and to the profile.
    void LoadSettings();
    void SaveSettings();
    void ReadWindowRect();
    // Whether the profile holds where the window stood (its top or left); not on a first run.
    bool HasStoredWindowPlace();
    // How the session speaks to `server`: passive mode and TLS as set, and the certificate the
    // user trusts for that server, if any.
    FtpOptions GetTransferOptions(const std::string& server);
    // Keeps `fingerprint` (SHA-256, "AB:CD:...") as the certificate trusted for `server`; an
    // empty one trusts none for it any more.
    void TrustServerCertificate(const std::string& server, const std::string& fingerprint);

    // The host key trusted for `server` ("SHA256:..."), kept like a certificate; an empty one
    // trusts none for it any more (known_hosts then decides).
    void TrustServerHostKey(const std::string& server, const std::string& fingerprint);
    // How the session checks `server` over SFTP and logs in: its trusted host key or
    // known_hosts, and `identityFile` (empty: the ssh-agent, then the password).
    SftpOptions GetSftpOptions(const std::string& server, const std::string& identityFile);
    // How the session speaks to `server` over an HTTP protocol: HTTPS as set, the certificate
    // trusted for that server as for FTPS, and for S3 `bucket`.
    HttpOptions GetHttpOptions(const std::string& server, const S3Bucket& bucket);
    // The one place the window's destination is chosen: the session speaks the protocol the
    // settings hold, to `server` as GetTransferOptions, GetSftpOptions or GetHttpOptions say.
    void UseProtocolFor(const std::string& server, const std::string& identityFile,
                        const S3Bucket& bucket = {});
    // Called while a call of the session waits (the window's repainting), whichever protocol
    // it speaks.
    void SetWaitHook(const std::function<void()>& hook);
    // The known_hosts file SFTP reads instead of ~/.ssh/known_hosts and the system's; empty
    // for those (tests name their own).
    std::string m_strKnownHostsFile;

    // What a capture driver is connected with: its settings file beside the profile, the source
    // chosen on the command line, and read-only when the profile is.
    CaptureDriverOptions GetCaptureDriverOptions() const;

    // A buffer for the frame size of m_CapStatus, the strip's rows and the image type; none for
    // a type that keeps no buffer. FALSE when the size is out of bounds or memory ran out.
    virtual BOOL AllocImageBuffer();
    void ReleaseImageBuffer();
    void FlipImageRows(BYTE* src, BYTE* dst, int height, int width);
    // Encodes `picture` and publishes it through the session, then, with `archived`, hands it
    // to the archive; nothing is shown.
    FrameOutcome EncodeAndSendFrame(BYTE* picture, bool archived = true);

    // The FTP control connection: how it speaks is set on it before a login. Only for a core
    // that speaks FTP (the window's always has one, in use or not).
    ASocket& FtpControl() { return m_ftp->control(); }

    // The pictures' way to the server, the values of its last login and whether the user's
    // connection is open.
    UploadSession m_session;
    // The dated copies beside the live picture, by the settings' rules at each frame.
    Archive m_archive;
    // The day's film of the archive's copies, by the settings' rules at each frame.
    Timelapse m_timelapse;
    CAPSTATUS m_CapStatus;
    BYTE* m_pImageBuffer = nullptr;
    // Our own: the rows the image buffer was allocated with, the capture source chosen on the
    // command line (empty: the driver's own choice), and whether LoadSettings ran.
    size_t m_nImageBufferRows = 0;
    std::string m_strCaptureSource;
    bool m_bSettingsLoaded = false;

  private:
    // The session's destinations; those not in use wait in m_spares (none when the core was
    // given its destination).
    FtpDestination* m_ftp = nullptr;
    SftpDestination* m_sftp = nullptr;
    HttpDestination* m_http = nullptr;
    std::vector<std::unique_ptr<Destination>> m_spares;
    // Certificates and host keys the user trusted in this run, by server, whatever the profile
    // may hold.
    std::map<std::string, std::string> m_certificatesTrustedNow, m_hostKeysTrustedNow;
};
