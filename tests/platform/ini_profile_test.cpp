/*
 * Writes settings through IniProfile, reads them back, and checks both the answers and what is
 * left on disk. Writes return whether they were taken, and reads fall back to the default they are
 * given. The refusal tests first plant an obstacle, such as a folder, a FIFO or a file without
 * write permission, and then check that it is still as it was. ResolveProfilePath, which picks the
 * file to use, is tested on its own through environment variables.
 */
#include "platform/ini_profile.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged_user.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(IniProfile, MissingKeysGiveTheDefaultAndIntegersRoundTrip)
{
    TempDir dir;
    IniProfile profile(dir.file("p.INI"));
    EXPECT_EQ(profile.getInt("VIDEO", "CapRate", -7), -7);
    EXPECT_EQ(profile.getString("MRU", "MRU0", "none"), "none");
    // The smallest int is spelled as a subtraction because 2147483648 does not fit an int, so the
    // minus sign could not simply be put before it.
    ASSERT_TRUE(profile.writeInt("VIDEO", "CapRate", -2147483647 - 1));
    ASSERT_TRUE(profile.writeInt("VIDEO", "FrameRate", 66));
    ASSERT_TRUE(profile.writeString("MRU", "MRU0", " cam 1.jpg"));

    // A second object on the same path has to get its values from the file, not from the memory of
    // the first. The lower-case names also show that sections and keys match whatever their case.
    IniProfile again(dir.file("p.INI"));
    EXPECT_EQ(again.getInt("video", "caprate", 0), -2147483647 - 1);
    EXPECT_EQ(again.getInt("VIDEO", "FrameRate", 0), 66);
    EXPECT_EQ(again.getString("MRU", "MRU0", ""),
              "cam 1.jpg"); // values are trimmed, as INI files are
}

TEST(IniProfile, WritingAKeyKeepsEveryOtherLine)
{
    TempDir dir;
    const std::string path = dir.file("p.INI");
    WriteFile(path,
              "; my notes\r\n[VIDEO]\r\nFrameRate=40\r\nColour=blue\r\n\r\n[OTHER]\r\nx=1\r\n");
    IniProfile profile(path);
    ASSERT_TRUE(profile.writeInt("VIDEO", "FrameRate", 50));
    ASSERT_TRUE(profile.writeInt("VIDEO", "CapRate", 66000));
    ASSERT_TRUE(profile.writeInt("IMAGE", "Quality", 75));
    // FrameRate changes in place, CapRate goes after the last key of [VIDEO] but before the blank
    // line, and the new section [IMAGE] lands at the end. The unknown key Colour and the note
    // survive, while CRLF line ends become LF.
    EXPECT_EQ(ReadFile(path), "; my notes\n[VIDEO]\nFrameRate=50\nColour=blue\nCapRate=66000\n\n"
                              "[OTHER]\nx=1\n[IMAGE]\nQuality=75\n");
    // No temporary files are left beside it.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        entries += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 1);
}

TEST(IniProfile, AnUnreadableProfileReadsEmptyAndIsNeverOverwritten)
{
    // Each exists and cannot be read as a file; opened as one, a FIFO would wait for a writer
    // that never comes.
    struct Case {
        // A row makes its obstacle with a call that returns 0 on success, and afterwards tests the
        // st_mode of whatever is at the path.
        const char* name;
        int (*make)(const char* path);
        bool (*stillThere)(mode_t mode);
    };
    const Case cases[] = {
        {"a folder", [](const char* p) { return ::mkdir(p, 0700); },
         [](mode_t m) { return S_ISDIR(m); }},
        {"a FIFO", [](const char* p) { return ::mkfifo(p, 0600); },
         [](mode_t m) { return S_ISFIFO(m); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("p.INI");
        ASSERT_EQ(c.make(path.c_str()), 0);
        IniProfile profile(path);
        EXPECT_EQ(profile.getInt("VIDEO", "CapRate", 7), 7);
        EXPECT_FALSE(profile.writeInt("VIDEO", "CapRate", 66000));
        struct stat st {
        };
        // lstat looks at the entry without opening it, so the check itself cannot hang on the
        // FIFO.
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(c.stillThere(st.st_mode));
    }
}

TEST(IniProfile, AnUnwritablePlaceFailsTheWriteWithoutHarm)
{
    TempDir dir;
    WriteFile(dir.file("file"), "x");
    IniProfile profile(dir.file("file/sub/p.INI")); // a file stands where a folder must be
    testing::internal::CaptureStderr();
    EXPECT_FALSE(profile.writeInt("VIDEO", "CapRate", 66000));
    EXPECT_FALSE(profile.writeInt("VIDEO", "FrameRate", 66));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("settings not saved"), std::string::npos);
    // The first newline must also be the last character, which proves a single line although two
    // writes failed.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line, not one per key: " << err;
    EXPECT_EQ(profile.getInt("VIDEO", "CapRate", 0), 0) << "a failed write is not remembered";
}

TEST(IniProfile, ALinkedProfileIsWrittenThroughTheLink)
{
    TempDir dir;
    WriteFile(dir.file("real.INI"), "[A]\nk=1\n");
    // The link's target is relative, so it counts from the folder of the link and not from the
    // working directory of the test.
    ASSERT_EQ(::symlink("real.INI", dir.file("link.INI").c_str()), 0);
    IniProfile profile(dir.file("link.INI"));
    ASSERT_TRUE(profile.writeInt("A", "k", 2));
    EXPECT_EQ(ReadFile(dir.file("real.INI")), "[A]\nk=2\n");
    struct stat st {
    };
    // lstat describes the link itself, where stat would describe real.INI. A save that renamed a
    // new file over the given path would leave a regular file here and fail the check.
    ASSERT_EQ(::lstat(dir.file("link.INI").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(IniProfile, ProfilePathFollowsOptionThenEnvironmentThenConfigHome)
{
    // The sources are set up from the weakest to the strongest, so each step shows the newer one
    // winning while the older is still set.
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    unsetenv("QAMO_PROFILE");
    EXPECT_EQ(ResolveProfilePath("", "qamo"), "/cfg/qamo.INI");
    setenv("QAMO_PROFILE", "/env/p.INI", 1);
    EXPECT_EQ(ResolveProfilePath("", "qamo"), "/env/p.INI");
    EXPECT_EQ(ResolveProfilePath("/opt/p.INI", "qamo"), "/opt/p.INI");
    // Both variables must be gone before the fallback to .config under HOME can be reached.
    unsetenv("QAMO_PROFILE");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(ResolveProfilePath("", "qamo"), "/home/u/.config/qamo.INI");
}

TEST(IniProfile, AReadOnlyProfileNeverTouchesTheFile)
{
    TempDir dir;
    const std::string path = dir.file("p.INI");
    WriteFile(path, "[VIDEO]\nCapRate=0\n");
    IniProfile profile(path);
    profile.setReadOnly(true);
    // The write reports success and the value is kept in memory, so the next read gives 66000
    // while the file still says 0.
    EXPECT_TRUE(profile.writeInt("VIDEO", "CapRate", 66000));
    EXPECT_EQ(profile.getInt("VIDEO", "CapRate", 0), 66000);
    EXPECT_EQ(ReadFile(path), "[VIDEO]\nCapRate=0\n");
    // With no file to begin with, a read-only profile must not create one either.
    IniProfile missing(dir.file("none.INI"));
    missing.setReadOnly(true);
    missing.writeInt("VIDEO", "CapRate", 1);
    EXPECT_FALSE(FileExists(dir.file("none.INI")));
}

TEST(IniProfile, AProfileItsOwnerMadeReadOnlyIsLeftAsItIs)
{
    // Root may write any file, so the check runs as a user who is not root, on a file of theirs.
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    // The other user owns this folder and may create or rename files in it, so the mode of the
    // profile is the only thing that speaks against a save. Replacing the file by a rename would
    // work here, and must not happen.
    const std::string folder = dir.file("home");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(GiveToUnprivilegedUser(folder));
    const std::string path = folder + "/p.INI";
    const std::string before = "; mine, do not change\n[IMAGE]\nQuality=50\n";

    // The checks come back as the exit code, one bit for each failure: 5, for example, is 1 + 4,
    // an integer write that was taken and remembered.
    ChildRun run = RunAsUserWhoIsNotRoot([&] {
        WriteFile(path, before);
        if (::chmod(path.c_str(), 0444) != 0)
            return 10;
        IniProfile profile(path);
        int failures = 0;
        failures |= profile.writeInt("IMAGE", "Quality", 90) ? 1 : 0;
        failures |= profile.writeString("MRU", "MRU0", "cam.jpg") ? 2 : 0;
        failures |= profile.getInt("IMAGE", "Quality", 0) == 50 ? 0 : 4;
        struct stat st {
        };
        // The mask 07777 drops the file type and keeps the permission bits. The owner could lift
        // the mode 0444 with chmod, so this shows that saving did not do so.
        failures |= ::stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) == 0444 ? 0 : 8;
        failures |= ReadFile(path) == before ? 0 : 16;
        // Nothing is left beside it either.
        int entries = 0;
        for (auto& e : std::filesystem::directory_iterator(folder))
            entries += e.path() != path ? 1 : 0;
        failures |= entries == 0 ? 0 : 32;
        return failures;
    });
    if (!run.ran)
        GTEST_SKIP() << "cannot run as a user who is not root here";
    EXPECT_EQ(run.exitCode, 0) << "1, 2: a write was taken; 4: remembered; 8: mode changed; "
                                  "16: content changed; 32: files left beside it";
    // The whole text is compared, so two refused writes must give exactly one message.
    EXPECT_EQ(run.standardError, "qamo: settings not saved to " + path + ": Permission denied\n");
}

TEST(IniProfile, AProfileTheProgramNeverWritesNeverComplains)
{
    // The broadcast reads the program's settings and never writes them: values it cannot store
    // are no reason for a message.
    TempDir dir;
    const std::string path = dir.file("p.INI");
    WriteFile(path, "[MRU]\nMRU0=cam.jpg\n");
    IniProfile profile(path);
    profile.setReadOnly(true);
    testing::internal::CaptureStderr();
    // A line break cannot be part of a one-line INI value. The write still returns true and stays
    // silent, since nothing is going to the file.
    EXPECT_TRUE(profile.writeString("MRU", "MRU0", "cam\n.jpg"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ReadFile(path), "[MRU]\nMRU0=cam.jpg\n");
}
