// Loading the settings from the profile at start-up and writing them back at shut-down. One
// table per kind of setting drives both directions, so a key cannot be read under one name and
// written under another.
#include "app/qamo_app.h"

#include "ftp/tls_stream.h"

#include <cctype>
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

// An integer or character setting of the application object; a character setting is stored
// as its signed code and read from the low 8 bits, and 0 means "not set".
struct Setting {
    const char* section;
    const char* key;
    int CQAMOApp::*intMember;
    char CQAMOApp::*charMember;
    int sentinel;
    int defaultValue;
};

constexpr Setting intSetting(const char* section, const char* key, int CQAMOApp::*member,
                             int sentinel, int defaultValue)
{
    return {section, key, member, nullptr, sentinel, defaultValue};
}

constexpr Setting charSetting(const char* key, char CQAMOApp::*member, char defaultValue)
{
    return {"TRANSFER", key, nullptr, member, 0, defaultValue};
}

// In the order LoadSettings reads them; the save writes them in the same order.
const Setting kSettings[] = {
    intSetting("VIDEO", "FrameRate", &CQAMOApp::m_nFrameRate, 0, 66),
    intSetting("VIDEO", "CapRate", &CQAMOApp::m_nCapRate, 0, 66000),
    intSetting("VIDEO", "iFrame", &CQAMOApp::m_nSampleFrames, 0, 10),
    intSetting("VIDEO", "Translate", &CQAMOApp::m_bTranslate, -1, 1),
    intSetting("VIDEO", "GenPal", &CQAMOApp::m_bGenPal, -1, 0),
    intSetting("VIDEO", "InitPalette", &CQAMOApp::m_bInitPalette, -1, 0),
    intSetting("TEXT", "TextWindow", &CQAMOApp::m_bTextWindow, -1, 0),
    intSetting("TEXT", "Docking", &CQAMOApp::m_bDocking, -1, 1),
    intSetting("TEXT", "WindowHeight", &CQAMOApp::m_nWindowHeight, -1, 77),
    charSetting("transferMode", &CQAMOApp::m_cTransferMode, 'S'),
    charSetting("transferType", &CQAMOApp::m_cTransferType, 'I'),
    charSetting("transferStru", &CQAMOApp::m_cTransferStru, 'F'),
    intSetting("TRANSFER", "transferPort", &CQAMOApp::m_nTransferPort, 0, 21),
    intSetting("TRANSFER", "passive", &CQAMOApp::m_bPassive, -1, 0),
    intSetting("TRANSFER", "tls", &CQAMOApp::m_bTls, -1, 0),
    intSetting("TRANSFER", "keepGoing", &CQAMOApp::m_bKeepGoing, -1, 0),
    intSetting("IMAGE", "Type", &CQAMOApp::m_nImageType, -1, 0),
    intSetting("IMAGE", "Quality", &CQAMOApp::m_nQuality, -1, 75),
};

// Trusted certificates, one per server: the server name as typed (in lower case, without the
// brackets of an IPv6 literal) is the key.
constexpr const char* kTrustSection = "TLS";

std::string trustKey(std::string server)
{
    if (server.size() > 2 && server.front() == '[' && server.back() == ']')
        server = server.substr(1, server.size() - 2);
    for (char& c : server)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return server;
}

constexpr int kMruCount = sizeof(CQAMOApp::m_strFileMRU) / sizeof(CQAMOApp::m_strFileMRU[0]);

std::string mruKey(int index)
{
    return "MRU" + std::to_string(index);
}

} // namespace

void CQAMOApp::ReadWindowRect()
{
    for (const WindowSetting& s : kWindowSettings) {
        int value = GetProfileInt("WINDOW", s.key, kWindowSentinel);
        m_rcWindow.*s.member = value == kWindowSentinel ? s.defaultValue : value;
    }
}

bool CQAMOApp::HasStoredWindowPlace()
{
    return GetProfileInt("WINDOW", kWindowSettings[0].key, kWindowSentinel) != kWindowSentinel ||
           GetProfileInt("WINDOW", kWindowSettings[1].key, kWindowSentinel) != kWindowSentinel;
}

void CQAMOApp::LoadSettings()
{
    for (const Setting& s : kSettings) {
        int value = GetProfileInt(s.section, s.key, s.sentinel);
        if (s.charMember)
            value &= 0xFF;
        if (value == s.sentinel) {
            value = s.defaultValue;
            WriteProfileInt(s.section, s.key, s.defaultValue);
        }
        if (s.charMember)
            this->*s.charMember = static_cast<char>(value);
        else
            this->*s.intMember = value;
    }
    for (int i = 0; i < kMruCount; ++i)
        m_strFileMRU[i] = GetProfileString("MRU", mruKey(i).c_str(), "");
    m_bSettingsLoaded = true;
}

void CQAMOApp::SaveSettings()
{
    for (const WindowSetting& s : kWindowSettings)
        WriteProfileInt("WINDOW", s.key, m_rcWindow.*s.member);
    for (const Setting& s : kSettings) {
        int value =
            s.charMember ? static_cast<signed char>(this->*s.charMember) : this->*s.intMember;
        WriteProfileInt(s.section, s.key, value);
    }
    // Empty entries are not written, so a key already in the file stays as it is.
    for (int i = 0; i < kMruCount; ++i) {
        if (!m_strFileMRU[i].empty())
            WriteProfileString("MRU", mruKey(i).c_str(), m_strFileMRU[i]);
    }
}

FtpOptions CQAMOApp::GetTransferOptions(const std::string& server)
{
    FtpOptions options;
    options.passive = m_bPassive != FALSE;
    options.tls = m_bTls != FALSE;
    const std::string key = trustKey(server);
    if (!key.empty())
        options.trustedFingerprint =
            NormalizeFingerprint(GetProfileString(kTrustSection, key.c_str(), ""));
    return options;
}

void CQAMOApp::TrustServerCertificate(const std::string& server, const std::string& fingerprint)
{
    const std::string key = trustKey(server);
    const std::string value = NormalizeFingerprint(fingerprint);
    // A name the profile cannot hold as a key is not a server name anyone can reach.
    if (!key.empty() && !value.empty())
        WriteProfileString(kTrustSection, key.c_str(), value);
}
