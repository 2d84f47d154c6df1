#include "app/qamo_app.h"
#include "platform/ini_profile.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace
{

struct Expected {
    const char* section;
    const char* key;
    std::optional<int> inFile; // the key's value in the file after LoadSettings; nullopt: absent
};

struct ProfileCase {
    const char* name;
    const char* profile;
    void (*check)(const CQAMOApp&);
    std::vector<Expected> file;
};

const std::vector<Expected> kAllDefaults = {
    {"VIDEO", "FrameRate", 66},
    {"VIDEO", "CapRate", 66000},
    {"VIDEO", "iFrame", 10},
    {"VIDEO", "Translate", 1},
    {"VIDEO", "GenPal", 0},
    {"VIDEO", "InitPalette", 0},
    {"TEXT", "TextWindow", 0},
    {"TEXT", "Docking", 1},
    {"TEXT", "WindowHeight", 77},
    {"TRANSFER", "transferMode", 83},
    {"TRANSFER", "transferType", 73},
    {"TRANSFER", "transferStru", 70},
    {"TRANSFER", "transferPort", 21},
    {"TRANSFER", "passive", 0},
    {"TRANSFER", "tls", 0},
    {"TRANSFER", "keepGoing", 0},
    {"IMAGE", "Type", 0},
    {"IMAGE", "Quality", 75},
    {"WINDOW", "top", std::nullopt},
    {"MRU", "MRU0", std::nullopt},
};

} // namespace

TEST(Settings, ProfileCases)
{
    const ProfileCase cases[] = {
        {"missing file", nullptr,
         [](const CQAMOApp& a) {
             EXPECT_EQ(a.m_nFrameRate, 66);
             EXPECT_EQ(a.m_nCapRate, 66000);
             EXPECT_EQ(a.m_nSampleFrames, 10);
             EXPECT_EQ(a.m_bTranslate, 1);
             EXPECT_EQ(a.m_bGenPal, 0);
             EXPECT_EQ(a.m_bInitPalette, 0);
             EXPECT_EQ(a.m_bTextWindow, 0);
             EXPECT_EQ(a.m_bDocking, 1);
             EXPECT_EQ(a.m_nWindowHeight, 77);
             EXPECT_EQ(a.m_cTransferMode, 'S');
             EXPECT_EQ(a.m_cTransferType, 'I');
             EXPECT_EQ(a.m_cTransferStru, 'F');
             EXPECT_EQ(a.m_nTransferPort, 21);
             EXPECT_EQ(a.m_bPassive, 0);
             EXPECT_EQ(a.m_bTls, 0);
             EXPECT_EQ(a.m_bKeepGoing, 0);
             EXPECT_EQ(a.m_nImageType, 0);
             EXPECT_EQ(a.m_nQuality, 75);
             for (const std::string& s : a.m_strFileMRU)
                 EXPECT_EQ(s, "");
         },
         kAllDefaults},
        {"sentinel 0 keys: a stored 0 is not set",
         "[VIDEO]\nFrameRate=0\nCapRate=0\niFrame=0\n[TRANSFER]\ntransferPort=0\n",
         [](const CQAMOApp& a) {
             EXPECT_EQ(a.m_nFrameRate, 66);
             EXPECT_EQ(a.m_nCapRate, 66000);
             EXPECT_EQ(a.m_nSampleFrames, 10);
             EXPECT_EQ(a.m_nTransferPort, 21);
         },
         {{"VIDEO", "CapRate", 66000},
          {"VIDEO", "FrameRate", 66},
          {"TRANSFER", "transferPort", 21}}},
        {"sentinel -1 keys: a stored 0 is a value, -1 is not set",
         "[VIDEO]\nTranslate=0\nGenPal=-1\n[TEXT]\nDocking=0\nWindowHeight=0\n[IMAGE]\nType=0\n"
         "Quality=0\n",
         [](const CQAMOApp& a) {
             EXPECT_EQ(a.m_bTranslate, 0);
             EXPECT_EQ(a.m_bGenPal, 0);
             EXPECT_EQ(a.m_bDocking, 0);
             EXPECT_EQ(a.m_nWindowHeight, 0);
             EXPECT_EQ(a.m_nQuality, 0);
         },
         {{"VIDEO", "Translate", 0}, {"VIDEO", "GenPal", 0}, {"IMAGE", "Quality", 0}}},
        {"keep going on",
         "[TRANSFER]\nkeepGoing=1\n",
         [](const CQAMOApp& a) { EXPECT_EQ(a.m_bKeepGoing, 1); },
         {{"TRANSFER", "keepGoing", 1}}},
        {"stored -1 quality becomes 75",
         "[IMAGE]\nQuality=-1\n",
         [](const CQAMOApp& a) { EXPECT_EQ(a.m_nQuality, 75); },
         {{"IMAGE", "Quality", 75}}},
        {"character keys use their low 8 bits",
         "[TRANSFER]\ntransferMode=256\ntransferType=321\ntransferStru=65\n",
         [](const CQAMOApp& a) {
             EXPECT_EQ(a.m_cTransferMode, 'S');
             EXPECT_EQ(a.m_cTransferType, 'A'); // 321 & 0xFF = 65
             EXPECT_EQ(a.m_cTransferStru, 'A');
         },
         {{"TRANSFER", "transferMode", 83}, {"TRANSFER", "transferType", 321}}},
        {"values out of range are used unchanged",
         "[VIDEO]\nFrameRate=-3\n[TEXT]\nWindowHeight=-20\n[TRANSFER]\ntransferPort=70000\n"
         "[IMAGE]\nType=7\nQuality=-5\n",
         [](const CQAMOApp& a) {
             EXPECT_EQ(a.m_nFrameRate, -3);
             EXPECT_EQ(a.m_nWindowHeight, -20);
             EXPECT_EQ(a.m_nTransferPort, 70000);
             EXPECT_EQ(a.m_nImageType, 7);
             EXPECT_EQ(a.m_nQuality, -5);
         },
         {{"IMAGE", "Quality", -5}, {"IMAGE", "Type", 7}}},
        {"MRU entries at 0, 1 and 5 only",
         "[MRU]\nMRU0=cam.jpg\nMRU1=live cam.jpg\nMRU5=x/y.jpg\n",
         [](const CQAMOApp& a) {
             for (int i = 0; i < 15; ++i) {
                 const char* want = i == 0   ? "cam.jpg"
                                    : i == 1 ? "live cam.jpg"
                                    : i == 5 ? "x/y.jpg"
                                             : "";
                 EXPECT_EQ(a.m_strFileMRU[i], want) << i;
             }
         },
         {{"MRU", "MRU2", std::nullopt}}},
    };
    for (const ProfileCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("qamo.INI");
        if (c.profile)
            WriteFile(path, c.profile);
        CQAMOApp app;
        app.SetProfilePath(path);
        app.LoadSettings();
        c.check(app);
        IniProfile after(path);
        for (const Expected& e : c.file) {
            const int absent = -123456;
            int value = after.getInt(e.section, e.key, absent);
            if (e.inFile)
                EXPECT_EQ(value, *e.inFile) << e.section << "/" << e.key;
            else
                EXPECT_EQ(value, absent) << e.section << "/" << e.key << " must not be written";
        }
    }
}

TEST(Settings, SaveWritesEverySettingAndOnlyTheMruEntriesThatExist)
{
    TempDir dir;
    const std::string path = dir.file("qamo.INI");
    WriteFile(path, "[MRU]\nMRU0=a.jpg\nMRU1=b.jpg\nMRU5=c.jpg\nMRU9=kept.jpg\n");
    CQAMOApp app;
    app.SetProfilePath(path);
    app.LoadSettings();
    app.m_strFileMRU[9].clear(); // an empty entry leaves the key in the file alone
    app.m_rcWindow = {100, 50, 740, 530};
    app.m_nQuality = 42;
    app.m_cTransferType = 'A';
    app.SaveSettings();

    IniProfile after(path);
    EXPECT_EQ(after.getInt("WINDOW", "left", 0), 100);
    EXPECT_EQ(after.getInt("WINDOW", "top", 0), 50);
    EXPECT_EQ(after.getInt("WINDOW", "right", 0), 740);
    EXPECT_EQ(after.getInt("WINDOW", "bottom", 0), 530);
    EXPECT_EQ(after.getInt("IMAGE", "Quality", 0), 42);
    EXPECT_EQ(after.getInt("TRANSFER", "transferType", 0), 65);
    EXPECT_EQ(after.getString("MRU", "MRU0", ""), "a.jpg");
    EXPECT_EQ(after.getString("MRU", "MRU5", ""), "c.jpg");
    EXPECT_EQ(after.getString("MRU", "MRU9", ""), "kept.jpg");
    EXPECT_EQ(after.getString("MRU", "MRU2", "absent"), "absent");
}

// Passive mode and TLS come from the profile; a trusted certificate is kept per server, found
// again whatever the case of the name or the brackets of an IPv6 literal.
TEST(Settings, TransferOptionsAndTrustedCertificates)
{
    TempDir dir;
    const std::string path = dir.file("qamo.INI");
    WriteFile(path, "[TRANSFER]\npassive=1\ntls=1\n");
    CQAMOApp app;
    app.SetProfilePath(path);
    app.LoadSettings();
    std::string fingerprint = "AB";
    for (int i = 0; i < 31; ++i)
        fingerprint += ":CD";
    app.TrustServerCertificate("Cam.Example.org", fingerprint);
    app.TrustServerCertificate("[2001:db8::1]", fingerprint);
    app.TrustServerCertificate("bad.example", "not a fingerprint");

    FtpOptions o = app.GetTransferOptions("cam.example.org");
    EXPECT_TRUE(o.passive);
    EXPECT_TRUE(o.tls);
    EXPECT_EQ(o.trustedFingerprint, fingerprint);
    EXPECT_EQ(app.GetTransferOptions("2001:db8::1").trustedFingerprint, fingerprint);
    EXPECT_EQ(app.GetTransferOptions("other.example.org").trustedFingerprint, "");
    EXPECT_EQ(app.GetTransferOptions("bad.example").trustedFingerprint, "");
    // Kept in the file at once, for the next run.
    EXPECT_EQ(IniProfile(path).getString("TLS", "cam.example.org", ""), fingerprint);
}
