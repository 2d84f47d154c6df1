// Whether a file beside the program can have been written by someone else, on planted files,
// folders and links. Owners other than the test's own need root to plant: those rows are skipped
// for a user who is not root.
#include "platform/ini_profile.h"
#include "platform/own_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged_user.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Without a link both paths are the same. In the row with a file not made yet, `real` names a path
// where nothing exists.
struct Plant {
    std::string path; // what is checked
    std::string real; // the file the links lead to
};

// A folder of `folderMode` under `base` with a profile of `fileMode` in it.
std::string plantFile(const std::string& base, const std::string& folder, mode_t folderMode,
                      mode_t fileMode)
{
    return PlantFile(base, folder, folderMode, "qamo.INI", fileMode, "[TLS]\ncam.example.org=AB\n");
}

// Uses lchown because chown would follow a symbolic link and give away the file behind it instead
// of the link.
bool giveAway(const std::string& path)
{
    return ::lchown(path.c_str(), kUnprivilegedUid, kUnprivilegedGid) == 0;
}

// A failed symlink gives an empty path, which the test catches before it checks anything else. A
// relative target counts from the folder of the link.
std::string linkTo(const std::string& target, const std::string& link)
{
    return ::symlink(target.c_str(), link.c_str()) == 0 ? link : std::string();
}

// The two answers are independent: a file may fail the privacy check and still be a place where a
// write may go, as with one its group may write.
struct Case {
    const char* name;
    bool needsRoot; // plants something of another user
    std::function<Plant(const std::string& base)> plant;
    const char* why; // what WhyNotOwnPrivateFile says (a part of it); "" when the file is private
    const char* writeRefused; // why FollowOwnLinks refuses (a part); null when it follows
};

// Each row plants into an empty base folder of its own, so names such as "home" can be used again.
// Apart from the clean rows, a row has one thing wrong, so the reason found can only come from
// that.
const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        {"a private file in a private folder", false,
         [](const std::string& b) {
             const std::string f = plantFile(b, "home", 0700, 0600);
             return Plant{f, f};
         },
         "", nullptr},
        {"a file others may read but not write", false,
         [](const std::string& b) {
             // Read permission for others is no objection; what counts are the write bits of group
             // and others, 022. Here 0644 & 022 is 0, whereas 0664 leaves 020 and 0602 leaves 002.
             const std::string f = plantFile(b, "home", 0755, 0644);
             return Plant{f, f};
         },
         "", nullptr},
        {"a file its group may write", false,
         [](const std::string& b) {
             const std::string f = plantFile(b, "home", 0700, 0664);
             return Plant{f, f};
         },
         "group or others may write it (mode 0664)", nullptr},
        {"a file anyone may write", false,
         [](const std::string& b) {
             const std::string f = plantFile(b, "home", 0700, 0602);
             return Plant{f, f};
         },
         "group or others may write it (mode 0602)", nullptr},
        {"a folder its group may write", false,
         [](const std::string& b) {
             const std::string f = plantFile(b, "shared", 0770, 0600);
             return Plant{f, f};
         },
         "group or others may write the folder", nullptr},
        {"a shared folder such as /tmp", false,
         [](const std::string& b) {
             // The sticky bit stops other users from removing or renaming the file, yet the folder
             // is still reported, with the bit shown in the mode.
             const std::string f = plantFile(b, "shared", 01777, 0600);
             return Plant{f, f};
         },
         "(mode 1777)", nullptr},
        {"a file of another user", true,
         [](const std::string& b) {
             const std::string f = plantFile(b, "home", 0755, 0644);
             giveAway(f);
             return Plant{f, f};
         },
         "it belongs to another user (uid 65534)", nullptr},
        {"a folder of another user", true,
         [](const std::string& b) {
             const std::string f = plantFile(b, "theirs", 0755, 0644);
             // Only the folder changes hands and the file stays the test's own. Whoever owns a
             // folder can replace the files in it, so the owner of the file alone does not settle
             // the matter.
             giveAway(b + "/theirs");
             return Plant{f, f};
         },
         "/theirs belongs to another user (uid 65534)", nullptr},
        {"the user's link to the user's private file", false,
         [](const std::string& b) {
             const std::string f = plantFile(b, "dotfiles", 0700, 0600);
             ::mkdir((b + "/home").c_str(), 0700);
             // The target counts from home, so ../dotfiles/qamo.INI leads to the file planted in
             // dotfiles.
             return Plant{linkTo("../dotfiles/qamo.INI", b + "/home/qamo.INI"), f};
         },
         "", nullptr},
        {"a chain of the user's links", false,
         [](const std::string& b) {
             const std::string f = plantFile(b, "dotfiles", 0700, 0600);
             // Two steps, one relative and one absolute: qamo.INI leads to dotfiles/current, and
             // that leads to the file.
             linkTo(f, b + "/dotfiles/current");
             return Plant{linkTo("dotfiles/current", b + "/qamo.INI"), f};
         },
         "", nullptr},
        {"the user's link to a file in a shared folder", false,
         [](const std::string& b) {
             // The link and the file are both fine here; the folder at the far end of the link is
             // what must be noticed.
             const std::string f = plantFile(b, "shared", 0777, 0600);
             return Plant{linkTo(f, b + "/qamo.INI"), f};
         },
         "may write the folder", nullptr},
        {"the user's link in a shared folder", false,
         [](const std::string& b) {
             const std::string f = plantFile(b, "home", 0700, 0600);
             // Called only to make the folder "shared"; the profile it puts there is not used.
             // This is the reverse of the row above: the file is private, but others could swap
             // the link that leads to it.
             plantFile(b, "shared", 0777, 0600);
             return Plant{linkTo(f, b + "/shared/link.INI"), f};
         },
         "/shared (mode 0777)", nullptr},
        {"another user's link to the user's own file", true,
         [](const std::string& b) {
             const std::string f = plantFile(b, "home", 0700, 0600);
             const std::string link = linkTo(f, b + "/qamo.INI");
             giveAway(link);
             return Plant{link, f};
         },
         "the symbolic link", "the symbolic link"},
        {"the user's link to another user's file", true,
         [](const std::string& b) {
             // Without a link, a file of another user is still followed, as a row further up
             // shows. Reached through a link it is refused, even though the link is the user's
             // own.
             const std::string f = plantFile(b, "home", 0700, 0644);
             giveAway(f);
             return Plant{linkTo(f, b + "/qamo.INI"), f};
         },
         "belongs to another user (uid 65534)", "which belongs to another user (uid 65534)"},
        {"the user's link to a file not made yet", false,
         [](const std::string& b) {
             ::mkdir((b + "/dotfiles").c_str(), 0700);
             // A missing file cannot be vouched for, so the privacy check gives a reason, but the
             // link is still followed to the path where the file would be.
             return Plant{linkTo("dotfiles/qamo.INI", b + "/qamo.INI"), b + "/dotfiles/qamo.INI"};
         },
         "cannot be checked", nullptr},
    };
    return all;
}

} // namespace

TEST(OwnFile, WhatMayHaveBeenWrittenBySomeoneElseAndWhereAWriteMayGo)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Passes over this row alone; GTEST_SKIP would end the test and lose the rows after it.
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        TempDir dir;
        const Plant plant = c.plant(dir.path());
        ASSERT_FALSE(plant.path.empty());
        const std::string why = WhyNotOwnPrivateFile(plant.path);
        // An empty reason needs its own comparison, because find("") succeeds in any string and
        // would let every answer pass.
        if (*c.why == '\0')
            EXPECT_EQ(why, "");
        else
            EXPECT_NE(why.find(c.why), std::string::npos) << why;

        std::string target, refused;
        const bool follows = FollowOwnLinks(plant.path, target, refused);
        if (c.writeRefused) {
            EXPECT_FALSE(follows);
            EXPECT_NE(refused.find(c.writeRefused), std::string::npos) << refused;
        } else {
            EXPECT_TRUE(follows) << refused;
            // weakly_canonical accepts a path whose last part does not exist, which the row with
            // the missing file needs, and it evens out differences such as "home/../dotfiles".
            EXPECT_EQ(std::filesystem::weakly_canonical(target),
                      std::filesystem::weakly_canonical(plant.real));
        }
    }
}

// A link someone else put where the profile is looked for (a shared folder) points at a file of
// the user's: saving the settings must not write it.
TEST(OwnFile, AProfileIsNotWrittenThroughALinkOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting a link of another user needs root";
    TempDir dir;
    const std::string victim = plantFile(dir.path(), "home", 0700, 0600);
    WriteFile(victim, "mine\n");
    const std::string shared = dir.file("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
    // mkdir has its mode cut by the umask, so that 022 would turn 01777 into 01755; chmod sets the
    // mode in full.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string link = linkTo(victim, shared + "/qamo.INI");
    ASSERT_TRUE(giveAway(link));

    IniProfile profile(link);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(profile.writeInt("IMAGE", "Quality", 75));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "qamo: settings not saved to " + link + ": the symbolic link " + link +
                        " belongs to another user (uid 65534)\n");
    EXPECT_EQ(ReadFile(victim), "mine\n");
    struct stat st {
    };
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "nor is the link replaced";
}
