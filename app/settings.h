// Every setting the profile keeps, as one plain value: the window program's application object
// is one, each setup dialog edits one it is given, and qamo-broadcast reads its own. The defaults
// are the settings table's (app/settings.cpp), read and written by the same table.
#pragma once

#include "ftp/ftp_outcome.h"
#include "image/image_type.h"
#include "platform/types.h"
#include "platform/win_app.h"

#include <iterator>
#include <map>
#include <string>

struct Settings {
    // Every setting at its default.
    Settings();

    RECT m_rcWindow;
    int m_nFrameRate;    // preview period, milliseconds
    int m_nCapRate;      // capture period, microseconds
    int m_nSampleFrames; // frames the palette is made from
    BOOL m_bTranslate;
    BOOL m_bGenPal;
    BOOL m_bInitPalette;
    BOOL m_bTextWindow;
    BOOL m_bDocking;
    int m_nWindowHeight; // the caption strip's rows
    char m_cTransferMode;
    char m_cTransferType;
    char m_cTransferStru;
    int m_nTransferPort;
    BOOL m_bPassive; // passive data connections
    BOOL m_bTls;     // explicit FTPS, required
    BOOL m_bSftp;    // Our own: SFTP over SSH instead of FTP (the window's; tls then unused)
    // Our own: the window's HTTP protocol (0: none, FTP or SFTP as tls and sftp say; 1 WebDAV,
    // 2 S3, 3 the receiver script), and whether it goes over HTTPS.
    int m_nHttp;
    BOOL m_bHttps;
    // Our own: a failed frame does not end the window's transfer (ui/window_transfer.h).
    BOOL m_bKeepGoing;
    // Our own: no picture up for this many seconds during a transfer (0: never) is said, and
    // the commands told (ui/window_transfer.h).
    int m_nStaleSeconds;
    std::string m_strOnStale;
    std::string m_strOnRecover;
    // Our own: the archive's dated copies ([ARCHIVE] name, every, keep; app/archive.h). An
    // empty name: none.
    std::string m_strArchiveName;
    std::string m_strArchiveEvery;
    std::string m_strArchiveKeep;
    // Our own: the day's film of the copies ([TIMELAPSE] name, latest, at, fps, store, cap;
    // app/timelapse.h). An empty name: none.
    std::string m_strTimelapseName;
    std::string m_strTimelapseLatest;
    std::string m_strTimelapseAt;
    std::string m_strTimelapseFps;
    std::string m_strTimelapseStore;
    std::string m_strTimelapseCap;
    ImageType m_nImageType;
    int m_nQuality;
    std::string m_strFileMRU[15];
};

// Reads every setting but the window's place from `profile` into `settings`; a setting missing
// from it is written at its default, one outside its range takes the table's fallback and is said
// in one line (SaySettingNotTaken).
void LoadSettings(Settings& settings, CWinApp& profile);
// Reads the window's place; a corner or size no screen can show takes the defaults, said.
void ReadWindowRect(Settings& settings, CWinApp& profile);
// Whether the profile holds where the window stood (its top or left); not on a first run.
bool HasStoredWindowPlace(CWinApp& profile);
void SaveSettings(const Settings& settings, CWinApp& profile);

// How a session speaks to `server`: passive mode and TLS as `settings` say, and the certificate
// the user trusts for that server, if any: one trusted in this run (`trustedNow`, by server), or
// one in a profile no one else can have written.
FtpOptions TransferOptionsFor(const Settings& settings, CWinApp& profile,
                              const std::map<std::string, std::string>& trustedNow,
                              const std::string& server);
// The key a server's trusted certificate is kept under; empty for a name no profile can hold.
std::string TrustKey(std::string server);

// How the window's session speaks. The profile keeps it as tls, sftp and http, so that a profile
// written before SFTP or HTTP opens as it was (tls=1: FTPS); choosing SFTP or an HTTP protocol
// leaves tls as it was. The HTTP protocols come last; https says whether they use TLS.
enum class TransferProtocol { Ftp, Ftps, Sftp, WebDav, S3, Receiver };
// Every protocol's name, as the protocol choice shows it and the profile keeps it per server.
inline constexpr const char* kProtocolNames[] = {"FTP", "FTPS", "SFTP", "WebDAV", "S3", "Receiver"};
inline constexpr int kProtocolCount = int(std::size(kProtocolNames));
inline constexpr TransferProtocol kFirstHttpProtocol = TransferProtocol::WebDav;
TransferProtocol ProtocolOf(const Settings& settings);
void SetProtocol(Settings& settings, TransferProtocol protocol);
// WebDAV, S3: an HttpSession carries it, over HTTPS or HTTP.
bool OverHttp(TransferProtocol protocol);
// The port a server of `protocol` listens on unless told otherwise: 21, 22 for SFTP, 443 for
// an HTTP protocol over `https`, else 80.
int DefaultPort(TransferProtocol protocol, bool https);

// S3's place for the pictures: the bucket, the region the signature names (empty: us-east-1)
// and whether the bucket goes in the path rather than in the host name.
struct S3Bucket {
    std::string name;
    std::string region;
    bool pathStyle = false;
};

// What the profile keeps for one server besides a trusted certificate or host key: the protocol
// last used with it, for SFTP the key file it logged in with, for an HTTP protocol whether it
// went over HTTPS, and for S3 the bucket.
struct ServerChoice {
    bool known = false; // the profile holds a protocol for the server
    TransferProtocol protocol = TransferProtocol::Ftp;
    std::string identityFile;
    bool https = true;
    S3Bucket bucket;
};
// Taken only from a profile no one else can have written: a protocol put there by someone else
// could send the password in the clear, a key file could be anyone's, a bucket anyone's store.
ServerChoice StoredServerChoice(CWinApp& profile, const std::string& server);
void KeepServerChoice(CWinApp& profile, const std::string& server, const ServerChoice& choice);

// The SSH host key the user trusts for `server` ("SHA256:..."): one trusted in this run, or
// one in a profile no one else can have written; empty for none (known_hosts then decides).
std::string TrustedHostKeyFor(CWinApp& profile,
                              const std::map<std::string, std::string>& trustedNow,
                              const std::string& server);

// Says on standard error, in one line, that a setting from a file beside the program is not
// taken as it stands, and why (a sentence).
void SaySettingNotTaken(const std::string& sentence);
