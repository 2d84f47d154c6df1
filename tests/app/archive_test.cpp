// The archive's names from a fixed clock (a day, a month and a year going by, daylight saving
// starting and ending), patterns that could leave the user's folders refused, the every-N and
// every-interval rule, the copy that waits for the frame's period, and pruning's bounds on a
// server kept in memory.
#include "app/archive.h"

#include "tests/support/scoped_time_zone.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace
{
using namespace std::chrono_literals;

constexpr const char* kPattern = "archive/%Y/%m/%d/cam-%H%M%S.jpg";

TEST(ArchiveName, FollowsLocalTimeAcrossDaysMonthsYearsAndDaylightSaving)
{
    ScopedTimeZone berlin(kBerlinTimeZone);
    const struct {
        std::time_t when;
        const char* name;
    } cases[] = {
        {UtcTime(2026, 6, 15, 21, 59, 59), "archive/2026/06/15/cam-235959.jpg"},
        {UtcTime(2026, 6, 15, 22, 0, 0), "archive/2026/06/16/cam-000000.jpg"},
        {UtcTime(2026, 1, 31, 22, 59, 59), "archive/2026/01/31/cam-235959.jpg"},
        {UtcTime(2026, 1, 31, 23, 0, 0), "archive/2026/02/01/cam-000000.jpg"},
        {UtcTime(2026, 12, 31, 22, 59, 59), "archive/2026/12/31/cam-235959.jpg"},
        {UtcTime(2026, 12, 31, 23, 0, 0), "archive/2027/01/01/cam-000000.jpg"},
        // Spring: 02:00 does not happen; autumn: 02:00 to 03:00 happens twice.
        {UtcTime(2026, 3, 29, 0, 59, 59), "archive/2026/03/29/cam-015959.jpg"},
        {UtcTime(2026, 3, 29, 1, 0, 0), "archive/2026/03/29/cam-030000.jpg"},
        {UtcTime(2026, 10, 25, 0, 59, 59), "archive/2026/10/25/cam-025959.jpg"},
        {UtcTime(2026, 10, 25, 1, 0, 0), "archive/2026/10/25/cam-020000.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArchiveNameAt(kPattern, c.when), c.name);
        // Read back, a name gives its time; in autumn's repeated hour one of the two.
        const auto back = ArchiveNameTime(kPattern, c.name);
        ASSERT_TRUE(back.has_value());
        EXPECT_LE(std::abs(double(*back - c.when)), 3600.0);
        if (std::string(c.name).find("10/25/cam-02") == std::string::npos)
            EXPECT_EQ(*back, c.when);
    }
}

TEST(ArchiveName, PatternsThatCouldLeaveTheFolderTreeOrCannotBeReadBackAreRefused)
{
    const struct {
        const char* pattern;
        bool taken;
    } cases[] = {
        {kPattern, true},
        {"/srv/cams/%Y%m%d-%H%M%S.jpg", true},
        {"cam-%Y%m%d-%H%M%S-100%%.jpg", true},
        {"../%Y/cam.jpg", false},
        {"archive/../../etc/%Y.jpg", false},
        {"archive/./%Y.jpg", false},
        {"archive//%Y.jpg", false},
        {"archive/%Y/", false},
        {"archive/%Y\n.jpg", false},
        {"archive/%Y\x7f.jpg", false},
        {"arch*/%Y.jpg", false}, // a listing of it would take in other folders
        {"archive/[%Y].jpg", false},
        {"archive/%a-%H.jpg", false}, // a locale's words in a name
        {"archive/%Y%", false},
        {"archive/cam.jpg", false}, // every copy would replace the one before
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WhyNotArchivePattern(c.pattern).empty(), c.taken) << c.pattern;
    std::string why;
    EXPECT_FALSE(ArchiveRulesFrom("cam-%H%M.jpg", "", "14d", why)) << "no date to prune by";
    EXPECT_NE(why.find("%Y, %m and %d"), std::string::npos) << why;
}

TEST(ArchiveName, OnlyNamesThePatternCouldHaveMadeAreReadBack)
{
    ScopedTimeZone utc("UTC");
    for (const char* name :
         {"archive/2026/12/25/cam-notadate.jpg", "archive/2026/12/25/other.jpg",
          "archive/2026/12/25/cam-12000.jpg", "archive/2026/12/25/cam-1200000.jpg",
          "archive/2026/13/25/cam-120000.jpg", "archive/2026/12/25/cam-246000.jpg",
          "archive/2026/12/25/cam-120000.jpg.tmp", "archive/2026/12/25/../cam-120000.jpg",
          "archive/2026/12/cam-120000.jpg", "Archive/2026/12/25/cam-120000.jpg",
          "archive/2026/12/25/cam-+12000.jpg", "archive/2026/12/25/cam- 12000.jpg"})
        EXPECT_FALSE(ArchiveNameTime(kPattern, name)) << name;
    EXPECT_EQ(ArchiveNameTime(kPattern, "archive/2026/12/25/cam-120000.jpg"),
              UtcTime(2026, 12, 25, 12, 0, 0));
    // A code written twice must say the same both times.
    EXPECT_FALSE(ArchiveNameTime("%Y/%m/%d/%Y.jpg", "2026/12/25/2027.jpg"));
    EXPECT_TRUE(ArchiveNameTime("%Y/%m/%d/%Y.jpg", "2026/12/25/2026.jpg"));
}

TEST(ArchiveRules, EveryAndKeepAreReadAsTheUserWritesThem)
{
    const struct {
        const char* text;
        int pictures;
        long long seconds;
    } every[] = {{"10", 10, 0}, {"1", 1, 0}, {"10s", 0, 10}, {"10m", 0, 600}, {"2h", 0, 7200}};
    for (const auto& e : every) {
        const auto parsed = ParseArchiveEvery(e.text);
        ASSERT_TRUE(parsed) << e.text;
        EXPECT_EQ(parsed->pictures, e.pictures) << e.text;
        EXPECT_EQ(parsed->interval.count(), e.seconds) << e.text;
    }
    for (const char* bad : {"", "0", "-1", "10x", "0s", "1.5m", "10 m", "m", "9999999"})
        EXPECT_FALSE(ParseArchiveEvery(bad)) << bad;
    EXPECT_EQ(ParseArchiveKeep("14d")->days, 14);
    EXPECT_EQ(ParseArchiveKeep("2000")->copies, 2000);
    for (const char* bad : {"", "0", "0d", "d", "14 d", "-3", "14h", "1e3"})
        EXPECT_FALSE(ParseArchiveKeep(bad)) << bad;
}

// A server in memory: files and folders by the names the archive gives them.
class MemoryDestination : public Destination
{
  public:
    std::set<std::string> files, folders;
    bool failCopies = false;
    std::vector<std::string> copies; // in the order they were asked for
    int listings = 0;

    DestinationOutcome open(const ServerLogin&, DestinationProgress&) override { return {}; }
    void close() override {}
    bool isOpen() const override { return true; }
    bool droppedByPeer() override { return false; }
    DestinationOutcome publish(const std::vector<BYTE>&) override { return {}; }
    std::string serverName() const override { return "memory"; }
    bool protectsLogin() const override { return true; }
    void setStopGrace(std::chrono::milliseconds) override {}

    DestinationOutcome publishAs(const std::string& name, const std::vector<BYTE>&) override
    {
        copies.push_back(name);
        if (failCopies)
            return refusal();
        plant(name);
        return {};
    }
    DestinationOutcome listFolder(const std::string& folder,
                                  std::vector<std::string>& names) override
    {
        ++listings;
        for (const auto* set : {&files, &folders})
            for (const std::string& path : *set)
                if (FolderOf(path) == folder)
                    names.push_back(path.substr(folder.empty() ? 0 : folder.size() + 1));
        return {};
    }
    DestinationOutcome removeFile(const std::string& name) override
    {
        return files.erase(name) ? DestinationOutcome{} : refusal();
    }
    DestinationOutcome removeFolder(const std::string& folder) override
    {
        for (const auto* set : {&files, &folders})
            for (const std::string& path : *set)
                if (FolderOf(path) == folder)
                    return refusal();
        return folders.erase(folder) ? DestinationOutcome{} : refusal();
    }

    void plant(const std::string& name)
    {
        for (std::string folder = FolderOf(name); !folder.empty(); folder = FolderOf(folder))
            folders.insert(folder);
        files.insert(name);
    }

  private:
    static DestinationOutcome refusal()
    {
        FtpOutcome outcome;
        outcome.step = FtpStep::Upload;
        outcome.problem = FtpProblem::BadReply;
        outcome.reply = "550 No.";
        return outcome;
    }
};

const std::vector<BYTE> kPicture = {0xff, 0xd8, 0xff, 0xd9};
// A frame's period with room for anything the archive does.
constexpr std::optional<Archive::Clock::duration> kRoom = std::chrono::hours(1);

Archive WithRules(const char* pattern, const char* every, const char* keep = "")
{
    std::string why;
    const auto rules = ArchiveRulesFrom(pattern, every, keep, why);
    EXPECT_TRUE(rules) << why;
    Archive archive;
    archive.setRules(rules ? *rules : ArchiveRules{});
    return archive;
}

// Which of the frames (taken at `times`) made a copy.
std::vector<int> CopiedFrames(Archive& archive, const std::vector<std::time_t>& times)
{
    MemoryDestination server;
    std::vector<int> copied;
    for (size_t i = 0; i < times.size(); ++i)
        if (archive.afterLivePicture(server, kPicture, times[i], 1ms, kRoom).copy.tried)
            copied.push_back(int(i));
    return copied;
}

TEST(ArchiveRules, ACopyEveryNPicturesOrOnceTheIntervalHasPassed)
{
    ScopedTimeZone utc("UTC");
    const std::time_t t0 = UtcTime(2026, 12, 25, 12, 0, 0);
    Archive everyThird = WithRules(kPattern, "3");
    EXPECT_EQ(CopiedFrames(everyThird, {t0, t0, t0, t0, t0, t0, t0}), (std::vector<int>{0, 3, 6}));

    Archive everyTen = WithRules(kPattern, "10s");
    EXPECT_EQ(CopiedFrames(everyTen, {t0, t0 + 4, t0 + 8, t0 + 12, t0 + 16, t0 + 21, t0 + 22}),
              (std::vector<int>{0, 3, 6}));
    // A clock put back does not hold the copies back for the hour it went back.
    Archive afterJump = WithRules(kPattern, "10m");
    EXPECT_EQ(CopiedFrames(afterJump, {t0, t0 - 3600, t0 - 3590}), (std::vector<int>{0, 1}));
}

// Copies that come more often than the name changes replace each other: said, once for the
// rules, and said again only when what there is to say changes.
TEST(ArchiveRules, CopiesThatWouldReplaceEachOtherAreSaid)
{
    using std::chrono::seconds;
    const struct {
        const char* pattern;
        const char* every;
        std::chrono::microseconds frame;
        const char* said; // empty: nothing
    } cases[] = {
        {"a/%Y%m%d-%H%M%S.jpg", "1", seconds(1), ""},
        {"a/%Y%m%d-%H%M.jpg", "1m", seconds(1), ""},
        {"a/%Y%m%d-%H%M.jpg", "10s", seconds(1),
         "the archive name \"a/%Y%m%d-%H%M.jpg\" changes once a minute, but a copy is made every "
         "10 s: each copy within a minute replaces the one before it"},
        {"a/%Y-%m-%d/%H.jpg", "10m", seconds(1),
         "changes once an hour, but a copy is made every 10 min: each copy within an hour"},
        {"a/%Y-%m-%d.jpg", "24h", seconds(1), ""},
        {"a/%Y-%m.jpg", "168h", seconds(1), "changes once a month, but a copy is made every 168 h"},
        {"a/%S.jpg", "1", seconds(1), ""},
        {"a/%H%M.jpg", "12", seconds(5), ""},
        {"a/%H%M.jpg", "11", seconds(5),
         "a copy is made every 11 pictures, about every 55 s: each copy within a minute"},
        {"a/%H%M%S.jpg", "1", std::chrono::milliseconds(50),
         "a copy is made of every picture, about every 50 ms: each copy within a second"},
        // No period between pictures, nothing to judge a rule in pictures by.
        {"a/%H%M.jpg", "1", seconds(0), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " every " + c.every);
        std::string why;
        const auto rules = ArchiveRulesFrom(c.pattern, c.every, "", why);
        ASSERT_TRUE(rules) << why;
        const std::string said = ArchiveOverwriteText(*rules, c.frame);
        if (*c.said == '\0')
            EXPECT_EQ(said, "");
        else
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }

    const auto rulesOf = [](const char* pattern, const char* every) {
        std::string why;
        return ArchiveRulesFrom(pattern, every, "", why).value();
    };
    Archive archive;
    archive.setRules(rulesOf("a/%H%M.jpg", "10s"));
    EXPECT_NE(archive.takeOverwriteText(seconds(1)), "");
    EXPECT_EQ(archive.takeOverwriteText(seconds(1)), "");
    archive.setRules(rulesOf("a/%H%M.jpg", "5"));
    EXPECT_EQ(archive.takeOverwriteText(seconds(20)), "");
    // The frames' period changed, and now the copies replace each other.
    EXPECT_NE(archive.takeOverwriteText(seconds(10)), "");
    EXPECT_EQ(archive.takeOverwriteText(seconds(10)), "");
    archive.setRules(rulesOf("a/%H%M%S.jpg", "10s"));
    EXPECT_EQ(archive.takeOverwriteText(seconds(1)), "");
    archive.setRules(rulesOf("a/%H%M.jpg", "10s"));
    EXPECT_NE(archive.takeOverwriteText(seconds(1)), "");
}

TEST(ArchiveRules, AFailedCopyIsSaidAndTheNextComesAtItsOwnTime)
{
    ScopedTimeZone utc("UTC");
    const std::time_t t0 = UtcTime(2026, 12, 25, 12, 0, 0);
    Archive archive = WithRules(kPattern, "2");
    MemoryDestination server;
    server.failCopies = true;
    const ArchiveNews failed = archive.afterLivePicture(server, kPicture, t0, 1ms, kRoom);
    ASSERT_TRUE(failed.copy.tried);
    EXPECT_FALSE(failed.copy.outcome.ok());
    EXPECT_EQ(failed.copy.name, "archive/2026/12/25/cam-120000.jpg");
    server.failCopies = false;
    EXPECT_FALSE(archive.afterLivePicture(server, kPicture, t0 + 1, 1ms, kRoom).copy.tried);
    EXPECT_TRUE(archive.afterLivePicture(server, kPicture, t0 + 2, 1ms, kRoom).copy.tried);
    EXPECT_EQ(server.files, (std::set<std::string>{"archive/2026/12/25/cam-120002.jpg"}));
}

// A copy that would not fit into what is left of the frame's period waits for a frame where it
// does, and goes up anyway after kMostDeferrals frames; a run without a period copies at once.
TEST(ArchiveRules, ACopyGoesUpOnlyWhenTheFramesPeriodLeavesRoom)
{
    ScopedTimeZone utc("UTC");
    const std::time_t t0 = UtcTime(2026, 12, 25, 12, 0, 0);
    Archive archive = WithRules(kPattern, "1");
    MemoryDestination server;
    int frame = 0;
    for (; frame < kMostDeferrals; ++frame)
        EXPECT_FALSE(
            archive.afterLivePicture(server, kPicture, t0 + frame, 200ms, {100ms}).copy.tried)
            << frame;
    EXPECT_TRUE(archive.afterLivePicture(server, kPicture, t0 + frame, 200ms, {100ms}).copy.tried);
    EXPECT_TRUE(archive.afterLivePicture(server, kPicture, t0 + 100, 50ms, {100ms}).copy.tried);
    EXPECT_TRUE(
        archive.afterLivePicture(server, kPicture, t0 + 101, 1h, std::nullopt).copy.tried);
}

// Runs frames a minute apart from `from` until a pruning pass ends; that pass.
PrunePass NextPass(Archive& archive, MemoryDestination& server, std::time_t& from)
{
    for (int i = 0; i < 100; ++i, from += 60) {
        const ArchiveNews news = archive.afterLivePicture(server, kPicture, from, 1ms, kRoom);
        if (news.pass.ended)
            return news.pass;
    }
    ADD_FAILURE() << "no pass ended";
    return {};
}

TEST(ArchivePruning, KeepsDaysRemovesOnlyWhatThePatternMadeAndFoldersLeftEmpty)
{
    ScopedTimeZone utc("UTC");
    const std::time_t now = UtcTime(2026, 12, 25, 12, 0, 0);
    MemoryDestination server;
    for (const char* name :
         {"archive/2026/12/01/cam-100000.jpg", "archive/2026/12/01/cam-110000.jpg",
          "archive/2026/12/02/cam-100000.jpg", "archive/2026/12/02/cam-notadate.jpg",
          "archive/2026/12/02/other.jpg", "archive/2026/mine/cam-100000.jpg",
          "archive/2026/12/24/cam-100000.jpg", "archive/notes.txt", "archive/2025/12/31/x"})
        server.plant(name);
    Archive archive = WithRules(kPattern, "1h", "14d");
    std::time_t at = now;
    const PrunePass pass = NextPass(archive, server, at);
    EXPECT_FALSE(pass.failed) << pass.failedName;
    EXPECT_FALSE(pass.bounded);
    EXPECT_EQ(server.files,
              (std::set<std::string>{"archive/2026/12/02/cam-notadate.jpg",
                                     "archive/2026/12/02/other.jpg",
                                     "archive/2026/mine/cam-100000.jpg",
                                     "archive/2026/12/24/cam-100000.jpg",
                                     "archive/2026/12/25/cam-120000.jpg", "archive/notes.txt",
                                     "archive/2025/12/31/x"}));
    EXPECT_FALSE(server.folders.count("archive/2026/12/01")) << "left empty";
    EXPECT_TRUE(server.folders.count("archive/2026/12/02")) << "holds the user's files";
    EXPECT_EQ(pass.removed, 4) << "three copies and a folder";
}

TEST(ArchivePruning, KeepsTheNewestCopies)
{
    ScopedTimeZone utc("UTC");
    MemoryDestination server;
    for (const char* name :
         {"archive/2026/11/30/cam-235959.jpg", "archive/2026/12/01/cam-000000.jpg",
          "archive/2026/12/01/cam-000001.jpg", "archive/2026/12/01/cam-other.jpg",
          "archive/2026/12/02/cam-000000.jpg"})
        server.plant(name);
    Archive archive = WithRules(kPattern, "1000", "3");
    std::time_t at = UtcTime(2026, 12, 25, 12, 0, 0);
    const PrunePass pass = NextPass(archive, server, at);
    EXPECT_FALSE(pass.failed);
    EXPECT_EQ(server.files, (std::set<std::string>{"archive/2026/12/01/cam-000001.jpg",
                                                   "archive/2026/12/01/cam-other.jpg",
                                                   "archive/2026/12/02/cam-000000.jpg",
                                                   "archive/2026/12/25/cam-120000.jpg"}));
    EXPECT_FALSE(server.folders.count("archive/2026/11")) << "its only day emptied";
}

// Pruning walks the folders oldest (or newest) first: a folder whose time code is finer than one
// of the names below it (day-of-month folders that a month's copies share) would put a copy of
// last month before today's, so that keeping the newest removes newer ones. Such a pattern is
// refused for pruning; it still names copies.
TEST(ArchivePruning, FoldersThatDoNotGoFromTheYearDownAreRefusedForPruning)
{
    const struct {
        const char* pattern;
        bool prunable;
    } cases[] = {
        {kPattern, true},
        {"archive/%Y-%m/%d/cam-%H%M%S.jpg", true},
        {"%Y/%m/%d/%H/cam-%Y%m%d-%H%M%S.jpg", true},
        {"cams/%Y%m%d-%H%M%S.jpg", true},
        {"archive/%d/cam-%Y%m%d-%H%M.jpg", false},
        {"%m/%d/cam-%Y%m%d.jpg", false},
        {"%Y/%d/%m/cam-%H%M.jpg", false},
        {"%H/cam-%Y%m%d.jpg", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::string why;
        for (const char* keep : {"14d", "3"})
            EXPECT_EQ(ArchiveRulesFrom(c.pattern, "1", keep, why).has_value(), c.prunable) << why;
        if (!c.prunable)
            EXPECT_NE(why.find(c.pattern), std::string::npos) << why;
        EXPECT_TRUE(ArchiveRulesFrom(c.pattern, "1", "", why)) << why;
    }
}

// A pass stops at its bounds, removals or listings, and the next one, an hour on and no sooner,
// goes on from there.
TEST(ArchivePruning, APassIsBoundedAndTheNextGoesOnAnHourLater)
{
    ScopedTimeZone utc("UTC");
    const std::time_t now = UtcTime(2026, 12, 25, 12, 0, 0);
    const struct {
        int days, perDay;
        bool byRemovals;
    } cases[] = {{1, kMostRemovalsPerPass + 50, true}, {kMostListingsPerPass + 20, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.byRemovals ? "removals" : "listings");
        MemoryDestination server;
        for (int d = 0; d < c.days; ++d)
            for (int s = 0; s < c.perDay; ++s)
                server.plant(ArchiveNameAt(kPattern, now - 30 * 86400 - d * 86400 - s));
        const size_t planted = server.files.size();
        Archive archive = WithRules(kPattern, "100000", "14d");
        std::time_t at = now;
        const PrunePass first = NextPass(archive, server, at);
        EXPECT_TRUE(first.bounded);
        if (c.byRemovals)
            EXPECT_EQ(first.removed, kMostRemovalsPerPass);
        else
            EXPECT_EQ(first.listed, kMostListingsPerPass);
        EXPECT_GT(server.files.size(), 1u);
        // Nothing more within the hour.
        const size_t left = server.files.size();
        for (int i = 1; i < 59; ++i)
            EXPECT_FALSE(
                archive.afterLivePicture(server, kPicture, now + i * 60, 1ms, kRoom).pass.ended);
        EXPECT_EQ(server.files.size(), left);
        EXPECT_LT(left, planted + 1);
        at = now + 3600;
        const PrunePass second = NextPass(archive, server, at);
        EXPECT_FALSE(second.bounded);
        EXPECT_FALSE(second.failed);
        EXPECT_EQ(server.files, (std::set<std::string>{"archive/2026/12/25/cam-120000.jpg"}));
    }
}

// Pruning steps take what is left of the period too: with none left, one step goes only after
// kMostDeferrals frames.
TEST(ArchivePruning, StepsWaitForRoomInTheFramesPeriod)
{
    ScopedTimeZone utc("UTC");
    const std::time_t now = UtcTime(2026, 12, 25, 12, 0, 0);
    MemoryDestination server;
    server.plant("archive/2026/01/01/cam-000000.jpg");
    Archive archive = WithRules(kPattern, "100000", "14d");
    archive.afterLivePicture(server, kPicture, now, 1ms, kRoom); // the copy, and a whole pass
    ASSERT_FALSE(server.files.count("archive/2026/01/01/cam-000000.jpg"));
    server.plant("archive/2026/01/01/cam-000001.jpg");
    int listings = server.listings;
    std::time_t at = now + 3600;
    for (int i = 0; i < kMostDeferrals; ++i, ++at)
        archive.afterLivePicture(server, kPicture, at, 1ms, {Archive::Clock::duration(-1)});
    EXPECT_EQ(server.listings, listings) << "no room, no step";
    archive.afterLivePicture(server, kPicture, at, 1ms, {Archive::Clock::duration(-1)});
    EXPECT_EQ(server.listings, listings + 1) << "one step, after waiting";
}

} // namespace
