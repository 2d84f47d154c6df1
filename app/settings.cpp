// Loading the settings from the profile at start-up and writing them back at shut-down. One
// table per kind of setting drives both directions, so a key cannot be read under one name and
// written under another.
#include "app/settings.h"

#include "app/app_core.h"

#include "app/archive.h"
#include "app/timelapse.h"
#include "app/setting_ranges.h"
#include "ftp/tls_stream.h"
#include "http/http_session.h"
#include "platform/outside_text.h"
#include "sftp/sftp_session.h"

#include <cctype>
#include <cstdio>
#include <iterator>
#include <string>

namespace
{

// Read with the sentinel; when the sentinel comes back the member takes the default.
struct WindowSetting {
    const char* key;
    LONG RECT::*member;
    LONG defaultValue;
};

// In the order the window rectangle is read and written.
const WindowSetting kWindowSettings[] = {
    {"top", &RECT::top, 10},
    {"left", &RECT::left, 10},
    {"bottom", &RECT::bottom, 400},
    {"right", &RECT::right, 500},
};
constexpr int kWindowSentinel = -1;
// Where a window can be, and how large it can sensibly be each way: one far larger would ask
// for more memory to draw than a machine has.
constexpr SettingRange kWindowCoordinateRange{-32768, 32767};
constexpr SettingRange kWindowSideRange{1, 16384};

constexpr SettingRange kBoolean{0, 1};
constexpr SettingRange kStaleSecondsRange{0, 7 * 24 * 3600};

// The commands told of a stale picture: programs the window runs, so taken only from a profile
// no one else can have written.
struct CommandSetting {
    const char* key;
    std::string Settings::*member;
};
const CommandSetting kCommandSettings[] = {
    {"onStale", &Settings::m_strOnStale},
    {"onRecover", &Settings::m_strOnRecover},
};
constexpr SettingRange kImageTypes{ImageType::Rgb24, ImageType::PaletteIndex8};
// 0 for none, then the HTTP protocols in their order.
constexpr SettingRange kHttpProtocols{0, kProtocolCount - int(kFirstHttpProtocol)};

// An integer, image type or character setting; an image type is
// stored as its number, a character as its signed code and read from the low 8 bits, and 0 means
// "not set". A value that is set but outside `range` (for a character: not one of `letters`)
// gives way to `fallback`, the default unless another is safer.
struct Setting {
    const char* section;
    const char* key;
    int Settings::*intMember;
    char Settings::*charMember;
    int sentinel;
    int defaultValue;
    SettingRange range;
    const char* letters;
    int fallback;
    ImageType Settings::*typeMember = nullptr;

    bool takes(int value) const
    {
        return charMember ? std::string(letters).find(char(value)) != std::string::npos
                          : range.holds(value);
    }

    // The value as the profile stores it.
    int storedIn(const Settings& app) const
    {
        if (charMember)
            return static_cast<signed char>(app.*charMember);
        return typeMember ? app.*typeMember : app.*intMember;
    }

    void store(Settings& app, int value) const
    {
        if (charMember)
            app.*charMember = static_cast<char>(value);
        else if (typeMember)
            app.*typeMember = static_cast<ImageType>(value);
        else
            app.*intMember = value;
    }
};

constexpr Setting intSetting(const char* section, const char* key, int Settings::*member,
                             int sentinel, int defaultValue, SettingRange range)
{
    return {section, key, member, nullptr, sentinel, defaultValue, range, nullptr, defaultValue};
}

constexpr Setting imageTypeSetting(const char* section, const char* key,
                                   ImageType Settings::*member, int sentinel,
                                   ImageType defaultValue, SettingRange range)
{
    Setting setting = intSetting(section, key, nullptr, sentinel, defaultValue, range);
    setting.typeMember = member;
    return setting;
}

// The letters are those FTP defines for the command, each on its own (TYPE L needs a size).
constexpr Setting charSetting(const char* key, char Settings::*member, char defaultValue,
                              const char* letters)
{
    return {"TRANSFER", key, nullptr, member, 0, defaultValue, {}, letters, defaultValue};
}

// In the order LoadSettings reads them; the save writes them in the same order.
const Setting kSettings[] = {
    intSetting("VIDEO", "FrameRate", &Settings::m_nFrameRate, 0, 66,
               {1, kMaxIntervalSeconds * 1000}),
    intSetting("VIDEO", "CapRate", &Settings::m_nCapRate, 0, 66000,
               {1, kMaxIntervalSeconds * 1000000}),
    intSetting("VIDEO", "iFrame", &Settings::m_nSampleFrames, 0, 10, kSampleFramesRange),
    intSetting("VIDEO", "Translate", &Settings::m_bTranslate, -1, 1, kBoolean),
    intSetting("VIDEO", "GenPal", &Settings::m_bGenPal, -1, 0, kBoolean),
    intSetting("VIDEO", "InitPalette", &Settings::m_bInitPalette, -1, 0, kBoolean),
    intSetting("TEXT", "TextWindow", &Settings::m_bTextWindow, -1, 0, kBoolean),
    intSetting("TEXT", "Docking", &Settings::m_bDocking, -1, 1, kBoolean),
    intSetting("TEXT", "WindowHeight", &Settings::m_nWindowHeight, -1, 77, kStripHeightRange),
    charSetting("transferMode", &Settings::m_cTransferMode, 'S', "SBC"),
    charSetting("transferType", &Settings::m_cTransferType, 'I', "AIE"),
    charSetting("transferStru", &Settings::m_cTransferStru, 'F', "FRP"),
    intSetting("TRANSFER", "transferPort", &Settings::m_nTransferPort, 0, kDefaultFtpPort,
               kPortRange),
    intSetting("TRANSFER", "passive", &Settings::m_bPassive, -1, 0, kBoolean),
    // Set, but to neither 0 nor 1: more likely meant as on than as off.
    {"TRANSFER", "tls", &Settings::m_bTls, nullptr, -1, 0, kBoolean, nullptr, 1},
    // Set, but to neither: FTP is what a profile without it meant.
    intSetting("TRANSFER", "sftp", &Settings::m_bSftp, -1, 0, kBoolean),
    // Set, but to no HTTP protocol: as tls and sftp say, as before there was one.
    intSetting("TRANSFER", "http", &Settings::m_nHttp, -1, 0, kHttpProtocols),
    // Set, but to neither 0 nor 1: HTTPS, the safer.
    {"TRANSFER", "https", &Settings::m_bHttps, nullptr, -1, 1, kBoolean, nullptr, 1},
    intSetting("TRANSFER", "keepGoing", &Settings::m_bKeepGoing, -1, 0, kBoolean),
    intSetting("TRANSFER", "staleSeconds", &Settings::m_nStaleSeconds, -1, 0, kStaleSecondsRange),
    imageTypeSetting("IMAGE", "Type", &Settings::m_nImageType, -1, ImageType::Rgb24, kImageTypes),
    intSetting("IMAGE", "Quality", &Settings::m_nQuality, -1, 75, kQualityRange),
};

// "The setting CapRate=-1 in /home/u/.config/qamo.INI is not between 1 and 2147000000: the
// default 66000 is used."
std::string notTaken(const std::string& what, const std::string& file, const std::string& wanted,
                     const std::string& used)
{
    return "The " + what + " in " + file + " is not " + wanted + ": " + used + ".";
}

std::string between(SettingRange range)
{
    return "between " + std::to_string(range.low) + " and " + std::to_string(range.high);
}

// "S, B or C"
std::string oneOf(const std::string& letters)
{
    std::string text;
    for (size_t i = 0; i < letters.size(); ++i) {
        if (i > 0)
            text += i + 1 == letters.size() ? " or " : ", ";
        text += letters[i];
    }
    return text;
}

// Trusted certificates, one per server: the server name as typed (in lower case, without the
// brackets of an IPv6 literal) is the key.
constexpr const char* kTrustSection = "TLS";
// The same for SSH host keys ("SHA256:..."), the protocol last used with a server (one of
// kProtocolNames), the key file an SFTP login used, whether an HTTP protocol went over HTTPS
// (1 or 0) and S3's bucket, region and addressing (1: path style).
constexpr const char* kHostKeySection = "SSH";
constexpr const char* kProtocolSection = "PROTOCOL";
constexpr const char* kIdentitySection = "IDENTITY";
constexpr const char* kHttpsSection = "HTTPS";
constexpr const char* kBucketSection = "BUCKET";
constexpr const char* kRegionSection = "REGION";
constexpr const char* kPathStyleSection = "PATHSTYLE";

// What is trusted for the server under `key`: what the user said in this run, or what a profile
// no one else can have written holds under `section`; someone else's entry would let a forged
// server pass. `what` names it in the line that says it is not used.
std::string trustedEntry(CWinApp& profile, const std::map<std::string, std::string>& trustedNow,
                         const char* section, const std::string& key, const char* what,
                         std::string (*normalize)(const std::string&))
{
    if (auto now = trustedNow.find(key); now != trustedNow.end())
        return now->second;
    const std::string kept = normalize(profile.GetProfileString(section, key.c_str(), ""));
    const std::string& distrust = profile.GetProfileDistrust();
    if (kept.empty() || distrust.empty())
        return kept;
    SaySettingNotTaken("The " + std::string(what) + " trusted for " + ShownOutsideText(key) +
                       " in " + ShownOutsideText(profile.GetProfilePath()) + " is not used, as " +
                       distrust + ".");
    return {};
}

// Keeps `fingerprint` as trusted for `server`, in this run and under `section`; an empty one
// trusts none for it any more.
void keepTrusted(CWinApp& profile, std::map<std::string, std::string>& trustedNow,
                 const char* section, const std::string& server, const std::string& fingerprint,
                 std::string (*normalize)(const std::string&))
{
    const std::string key = TrustKey(server);
    const std::string value = normalize(fingerprint);
    // A name the profile cannot hold as a key is not a server name anyone can reach.
    if (key.empty() || (value.empty() && !fingerprint.empty()))
        return;
    if (value.empty())
        trustedNow.erase(key);
    else
        trustedNow[key] = value;
    profile.WriteProfileString(section, key.c_str(), value);
}

// "SHA256:" and 43 characters of unpadded base64, as OpenSSH prints a host key's; empty for
// anything else.
std::string normalizedHostKey(const std::string& text)
{
    constexpr size_t kBase64Chars = 43;
    const std::string prefix = "SHA256:";
    if (text.size() != prefix.size() + kBase64Chars || text.rfind(prefix, 0) != 0)
        return {};
    for (size_t i = prefix.size(); i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '/')
            return {};
    }
    return text;
}

// The archive's keys and its film's, in the order they are read and written.
struct ArchiveSetting {
    const char* section;
    const char* key;
    std::string Settings::*member;
};
const ArchiveSetting kArchiveSettings[] = {
    {"ARCHIVE", "name", &Settings::m_strArchiveName},
    {"ARCHIVE", "every", &Settings::m_strArchiveEvery},
    {"ARCHIVE", "keep", &Settings::m_strArchiveKeep},
    {"TIMELAPSE", "name", &Settings::m_strTimelapseName},
    {"TIMELAPSE", "latest", &Settings::m_strTimelapseLatest},
    {"TIMELAPSE", "at", &Settings::m_strTimelapseAt},
    {"TIMELAPSE", "fps", &Settings::m_strTimelapseFps},
    {"TIMELAPSE", "store", &Settings::m_strTimelapseStore},
    {"TIMELAPSE", "cap", &Settings::m_strTimelapseCap},
};

constexpr int kMruCount = sizeof(Settings::m_strFileMRU) / sizeof(Settings::m_strFileMRU[0]);

std::string mruKey(int index)
{
    return "MRU" + std::to_string(index);
}

} // namespace

std::string TrustKey(std::string server)
{
    if (server.size() > 2 && server.front() == '[' && server.back() == ']')
        server = server.substr(1, server.size() - 2);
    for (char& c : server)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return server;
}

void SaySettingNotTaken(const std::string& sentence)
{
    std::fprintf(stderr, "qamo: %s\n", sentence.c_str());
}

Settings::Settings()
{
    for (const WindowSetting& s : kWindowSettings)
        m_rcWindow.*s.member = s.defaultValue;
    for (const Setting& s : kSettings)
        s.store(*this, s.defaultValue);
}

void ReadWindowRect(Settings& settings, CWinApp& profile)
{
    RECT& rc = settings.m_rcWindow;
    const std::string file = ShownOutsideText(profile.GetProfilePath());
    for (const WindowSetting& s : kWindowSettings) {
        int value = profile.GetProfileInt("WINDOW", s.key, kWindowSentinel);
        if (value != kWindowSentinel && !kWindowCoordinateRange.holds(value)) {
            SaySettingNotTaken(
                notTaken("setting " + (s.key + ("=" + std::to_string(value))), file,
                         between(kWindowCoordinateRange),
                         "the default " + std::to_string(s.defaultValue) + " is used"));
            value = kWindowSentinel;
        }
        rc.*s.member = value == kWindowSentinel ? s.defaultValue : value;
    }
    if (kWindowSideRange.holds(rc.right - rc.left) && kWindowSideRange.holds(rc.bottom - rc.top))
        return;
    std::string stored, defaults;
    for (const WindowSetting& s : kWindowSettings) {
        const char* comma = stored.empty() ? "" : ", ";
        stored += comma + (s.key + ("=" + std::to_string(rc.*s.member)));
        defaults += comma + (s.key + ("=" + std::to_string(s.defaultValue)));
        rc.*s.member = s.defaultValue;
    }
    SaySettingNotTaken(notTaken("window rectangle " + stored, file,
                                between(kWindowSideRange) + " pixels each way",
                                "the default " + defaults + " is used"));
}

bool HasStoredWindowPlace(CWinApp& profile)
{
    return profile.GetProfileInt("WINDOW", kWindowSettings[0].key, kWindowSentinel) !=
               kWindowSentinel ||
           profile.GetProfileInt("WINDOW", kWindowSettings[1].key, kWindowSentinel) !=
               kWindowSentinel;
}

void LoadSettings(Settings& settings, CWinApp& profile)
{
    for (const Setting& s : kSettings) {
        const int stored = profile.GetProfileInt(s.section, s.key, s.sentinel);
        int value = s.charMember ? stored & 0xFF : stored;
        if (value == s.sentinel) {
            value = s.defaultValue;
            profile.WriteProfileInt(s.section, s.key, s.defaultValue);
        } else if (!s.takes(value)) {
            // The save at the end of the run puts the value used into the file.
            std::string used = std::to_string(s.fallback);
            if (s.charMember)
                used += std::string(" (") + char(s.fallback) + ")";
            used = s.fallback == s.defaultValue ? "the default " + used + " is used"
                                                : used + " is used, the safer";
            SaySettingNotTaken(notTaken(
                "setting " + (s.key + ("=" + std::to_string(stored))),
                ShownOutsideText(profile.GetProfilePath()),
                s.charMember ? "the code of " + oneOf(s.letters) : between(s.range), used));
            value = s.fallback;
        }
        s.store(settings, value);
    }
    for (int i = 0; i < kMruCount; ++i)
        settings.m_strFileMRU[i] = profile.GetProfileString("MRU", mruKey(i).c_str(), "");
    for (const CommandSetting& c : kCommandSettings) {
        std::string command = profile.GetProfileString("TRANSFER", c.key, "");
        const std::string& distrust = profile.GetProfileDistrust();
        if (!command.empty() && !distrust.empty()) {
            SaySettingNotTaken("The command " + std::string(c.key) + " in " +
                               ShownOutsideText(profile.GetProfilePath()) + " is not run, as " +
                               distrust + ".");
            command.clear();
        }
        settings.*c.member = command;
    }
    for (const ArchiveSetting& a : kArchiveSettings)
        settings.*a.member = profile.GetProfileString(a.section, a.key, "");
    std::string why;
    if (!ArchiveRulesFrom(settings.m_strArchiveName, settings.m_strArchiveEvery,
                          settings.m_strArchiveKeep, why)) {
        SaySettingNotTaken("The archive in " + ShownOutsideText(profile.GetProfilePath()) +
                           " is not used: " + why + ".");
        settings.m_strArchiveName.clear();
    }
    // Pruning removes files on the server: its rule is taken only from a profile no one else
    // can have written.
    const std::string& distrust = profile.GetProfileDistrust();
    if (!settings.m_strArchiveKeep.empty() && !distrust.empty()) {
        SaySettingNotTaken("The archive's keep in " + ShownOutsideText(profile.GetProfilePath()) +
                           " is not used, as " + distrust + "; no copy is removed.");
        settings.m_strArchiveKeep.clear();
    }
    // Where files are written and removed on this machine, likewise.
    if (!settings.m_strTimelapseStore.empty() && !distrust.empty()) {
        SaySettingNotTaken("The timelapse's store in " +
                           ShownOutsideText(profile.GetProfilePath()) + " is not used, as " +
                           distrust + "; the copies are kept in " + DefaultStoreFolder() + ".");
        settings.m_strTimelapseStore.clear();
    }
    if (!TimelapseRulesFrom(settings.m_strArchiveName, settings.m_strTimelapseName,
                            settings.m_strTimelapseLatest, settings.m_strTimelapseAt,
                            settings.m_strTimelapseFps, settings.m_strTimelapseStore,
                            settings.m_strTimelapseCap, why)) {
        SaySettingNotTaken("The timelapse in " + ShownOutsideText(profile.GetProfilePath()) +
                           " is not made: " + why + ".");
        settings.m_strTimelapseName.clear();
        settings.m_strTimelapseLatest.clear();
    }
}

void SaveSettings(const Settings& settings, CWinApp& profile)
{
    for (const WindowSetting& s : kWindowSettings)
        profile.WriteProfileInt("WINDOW", s.key, settings.m_rcWindow.*s.member);
    for (const Setting& s : kSettings)
        profile.WriteProfileInt(s.section, s.key, s.storedIn(settings));
    for (const CommandSetting& c : kCommandSettings)
        profile.WriteProfileString("TRANSFER", c.key, settings.*c.member);
    for (const ArchiveSetting& a : kArchiveSettings)
        profile.WriteProfileString(a.section, a.key, settings.*a.member);
    // Empty entries are not written, so a key already in the file stays as it is.
    for (int i = 0; i < kMruCount; ++i) {
        if (!settings.m_strFileMRU[i].empty())
            profile.WriteProfileString("MRU", mruKey(i).c_str(), settings.m_strFileMRU[i]);
    }
}

FtpOptions TransferOptionsFor(const Settings& settings, CWinApp& profile,
                              const std::map<std::string, std::string>& trustedNow,
                              const std::string& server)
{
    FtpOptions options;
    options.passive = settings.m_bPassive != FALSE;
    options.tls = settings.m_bTls != FALSE;
    const std::string key = TrustKey(server);
    if (!key.empty())
        options.trustedFingerprint = trustedEntry(profile, trustedNow, kTrustSection, key,
                                                  "certificate", NormalizeFingerprint);
    return options;
}

std::string TrustedHostKeyFor(CWinApp& profile,
                              const std::map<std::string, std::string>& trustedNow,
                              const std::string& server)
{
    const std::string key = TrustKey(server);
    return key.empty() ? std::string()
                       : trustedEntry(profile, trustedNow, kHostKeySection, key, "host key",
                                      normalizedHostKey);
}

TransferProtocol ProtocolOf(const Settings& settings)
{
    if (settings.m_nHttp > 0)
        return TransferProtocol(int(kFirstHttpProtocol) + settings.m_nHttp - 1);
    if (settings.m_bSftp)
        return TransferProtocol::Sftp;
    return settings.m_bTls ? TransferProtocol::Ftps : TransferProtocol::Ftp;
}

void SetProtocol(Settings& settings, TransferProtocol protocol)
{
    // SFTP and HTTP leave tls as it was: a qamo-broadcast that shares the profile and speaks FTP
    // keeps its TLS.
    if (protocol == TransferProtocol::Ftp || protocol == TransferProtocol::Ftps)
        settings.m_bTls = protocol == TransferProtocol::Ftps;
    settings.m_bSftp = protocol == TransferProtocol::Sftp;
    settings.m_nHttp = OverHttp(protocol) ? int(protocol) - int(kFirstHttpProtocol) + 1 : 0;
}

bool OverHttp(TransferProtocol protocol)
{
    return int(protocol) >= int(kFirstHttpProtocol);
}

int DefaultPort(TransferProtocol protocol, bool https)
{
    if (OverHttp(protocol))
        return https ? kDefaultHttpsPort : kDefaultHttpPort;
    return protocol == TransferProtocol::Sftp ? kDefaultSftpPort : kDefaultFtpPort;
}

ServerChoice StoredServerChoice(CWinApp& profile, const std::string& server)
{
    ServerChoice choice;
    const std::string key = TrustKey(server);
    if (key.empty() || !profile.GetProfileDistrust().empty())
        return choice;
    const std::string name = profile.GetProfileString(kProtocolSection, key.c_str(), "");
    for (int i = 0; i < kProtocolCount; ++i) {
        if (name == kProtocolNames[i]) {
            choice.known = true;
            choice.protocol = TransferProtocol(i);
        }
    }
    if (choice.protocol == TransferProtocol::Sftp)
        choice.identityFile = profile.GetProfileString(kIdentitySection, key.c_str(), "");
    if (OverHttp(choice.protocol))
        choice.https = profile.GetProfileInt(kHttpsSection, key.c_str(), 1) != 0;
    if (choice.protocol == TransferProtocol::S3) {
        choice.bucket.name = profile.GetProfileString(kBucketSection, key.c_str(), "");
        choice.bucket.region = profile.GetProfileString(kRegionSection, key.c_str(), "");
        choice.bucket.pathStyle = profile.GetProfileInt(kPathStyleSection, key.c_str(), 0) == 1;
    }
    return choice;
}

void KeepServerChoice(CWinApp& profile, const std::string& server, const ServerChoice& choice)
{
    const std::string key = TrustKey(server);
    if (key.empty())
        return;
    profile.WriteProfileString(kProtocolSection, key.c_str(),
                               kProtocolNames[size_t(choice.protocol)]);
    if (choice.protocol == TransferProtocol::Sftp)
        profile.WriteProfileString(kIdentitySection, key.c_str(), choice.identityFile);
    if (OverHttp(choice.protocol))
        profile.WriteProfileInt(kHttpsSection, key.c_str(), choice.https ? 1 : 0);
    if (choice.protocol == TransferProtocol::S3) {
        profile.WriteProfileString(kBucketSection, key.c_str(), choice.bucket.name);
        profile.WriteProfileString(kRegionSection, key.c_str(), choice.bucket.region);
        profile.WriteProfileInt(kPathStyleSection, key.c_str(), choice.bucket.pathStyle ? 1 : 0);
    }
}

void AppCore::ReadWindowRect()
{
    ::ReadWindowRect(*this, *this);
}

bool AppCore::HasStoredWindowPlace()
{
    return ::HasStoredWindowPlace(*this);
}

void AppCore::LoadSettings()
{
    ::LoadSettings(*this, *this);
    m_bSettingsLoaded = true;
}

void AppCore::SaveSettings()
{
    ::SaveSettings(*this, *this);
}

FtpOptions AppCore::GetTransferOptions(const std::string& server)
{
    return TransferOptionsFor(*this, *this, m_certificatesTrustedNow, server);
}

SftpOptions AppCore::GetSftpOptions(const std::string& server, const std::string& identityFile)
{
    SftpOptions options;
    options.pinnedFingerprint = TrustedHostKeyFor(*this, m_hostKeysTrustedNow, server);
    options.knownHostsFile = m_strKnownHostsFile;
    options.identityFile = identityFile;
    return options;
}

void AppCore::TrustServerHostKey(const std::string& server, const std::string& fingerprint)
{
    keepTrusted(*this, m_hostKeysTrustedNow, kHostKeySection, server, fingerprint,
                normalizedHostKey);
}

void AppCore::TrustServerCertificate(const std::string& server, const std::string& fingerprint)
{
    keepTrusted(*this, m_certificatesTrustedNow, kTrustSection, server, fingerprint,
                NormalizeFingerprint);
}
