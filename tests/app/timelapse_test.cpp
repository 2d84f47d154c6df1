// The copies kept on this machine for the day's film (a cap with the oldest removed first, a
// private folder, only the pattern's names, no planted link followed) and when the day's film is
// due, from a fixed clock: before, at and after its time, across midnight and on the days
// daylight saving begins and ends.
#include "app/timelapse.h"

#include "tests/support/scoped_time_zone.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

constexpr const char* kPattern = "archive/%Y/%m/%d/cam-%H%M%S.jpg";
constexpr unsigned long long kMiB = 1ull << 20;

std::set<std::string> Tree(const std::string& folder)
{
    std::set<std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        tree.insert(entry.is_directory() && !entry.is_symlink() ? name + "/" : name);
    }
    return tree;
}

std::vector<BYTE> Bytes(size_t size)
{
    return std::vector<BYTE>(size, 0x5a);
}
} // namespace

TEST(LocalStore, HoldsNoMoreThanItsCapAndRemovesTheOldestByTheNamesTime)
{
    ScopedTimeZone utc("UTC");
    TempDir dir;
    const std::string folder = dir.file("cache/qamo/archive");
    LocalStore store;
    std::string why;
    ASSERT_TRUE(store.open(folder, kPattern, kMiB, why)) << why;
    struct stat st {
    };
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The user's own files beside the copies are never removed.
    fs::create_directories(folder + "/archive/2026/12/24");
    WriteFile(folder + "/notes.txt", "mine");
    WriteFile(folder + "/archive/2026/12/24/readme", "mine");
    // A copy alone in its day's folder: the folder goes with it.
    ASSERT_TRUE(store.keep(ArchiveNameAt(kPattern, LocalTime(2026, 12, 20, 8, 0)), Bytes(10), why))
        << why;
    // Kept out of the order they were taken in: the oldest by name goes first.
    const int hours[] = {10, 8, 12, 9, 11};
    for (const int hour : hours)
        ASSERT_TRUE(store.keep(ArchiveNameAt(kPattern, LocalTime(2026, 12, 24, hour, 0)),
                               Bytes(300 * 1024), why))
            << why;
    ASSERT_TRUE(
        store.keep(ArchiveNameAt(kPattern, LocalTime(2026, 12, 25, 7, 0)), Bytes(100 * 1024), why))
        << why;
    EXPECT_EQ(Tree(folder),
              (std::set<std::string>{"notes.txt", "archive/", "archive/2026/", "archive/2026/12/",
                                     "archive/2026/12/24/", "archive/2026/12/24/readme",
                                     "archive/2026/12/24/cam-100000.jpg",
                                     "archive/2026/12/24/cam-110000.jpg",
                                     "archive/2026/12/24/cam-120000.jpg", "archive/2026/12/25/",
                                     "archive/2026/12/25/cam-070000.jpg"}));
    EXPECT_EQ(store.bytes(), 1000u * 1024);

    // Opened again, as the next run does: it finds what it holds, and a day's copies in order.
    LocalStore again;
    ASSERT_TRUE(again.open(folder, kPattern, kMiB, why)) << why;
    EXPECT_EQ(again.count(), 4u);
    const auto day = again.copiesBetween(LocalDayStart(20261224), LocalDayEnd(20261224));
    ASSERT_EQ(day.size(), 3u);
    EXPECT_NE(day[0].find("cam-100000.jpg"), std::string::npos);
    EXPECT_NE(day[2].find("cam-120000.jpg"), std::string::npos);
    EXPECT_EQ(ReadFile(day[2]).size(), 300u * 1024);

    // A smaller cap makes room at once.
    LocalStore smaller;
    ASSERT_TRUE(smaller.open(folder, kPattern, kMiB / 2, why)) << why;
    EXPECT_EQ(smaller.count(), 2u);
    EXPECT_FALSE(FileExists(folder + "/archive/2026/12/24/cam-110000.jpg"));
    EXPECT_TRUE(FileExists(folder + "/archive/2026/12/24/cam-120000.jpg"));
    EXPECT_TRUE(FileExists(folder + "/archive/2026/12/25/cam-070000.jpg"));
}

TEST(LocalStore, ALinkSomeonePlantedIsNeverFollowed)
{
    ScopedTimeZone utc("UTC");
    TempDir dir;
    const std::string folder = dir.file("store");
    const std::string elsewhere = dir.file("elsewhere");
    fs::create_directories(folder + "/archive/2026/12");
    fs::create_directories(elsewhere);
    WriteFile(elsewhere + "/cam-080000.jpg", "someone else's");
    // A day's folder that leads elsewhere, and a copy's name that does.
    fs::create_directory_symlink(elsewhere, folder + "/archive/2026/12/24");
    fs::create_directories(folder + "/archive/2026/12/23");
    fs::create_symlink(elsewhere + "/cam-080000.jpg",
                       folder + "/archive/2026/12/23/cam-080000.jpg");

    LocalStore store;
    std::string why;
    ASSERT_TRUE(store.open(folder, kPattern, kMiB, why)) << why;
    EXPECT_EQ(store.count(), 0u) << "a link is no copy";
    EXPECT_FALSE(
        store.keep(ArchiveNameAt(kPattern, LocalTime(2026, 12, 24, 9, 0)), Bytes(10), why));
    EXPECT_NE(why.find("cannot be made"), std::string::npos) << why;
    // Kept under the planted link's name, the copy replaces the link, never what it leads to.
    ASSERT_TRUE(store.keep(ArchiveNameAt(kPattern, LocalTime(2026, 12, 23, 8, 0)), Bytes(10), why))
        << why;
    EXPECT_FALSE(fs::is_symlink(folder + "/archive/2026/12/23/cam-080000.jpg"));
    EXPECT_EQ(ReadFile(elsewhere + "/cam-080000.jpg"), "someone else's");
    EXPECT_EQ(Tree(elsewhere), (std::set<std::string>{"cam-080000.jpg"}));

    // The store's own folder as a link is refused, as is one of another user's.
    fs::create_directory_symlink(elsewhere, dir.file("linked"));
    LocalStore linked;
    EXPECT_FALSE(linked.open(dir.file("linked"), kPattern, kMiB, why));
    if (::geteuid() == 0) {
        fs::create_directories(dir.file("theirs"));
        ASSERT_EQ(::chown(dir.file("theirs").c_str(), 65534, 65534), 0);
        LocalStore theirs;
        EXPECT_FALSE(theirs.open(dir.file("theirs"), kPattern, kMiB, why));
        EXPECT_NE(why.find("belongs to another user"), std::string::npos) << why;
    }
}

TEST(FilmDay, DueOnceTheTimeHasComeAndNotAgainThatDay)
{
    ScopedTimeZone berlin(kBerlinTimeZone);
    const int at = 23 * 60 + 55;
    const struct {
        const char* what;
        int atMinute;
        std::time_t now;
        std::optional<int> done;
        std::optional<int> due;
    } cases[] = {
        {"before the time", at, LocalTime(2026, 6, 15, 23, 54), 20260614, std::nullopt},
        {"at the time", at, LocalTime(2026, 6, 15, 23, 55), 20260614, 20260615},
        {"after, made", at, LocalTime(2026, 6, 15, 23, 59), 20260615, std::nullopt},
        {"past midnight, missed", at, LocalTime(2026, 6, 16, 0, 10), 20260614, 20260615},
        {"past midnight, made", at, LocalTime(2026, 6, 16, 0, 10), 20260615, std::nullopt},
        {"a first start, none made", at, LocalTime(2026, 6, 16, 12, 0), std::nullopt, 20260615},
        {"a month's end", at, LocalTime(2026, 7, 1, 8, 0), 20260629, 20260630},
        {"a year's end", at, LocalTime(2027, 1, 1, 8, 0), 20261230, 20261231},
        // A spring day of 23 hours and an autumn day of 25.
        {"spring, before", at, LocalTime(2026, 3, 29, 23, 54), 20260328, std::nullopt},
        {"spring, at", at, LocalTime(2026, 3, 29, 23, 55), 20260328, 20260329},
        {"autumn, before", at, LocalTime(2026, 10, 25, 23, 54), 20261024, std::nullopt},
        {"autumn, at", at, LocalTime(2026, 10, 25, 23, 55), 20261024, 20261025},
        // 02:30 does not happen that spring day: its film comes once the clock is past it.
        {"spring gap, before", 2 * 60 + 30, LocalTime(2026, 3, 29, 1, 59), 20260328, std::nullopt},
        {"spring gap, after", 2 * 60 + 30, LocalTime(2026, 3, 29, 4, 0), 20260328, 20260329},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilmDayDue(c.atMinute, c.now, c.done), c.due) << c.what;
    // The day's copies are those between its midnights, however long the day.
    EXPECT_EQ(LocalDayEnd(20260329) - LocalDayStart(20260329), 23 * 3600);
    EXPECT_EQ(LocalDayEnd(20261025) - LocalDayStart(20261025), 25 * 3600);
    EXPECT_EQ(LocalDayEnd(20261231), LocalDayStart(20270101));
}

TEST(TimelapseRules, TakenAsTheUserWritesThemOrRefusedWithWhy)
{
    const struct {
        const char *archive, *name, *latest, *at, *fps, *store, *cap;
        const char* refusal; // empty: taken
    } cases[] = {
        {kPattern, "films/%Y-%m-%d.webm", "films/latest.webm", "23:55", "10", "", "", ""},
        {kPattern, "films/%Y-%m-%d.webm", "", "06:00", "60", "/srv/cache", "500M", ""},
        {"", "films/%Y-%m-%d.webm", "", "", "", "", "", "there is no archive"},
        {"cam-%H%M%S.jpg", "films/%Y.webm", "", "", "", "", "", "holds no %Y, %m and %d"},
        {kPattern, "films/latest.webm", "", "", "", "", "", "no time code"},
        {kPattern, "../%Y.webm", "", "", "", "", "", "cannot be used"},
        {kPattern, "%Y.webm", "../latest.webm", "", "", "", "", "cannot be used"},
        {kPattern, "", "films/latest.webm", "", "", "", "", "needs its dated name"},
        {kPattern, "%Y.webm", "", "24:00", "", "", "", "no time of day"},
        {kPattern, "%Y.webm", "", "9:30", "", "", "", "no time of day"},
        {kPattern, "%Y.webm", "", "", "0", "", "", "from 1 to 60"},
        {kPattern, "%Y.webm", "", "", "61", "", "", "from 1 to 60"},
        {kPattern, "%Y.webm", "", "", "", "cache", "", "not an absolute path"},
        {kPattern, "%Y.webm", "", "", "", "", "100K", "from 1M to 1T"},
        {kPattern, "%Y.webm", "", "", "", "", "lots", "from 1M to 1T"},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto rules =
            TimelapseRulesFrom(c.archive, c.name, c.latest, c.at, c.fps, c.store, c.cap, why);
        if (std::string(c.refusal).empty()) {
            EXPECT_TRUE(rules) << c.name << ": " << why;
        } else {
            EXPECT_FALSE(rules) << c.name;
            EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
        }
    }
    std::string why;
    const auto rules = TimelapseRulesFrom(kPattern, "%Y%m%d.webm", "", "", "", "", "", why);
    ASSERT_TRUE(rules) << why;
    EXPECT_EQ(rules->atMinute, 23 * 60 + 55);
    EXPECT_EQ(rules->fps, 10);
    EXPECT_EQ(rules->cap, 1ull << 30);
    EXPECT_EQ(rules->store, DefaultStoreFolder());
}
