/*
 * Checks how the application reads, corrects and writes its settings, and which of them it accepts
 * from a profile that other users could have changed. The usual path is to write a profile into a
 * temporary folder, point a new CQAMOApp at it, load, compare the members and then read the file
 * again with a separate IniProfile. What the program reports goes to standard error, so the tests
 * capture that around the call that should speak. The later tests plant files with chosen
 * permissions and open them read-only; a refused value must then be absent from the members and
 * named in the message.
 */
#include "capture/gst_capture_driver.h"
#include "platform/ini_profile.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged_user.h"
#include "ui/qamo_app.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// One key expected in the file after loading.
struct Expected {
    const char* section;
    const char* key;
    std::optional<int> inFile; // the key's value in the file after LoadSettings; nullopt: absent
};

// A profile text with what loading must make of it, both in memory and on disk.
struct ProfileCase {
    const char* name;
    // A null pointer means that no file is written before loading, which differs from an empty
    // file.
    const char* profile;
    // A plain function pointer, so the checks in the table cannot capture anything and see only
    // the application passed to them.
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
             EXPECT_EQ(a.m_nImageType, ImageType::Rgb24);
             EXPECT_EQ(a.m_nQuality, 75);
             for (const std::string& s : a.m_strFileMRU)
                 EXPECT_EQ(s, "");
         },
         kAllDefaults},
        {"sentinel 0 keys: a stored 0 is not set",
         "[VIDEO]\nFrameRate=0\nCapRate=0\niFrame=0\n[TRANSFER]\ntransferPort=0\n",
         [](const CQAMOApp& a) {
             // For these keys 0 has no use as a value, so it counts as not set and the default
             // also replaces it in the file.
             EXPECT_EQ(a.m_nFrameRate, 66);
             EXPECT_EQ(a.m_nCapRate, 66000);
             EXPECT_EQ(a.m_nSampleFrames, 10);
             EXPECT_EQ(a.m_nTransferPort, 21);
         },
         {{"VIDEO", "CapRate", 66000},
          {"VIDEO", "FrameRate", 66},
          {"TRANSFER", "transferPort", 21}}},
        {"sentinel -1 keys: a stored 0 is a value, -1 is not set",
         "[VIDEO]\nTranslate=0\nGenPal=-1\n[TEXT]\nDocking=0\nWindowHeight=8\n[IMAGE]\nType=0\n"
         "Quality=0\n",
         [](const CQAMOApp& a) {
             // Here 0 is a real choice and has to survive loading. Only -1 counts as not set,
             // which is why GenPal ends at its default 0.
             EXPECT_EQ(a.m_bTranslate, 0);
             EXPECT_EQ(a.m_bGenPal, 0);
             EXPECT_EQ(a.m_bDocking, 0);
             // The smallest height accepted; 7 is refused in the range test further down.
             EXPECT_EQ(a.m_nWindowHeight, 8);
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
         "[TRANSFER]\ntransferMode=256\ntransferType=321\ntransferStru=82\n",
         [](const CQAMOApp& a) {
             // 256 & 0xFF = 0, which counts as not set, so S is used and 83 goes into the file.
             // The 321 below gives a usable letter and stays in the file as it was.
             EXPECT_EQ(a.m_cTransferMode, 'S');
             EXPECT_EQ(a.m_cTransferType, 'A'); // 321 & 0xFF = 65
             EXPECT_EQ(a.m_cTransferStru, 'R');
         },
         {{"TRANSFER", "transferMode", 83}, {"TRANSFER", "transferType", 321}}},
        {"MRU entries at 0, 1 and 5 only",
         "[MRU]\nMRU0=cam.jpg\nMRU1=live cam.jpg\nMRU5=x/y.jpg\n",
         [](const CQAMOApp& a) {
             // Entries keep their numbers: the gap from 2 to 4 stays empty and entry 5 is not
             // moved up.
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
        // A new folder and application for each case, so that nothing loaded or written by one
        // case reaches the next.
        TempDir dir;
        const std::string path = dir.file("qamo.INI");
        if (c.profile)
            WriteFile(path, c.profile);
        CQAMOApp app;
        app.SetProfilePath(path);
        app.LoadSettings();
        c.check(app);
        // Opened only after loading, so it reads what is on disk and not what the application
        // holds.
        IniProfile after(path);
        for (const Expected& e : c.file) {
            // A default that no case stores. Getting it back means that the key is not in the
            // file, which a default of 0 could not tell from a stored 0.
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
    // Entries with gaps: 0, 1 and 5 must be written back under their own numbers, and 9 is emptied
    // below.
    WriteFile(path, "[MRU]\nMRU0=a.jpg\nMRU1=b.jpg\nMRU5=c.jpg\nMRU9=kept.jpg\n");
    CQAMOApp app;
    app.SetProfilePath(path);
    app.LoadSettings();
    app.m_strFileMRU[9].clear(); // an empty entry leaves the key in the file alone
    // In the order left, top, right, bottom; four different numbers would reveal two swapped
    // sides.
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
    // The entry was empty in memory when saving, and the key kept its old text: saving skips empty
    // entries instead of deleting them.
    EXPECT_EQ(after.getString("MRU", "MRU9", ""), "kept.jpg");
    // An entry that was never there is not created as an empty key either.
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
    // A fingerprint of 32 bytes, the length of a SHA-256 digest: one pair of digits and 31 more,
    // each after a colon.
    std::string fingerprint = "AB";
    for (int i = 0; i < 31; ++i)
        fingerprint += ":CD";
    // Stored under a name in mixed case and asked for in lower case below, so both calls have to
    // bring the name to the same form.
    app.TrustServerCertificate("Cam.Example.org", fingerprint);
    // The brackets belong to the way the address is written, not to the server, so the lookup
    // without them must find the entry.
    app.TrustServerCertificate("[2001:db8::1]", fingerprint);
    // Text that is not a fingerprint is not stored; the lookup for this server stays empty below.
    app.TrustServerCertificate("bad.example", "not a fingerprint");

    FtpOptions o = app.GetTransferOptions("cam.example.org");
    EXPECT_TRUE(o.passive);
    EXPECT_TRUE(o.tls);
    EXPECT_EQ(o.trustedFingerprint, fingerprint);
    EXPECT_EQ(app.GetTransferOptions("2001:db8::1").trustedFingerprint, fingerprint);
    // Trust holds for the named server alone: another host in the same domain gets nothing.
    EXPECT_EQ(app.GetTransferOptions("other.example.org").trustedFingerprint, "");
    EXPECT_EQ(app.GetTransferOptions("bad.example").trustedFingerprint, "");
    // Kept in the file at once, for the next run.
    EXPECT_EQ(IniProfile(path).getString("TLS", "cam.example.org", ""), fingerprint);
}

// Every setting has its range (for the FTP letters, the letters FTP defines): a value outside it
// is said in one line and gives way to the default (for tls, to the safer on), which the save
// then puts into the file.
TEST(Settings, AValueOutsideItsRangeGivesWayToTheDefaultInOneLine)
{
    // One setting with the value it must end up with and what is said about it.
    struct Case {
        const char* profile;
        const char* section;
        const char* key;
        // Returns long long so that numbers, letters and the image type fit one table.
        std::function<long long(const CQAMOApp&)> member;
        long long taken;  // the member, and the key in the file after the save
        const char* said; // a part of the line; "" when the value is taken without a word
    };
    // Readers for the keys that appear in more than one case.
    const auto capRate = [](const CQAMOApp& a) { return a.m_nCapRate; };
    const auto height = [](const CQAMOApp& a) { return a.m_nWindowHeight; };
    const auto mode = [](const CQAMOApp& a) { return a.m_cTransferMode; };
    const auto port = [](const CQAMOApp& a) { return a.m_nTransferPort; };
    const auto quality = [](const CQAMOApp& a) { return a.m_nQuality; };
    // Many keys are tried on both sides of a limit: port 65535 is taken and 70000 refused, quality
    // 100 taken and 101 refused. A letter must suit its own key, so 65 (A) is refused as a
    // structure. The rectangle is judged as a whole: -20000 and 20000 are each allowed, but 40000
    // pixels between them are too many, so all four sides take their defaults. From -1920 to -1000
    // is 920 pixels and stays, as a screen may lie left of the main one.
    const Case cases[] = {
        {"[VIDEO]\nCapRate=-1\n", "VIDEO", "CapRate", capRate, 66000,
         "The setting CapRate=-1 in %s is not between 1 and 2147000000: the default 66000 is "
         "used."},
        {"[VIDEO]\nCapRate=2147000000\n", "VIDEO", "CapRate", capRate, 2147000000, ""},
        {"[VIDEO]\nFrameRate=-3\n", "VIDEO", "FrameRate",
         [](const CQAMOApp& a) { return a.m_nFrameRate; }, 66, "FrameRate=-3"},
        {"[VIDEO]\niFrame=101\n", "VIDEO", "iFrame",
         [](const CQAMOApp& a) { return a.m_nSampleFrames; }, 10, "iFrame=101"},
        {"[VIDEO]\nTranslate=2\n", "VIDEO", "Translate",
         [](const CQAMOApp& a) { return a.m_bTranslate; }, 1, "Translate=2"},
        {"[VIDEO]\nGenPal=5\n", "VIDEO", "GenPal", [](const CQAMOApp& a) { return a.m_bGenPal; }, 0,
         "GenPal=5"},
        {"[VIDEO]\nInitPalette=-2\n", "VIDEO", "InitPalette",
         [](const CQAMOApp& a) { return a.m_bInitPalette; }, 0, "InitPalette=-2"},
        {"[TEXT]\nTextWindow=7\n", "TEXT", "TextWindow",
         [](const CQAMOApp& a) { return a.m_bTextWindow; }, 0, "TextWindow=7"},
        {"[TEXT]\nDocking=3\n", "TEXT", "Docking", [](const CQAMOApp& a) { return a.m_bDocking; },
         1, "Docking=3"},
        {"[TEXT]\nWindowHeight=2000000000\n", "TEXT", "WindowHeight", height, 77,
         "WindowHeight=2000000000"},
        {"[TEXT]\nWindowHeight=7\n", "TEXT", "WindowHeight", height, 77, "WindowHeight=7"},
        {"[TEXT]\nWindowHeight=1000\n", "TEXT", "WindowHeight", height, 1000, ""},
        {"[TRANSFER]\ntransferMode=10\n", "TRANSFER", "transferMode", mode, 'S',
         "The setting transferMode=10 in %s is not the code of S, B or C: the default 83 (S) is "
         "used."},
        {"[TRANSFER]\ntransferMode=66\n", "TRANSFER", "transferMode", mode, 'B', ""},
        {"[TRANSFER]\ntransferType=76\n", "TRANSFER", "transferType",
         [](const CQAMOApp& a) { return a.m_cTransferType; }, 'I', "not the code of A, I or E"},
        {"[TRANSFER]\ntransferStru=65\n", "TRANSFER", "transferStru",
         [](const CQAMOApp& a) { return a.m_cTransferStru; }, 'F', "not the code of F, R or P"},
        {"[TRANSFER]\ntransferPort=70000\n", "TRANSFER", "transferPort", port, 21,
         "transferPort=70000"},
        {"[TRANSFER]\ntransferPort=-21\n", "TRANSFER", "transferPort", port, 21,
         "transferPort=-21"},
        {"[TRANSFER]\ntransferPort=65535\n", "TRANSFER", "transferPort", port, 65535, ""},
        {"[TRANSFER]\npassive=9\n", "TRANSFER", "passive",
         [](const CQAMOApp& a) { return a.m_bPassive; }, 0, "passive=9"},
        {"[TRANSFER]\ntls=2\n", "TRANSFER", "tls", [](const CQAMOApp& a) { return a.m_bTls; }, 1,
         "The setting tls=2 in %s is not between 0 and 1: 1 is used, the safer."},
        {"[TRANSFER]\nkeepGoing=-7\n", "TRANSFER", "keepGoing",
         [](const CQAMOApp& a) { return a.m_bKeepGoing; }, 0, "keepGoing=-7"},
        {"[IMAGE]\nType=7\n", "IMAGE", "Type", [](const CQAMOApp& a) { return a.m_nImageType; }, 0,
         "Type=7"},
        {"[IMAGE]\nQuality=101\n", "IMAGE", "Quality", quality, 75, "Quality=101"},
        {"[IMAGE]\nQuality=-5\n", "IMAGE", "Quality", quality, 75, "Quality=-5"},
        {"[IMAGE]\nQuality=100\n", "IMAGE", "Quality", quality, 100, ""},
        {"[WINDOW]\ntop=40000\n", "WINDOW", "top",
         [](const CQAMOApp& a) { return a.m_rcWindow.top; }, 10,
         "The setting top=40000 in %s is not between -32768 and 32767: the default 10 is used."},
        {"[WINDOW]\nleft=-20000\nright=20000\n", "WINDOW", "right",
         [](const CQAMOApp& a) { return a.m_rcWindow.right; }, 500,
         "The window rectangle top=10, left=-20000, bottom=400, right=20000 in %s is not "
         "between 1 and 16384 pixels each way: the default top=10, left=10, bottom=400, "
         "right=500 is used."},
        {"[WINDOW]\nleft=-1920\nright=-1000\n", "WINDOW", "left",
         [](const CQAMOApp& a) { return a.m_rcWindow.left; }, -1920, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        TempDir dir;
        const std::string path = dir.file("qamo.INI");
        WriteFile(path, c.profile);
        CQAMOApp app;
        app.SetProfilePath(path);
        // Started before both readers, because the window keys are reported by the first and the
        // other settings by the second.
        testing::internal::CaptureStderr();
        // The window rectangle has a reader of its own; LoadSettings alone would leave the
        // [WINDOW] cases untested.
        app.ReadWindowRect();
        app.LoadSettings();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.member(app), c.taken);
        // An empty expectation is strict: an accepted value must not cause any output.
        if (*c.said == '\0') {
            EXPECT_EQ(said, "");
        } else {
            // The path is known only once the folder exists, so the table holds %s where the
            // message names the file.
            std::string line = c.said;
            if (size_t at = line.find("%s"); at != std::string::npos)
                line.replace(at, 2, path);
            EXPECT_NE(said.find(line), std::string::npos) << said;
            // Searching backwards from position 0 can match only at the start, so this asks
            // whether the text begins with the prefix.
            EXPECT_EQ(said.rfind("qamo: ", 0), 0u) << said;
            // The first line break must be the last character, which rules out both a second line
            // and an unfinished one.
            EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
        }
        // Saving puts the corrected value into the file, so the next start finds a value in range
        // and has nothing to report.
        app.SaveSettings();
        EXPECT_EQ(IniProfile(path).getInt(c.section, c.key, -123456), c.taken);
    }
}

// A certificate is trusted by its fingerprint only from a profile no one but the user can have
// written: a fingerprint planted in a shared profile would let a forged certificate pass.
TEST(Settings, AFingerprintIsTrustedOnlyFromAProfileOnlyTheUserCanHaveWritten)
{
    std::string fingerprint = "AB";
    for (int i = 0; i < 31; ++i)
        fingerprint += ":CD";
    // The same holds for an SSH host key, and for the protocol kept for a server (plain FTP
    // planted there would send the password in the clear).
    const std::string hostKey = "SHA256:" + std::string(43, 'k');
    // Who could have written the file is varied through three things: the folder's mode, the
    // file's mode and the owner.
    struct Case {
        const char* name;
        mode_t folderMode;
        mode_t fileMode;
        bool otherOwner;  // the file belongs to another user (planted as root only)
        const char* said; // a part of the line; "" when the fingerprint is taken
    };
    // Reading does no harm, so 0644 in a 0755 folder is accepted. Write access to the folder is
    // enough for a refusal even when the file is private, since whoever can write there can
    // replace the file.
    const Case cases[] = {
        {"private", 0700, 0600, false, ""},
        {"readable by all", 0755, 0644, false, ""},
        {"its group may write it", 0700, 0664, false, "group or others may write it (mode 0664)."},
        {"anyone may write its folder", 0777, 0600, false, "may write the folder"},
        {"another user's", 0755, 0644, true, "it belongs to another user (uid 65534)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only root can give a file to another user, so this case is left out in an ordinary run.
        if (c.otherOwner && ::geteuid() != 0)
            continue;
        TempDir dir;
        const std::string path = PlantFile(
            dir.path(), "cfg", c.folderMode, "qamo.INI", c.fileMode,
            "[TRANSFER]\ntls=1\n[TLS]\ncam.example.org=" + fingerprint +
                "\n[SSH]\ncam.example.org=" + hostKey + "\n[PROTOCOL]\ncam.example.org=FTP\n",
            c.otherOwner);
        ASSERT_FALSE(path.empty());
        CQAMOApp app;
        app.SetProfilePath(path);
        // Loading writes defaults into a profile, as the first test shows; this one is marked
        // read-only before it is loaded.
        app.SetProfileReadOnly(true);
        app.LoadSettings();
        // Captured separately for the certificate and for the host key, so each message can be
        // matched to the call that caused it.
        testing::internal::CaptureStderr();
        const FtpOptions o = app.GetTransferOptions("Cam.Example.org");
        const std::string said = testing::internal::GetCapturedStderr();
        // Only values that lower protection need a private profile. A planted tls=1 can do no more
        // than demand encryption, so it is taken in each case.
        EXPECT_TRUE(o.tls) << "the profile may ask for more protection, whoever wrote it";
        testing::internal::CaptureStderr();
        const SftpOptions ssh = app.GetSftpOptions("cam.example.org", "");
        const std::string saidOfKey = testing::internal::GetCapturedStderr();
        // The stored protocol follows the same rule: it counts as known only where the table
        // expects no complaint.
        EXPECT_EQ(StoredServerChoice(app, "cam.example.org").known, *c.said == '\0');
        if (*c.said == '\0') {
            EXPECT_EQ(o.trustedFingerprint, fingerprint);
            EXPECT_EQ(said, "");
            EXPECT_EQ(ssh.pinnedFingerprint, hostKey);
            EXPECT_EQ(saidOfKey, "");
        } else {
            // A refused key leaves the pin empty, so the server is treated as one whose key was
            // never confirmed.
            EXPECT_EQ(ssh.pinnedFingerprint, "");
            EXPECT_NE(saidOfKey.find("The host key trusted for cam.example.org in " + path +
                                     " is not used, as "),
                      std::string::npos)
                << saidOfKey;
            EXPECT_EQ(o.trustedFingerprint, "");
            EXPECT_EQ(said.rfind("qamo: The certificate trusted for cam.example.org in " + path +
                                     " is not used, as ",
                                 0),
                      0u)
                << said;
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
            EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
            // What the user trusts in this run is trusted, whatever the file.
            app.TrustServerCertificate("cam.example.org", fingerprint);
            // The application trusts this from memory, as the file still has the permissions for
            // which it was refused.
            EXPECT_EQ(app.GetTransferOptions("cam.example.org").trustedFingerprint, fingerprint);
        }
    }
}

// The commands told of a stale picture are programs the window runs: taken from the user's own
// private profile, refused with one line from one someone else can have written; the minutes
// are a plain setting.
TEST(Settings, StaleCommandsComeOnlyFromAProfileOnlyTheUserCanHaveWritten)
{
    // The two modes differ in the access of group and others; the contents are the same, so the
    // different outcome comes from the permissions alone.
    for (const mode_t fileMode : {mode_t(0600), mode_t(0664)}) {
        // The trace prints the mode in decimal: 0600 appears as 384 and 0664 as 436.
        SCOPED_TRACE(fileMode);
        TempDir dir;
        const std::string path =
            PlantFile(dir.path(), "cfg", 0700, "qamo.INI", fileMode,
                      "[TRANSFER]\nstaleSeconds=900\nonStale=/usr/local/bin/tell stale\n"
                      "onRecover=/usr/local/bin/tell back\n",
                      false);
        ASSERT_FALSE(path.empty());
        CQAMOApp app;
        app.SetProfilePath(path);
        app.SetProfileReadOnly(true);
        // The commands are judged while loading, unlike the certificate above, which is judged
        // when the options for a server are requested.
        testing::internal::CaptureStderr();
        app.LoadSettings();
        const std::string said = testing::internal::GetCapturedStderr();
        // Checked for both modes: a refused command does not take the harmless settings of the
        // same section with it.
        EXPECT_EQ(app.m_nStaleSeconds, 900);
        if (fileMode == 0600) {
            EXPECT_EQ(app.m_strOnStale, "/usr/local/bin/tell stale");
            EXPECT_EQ(app.m_strOnRecover, "/usr/local/bin/tell back");
            EXPECT_EQ(said, "");
        } else {
            EXPECT_EQ(app.m_strOnStale, "");
            EXPECT_EQ(app.m_strOnRecover, "");
            EXPECT_NE(said.find("qamo: The command onStale in " + path +
                                " is not run, as group "
                                "or others may write it"),
                      std::string::npos)
                << said;
            // Each command is reported under its own key, so refusing the first does not silence
            // the second.
            EXPECT_NE(said.find("The command onRecover in "), std::string::npos) << said;
        }
    }
}

// The capture settings beside a profile in a folder others may write: the pipeline planted there
// does not run, and the program says so in one line before anything else happens.
TEST(Settings, APipelinePlantedBesideTheProfileIsSaidAndNotRun)
{
    TempDir dir;
    const std::string folder = dir.file("shared");
    // Lies outside the shared folder. The planted pipeline would create this file as soon as it
    // ran, so its absence shows that it did not.
    const std::string marker = dir.file("marker");
    // The file itself has the harmless mode 0644; the folder's 0777 is the only reason to refuse
    // it.
    ASSERT_NE(PlantFile(dir.path(), "shared", 0777, "qamo-capture.INI", 0644,
                        "[DRIVER]\nSource=videotestsrc num-buffers=1 ! filesink location=" +
                            marker + " videotestsrc is-live=true\n"),
              "");
    CQAMOApp app;
    app.SetProfilePath(folder + "/qamo.INI");
    // The options are derived from the profile path, so the driver looks for its own settings in
    // the same shared folder.
    CaptureDriverOptions options = app.GetCaptureDriverOptions();
    options.fReadOnlySettings = true;
    GstCaptureDriver driver;
    testing::internal::CaptureStderr();
    // The result is not checked, because whether a camera can be opened instead depends on the
    // machine.
    driver.connect(options);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(FileExists(marker));
    // Compares the complete output, so a further message would fail the test as well.
    EXPECT_EQ(said, "qamo: The source pipeline in " + folder +
                        "/qamo-capture.INI is not used, as group or others may write the folder " +
                        folder + " (mode 0777): the first camera is used instead.\n");
}

// Loads a profile of `text`, planted in a folder of the test's with `mode`, into `app` as it
// opens its own profile; what loading it said on standard error.
std::string LoadPlantedProfile(CQAMOApp& app, const TempDir& dir, const std::string& text,
                               mode_t mode)
{
    const std::string path = PlantFile(dir.path(), "cfg", 0700, "qamo.INI", mode, text, false);
    // A non-fatal check, since the fatal kind can be used only in functions that return nothing.
    EXPECT_FALSE(path.empty());
    app.SetProfilePath(path);
    app.SetProfileReadOnly(true);
    // Started after the file is planted and the path set, so the returned text holds only what
    // loading says.
    testing::internal::CaptureStderr();
    app.LoadSettings();
    return testing::internal::GetCapturedStderr();
}

// `said` holds `expected`, or is empty where nothing is expected.
void ExpectSaidOnly(const std::string& said, const char* expected)
{
    // An expected part may stand anywhere in the text, while an empty expectation demands complete
    // silence.
    if (*expected)
        EXPECT_NE(said.find(expected), std::string::npos) << said;
    else
        EXPECT_EQ(said, "");
}

// The archive's [ARCHIVE] keys: read and written back as they stand; a name that could leave
// the user's folders turns the archive off, said in one line; and pruning, which removes files
// on the server, is taken only from a profile only the user can have written.
TEST(Settings, TheArchiveComesFromItsSectionAndPruningOnlyFromTheUsersOwnProfile)
{
    // The first two cases have the same text and differ in the mode alone: the name is kept both
    // times, the pruning only from the private file. In the third the name climbs out with "..",
    // so the archive is off although the file is private.
    const struct {
        const char* profile;
        mode_t mode;
        const char* name;
        const char* keep;
        const char* said; // empty: nothing
    } cases[] = {
        {"[ARCHIVE]\nname=archive/%Y/%m/%d/cam-%H%M%S.jpg\nevery=10m\nkeep=14d\n", 0600,
         "archive/%Y/%m/%d/cam-%H%M%S.jpg", "14d", ""},
        {"[ARCHIVE]\nname=archive/%Y/%m/%d/cam-%H%M%S.jpg\nevery=10m\nkeep=14d\n", 0664,
         "archive/%Y/%m/%d/cam-%H%M%S.jpg", "", "The archive's keep in "},
        {"[ARCHIVE]\nname=../../%Y/%m/%d/cam.jpg\nevery=10m\n", 0600, "", "",
         "The archive in "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        TempDir dir;
        CQAMOApp app;
        const std::string said = LoadPlantedProfile(app, dir, c.profile, c.mode);
        // An empty name is how a switched-off archive shows in the settings.
        EXPECT_EQ(app.m_strArchiveName, c.name);
        EXPECT_EQ(app.m_strArchiveKeep, c.keep);
        ExpectSaidOnly(said, c.said);
    }
    // The second half takes the other direction: values set in memory must reach the file through
    // a save.
    TempDir dir;
    CQAMOApp app;
    app.SetProfilePath(dir.file("qamo.INI"));
    app.LoadSettings();
    app.m_strArchiveName = "cams/%Y%m%d/%H%M%S.jpg";
    // A bare number, where the cases above have a unit. The settings are kept as text, so it must
    // come back exactly as entered, without a unit added.
    app.m_strArchiveEvery = "20";
    app.m_strArchiveKeep = "500";
    app.SaveSettings();
    // A new reader on the same path, so the values compared come from the file.
    IniProfile after(dir.file("qamo.INI"));
    EXPECT_EQ(after.getString("ARCHIVE", "name", ""), "cams/%Y%m%d/%H%M%S.jpg");
    EXPECT_EQ(after.getString("ARCHIVE", "every", ""), "20");
    EXPECT_EQ(after.getString("ARCHIVE", "keep", ""), "500");
}

// The day's film comes from [TIMELAPSE]; where its copies are kept on this machine only from a
// profile only the user can have written, and a film that cannot be made is said and left off.
TEST(Settings, TheTimelapseComesFromItsSectionAndItsStoreOnlyFromTheUsersOwnProfile)
{
    // Put in front of each case, so that the film's own section is the only thing that varies.
    const std::string archive = "[ARCHIVE]\nname=archive/%Y/%m/%d/cam-%H%M%S.jpg\n";
    // The group-writable case loses only its store and keeps its name, so the film stays on. In
    // the last case 120 frames per second is refused, and that switches the whole film off even in
    // a private profile.
    const struct {
        std::string profile;
        mode_t mode;
        const char* name;
        const char* store;
        const char* said; // empty: nothing
    } cases[] = {
        {archive + "[TIMELAPSE]\nname=films/%Y-%m-%d.webm\nat=22:00\nstore=/srv/cache\n", 0600,
         "films/%Y-%m-%d.webm", "/srv/cache", ""},
        {archive + "[TIMELAPSE]\nname=films/%Y-%m-%d.webm\nstore=/srv/cache\n", 0664,
         "films/%Y-%m-%d.webm", "", "The timelapse's store in "},
        {archive + "[TIMELAPSE]\nname=films/%Y-%m-%d.webm\nfps=120\n", 0600, "", "",
         "The timelapse in "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        TempDir dir;
        CQAMOApp app;
        const std::string said = LoadPlantedProfile(app, dir, c.profile, c.mode);
        // As with the archive, an empty name means that no film is made.
        EXPECT_EQ(app.m_strTimelapseName, c.name);
        EXPECT_EQ(app.m_strTimelapseStore, c.store);
        ExpectSaidOnly(said, c.said);
    }
    TempDir dir;
    CQAMOApp app;
    app.SetProfilePath(dir.file("qamo.INI"));
    app.LoadSettings();
    // The film is set up together with an archive name, as in the cases above.
    app.m_strArchiveName = "cams/%Y%m%d/%H%M%S.jpg";
    app.m_strTimelapseName = "films/%Y%m%d.webm";
    app.m_strTimelapseLatest = "films/latest.webm";
    // Held as text like the other values of this section, and within the accepted range, unlike
    // the 120 above.
    app.m_strTimelapseFps = "24";
    app.SaveSettings();
    // Reads the saved section back from disk, each key under the name that loading expects.
    IniProfile after(dir.file("qamo.INI"));
    EXPECT_EQ(after.getString("TIMELAPSE", "name", ""), "films/%Y%m%d.webm");
    EXPECT_EQ(after.getString("TIMELAPSE", "latest", ""), "films/latest.webm");
    EXPECT_EQ(after.getString("TIMELAPSE", "fps", ""), "24");
}
