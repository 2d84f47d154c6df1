// The archive on a real server, whatever protocol the destination speaks: copies put up under
// dated names (their folders made as needed), then pruned by age and by count, with files and
// folders of the user's planted beside them that stay untouched.
#pragma once

#include "app/archive.h"
#include "app/outcome_texts.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

// Every file under `folder` (a path on this machine), relative to it; folders end in '/'.
inline std::set<std::string> TreeUnder(const std::string& folder)
{
    std::set<std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::string name = std::filesystem::relative(entry.path(), folder).string();
        tree.insert(entry.is_directory() ? name + "/" : name);
    }
    return tree;
}

// How a test sees what the server holds beside the final name, and plants the user's own there.
struct ArchiveStoreView {
    // Every name under the folder `archive` beside the final name; folders end in '/'.
    std::function<std::set<std::string>()> tree;
    // A file or a folder beside the final name, as the user would put it there; and a file
    // taken away again.
    std::function<void(const std::string&)> plantFile, plantFolder, removeFile;
};

// The server keeps its files in `root` on this machine, where the final name lies.
inline ArchiveStoreView FolderView(const std::string& root)
{
    namespace fs = std::filesystem;
    return {[root] { return TreeUnder(root + "/archive"); },
            [root](const std::string& file) { std::ofstream(root + "/" + file) << "the user's"; },
            [root](const std::string& folder) { fs::create_directories(root + "/" + folder); },
            [root](const std::string& file) { fs::remove(root + "/" + file); }};
}

inline void ExpectArchiveAndPruningOn(Destination& destination, const ArchiveStoreView& view);

// `root` is the folder on this machine where the destination's final name lies; the archive's
// relative names land under it. The destination is open.
inline void ExpectArchiveAndPruningOn(Destination& destination, const std::string& root)
{
    ExpectArchiveAndPruningOn(destination, FolderView(root));
}

inline void ExpectArchiveAndPruningOn(Destination& destination, const ArchiveStoreView& view)
{
    constexpr const char* kPattern = "archive/%Y/%m/%d/cam-%H%M%S.jpg";
    const std::vector<BYTE> picture = {0xff, 0xd8, 'q', 'a', 'm', 'o', 0xff, 0xd9};
    const std::optional<Archive::Clock::duration> room = std::chrono::hours(1);
    auto archiveWith = [](const char* keep) {
        std::string why;
        const auto rules = ArchiveRulesFrom(kPattern, "1", keep, why);
        EXPECT_TRUE(rules) << why;
        Archive archive;
        archive.setRules(*rules);
        return archive;
    };
    // Noon of 25 December 2026 in the test's zone; the copies of 20 and 19 days before, of 5
    // days before and of yesterday.
    std::tm noon{};
    noon.tm_year = 126, noon.tm_mon = 11, noon.tm_mday = 25, noon.tm_hour = 12,
    noon.tm_isdst = -1;
    const std::time_t now = std::mktime(&noon);
    Archive planting = archiveWith("");
    for (const std::time_t when :
         {now - 20 * 86400, now - 20 * 86400 + 61, now - 19 * 86400, now - 5 * 86400,
          now - 86400}) {
        const ArchiveNews news = planting.afterLivePicture(destination, picture, when,
                                                           std::chrono::milliseconds(1), room);
        ASSERT_TRUE(news.copy.outcome.ok()) << OutcomeText(news.copy.outcome);
    }
    EXPECT_EQ(view.tree(),
              (std::set<std::string>{"2026/", "2026/12/", "2026/12/05/",
                                     "2026/12/05/cam-120000.jpg", "2026/12/05/cam-120101.jpg",
                                     "2026/12/06/", "2026/12/06/cam-120000.jpg", "2026/12/20/",
                                     "2026/12/20/cam-120000.jpg", "2026/12/24/",
                                     "2026/12/24/cam-120000.jpg"}))
        << "the copies and their folders, no temporary name left";

    // The user's own beside them: names the pattern could not have made.
    for (const char* folder : {"archive/2026/mine", "archive/2026/12/06/keep"})
        view.plantFolder(folder);
    for (const char* file :
         {"archive/2026/12/06/cam-notadate.jpg", "archive/2026/12/06/other.jpg",
          "archive/2026/mine/cam-120000.jpg", "archive/notes.txt",
          "archive/2026/12/05/cam-120000.jpg.tmp"})
        view.plantFile(file);
    view.removeFile("archive/2026/12/05/cam-120000.jpg.tmp");

    Archive byAge = archiveWith("14d");
    const ArchiveNews aged =
        byAge.afterLivePicture(destination, picture, now, std::chrono::milliseconds(1), room);
    ASSERT_TRUE(aged.copy.outcome.ok()) << OutcomeText(aged.copy.outcome);
    ASSERT_TRUE(aged.pass.ended);
    EXPECT_FALSE(aged.pass.failed) << aged.pass.failedName << ": " << OutcomeText(aged.pass.outcome);
    EXPECT_EQ(view.tree(),
              (std::set<std::string>{"notes.txt", "2026/", "2026/mine/",
                                     "2026/mine/cam-120000.jpg", "2026/12/", "2026/12/06/",
                                     "2026/12/06/keep/", "2026/12/06/cam-notadate.jpg",
                                     "2026/12/06/other.jpg", "2026/12/20/",
                                     "2026/12/20/cam-120000.jpg", "2026/12/24/",
                                     "2026/12/24/cam-120000.jpg", "2026/12/25/",
                                     "2026/12/25/cam-120000.jpg"}))
        << "older than 14 days gone, its emptied folder too; the user's files kept";

    Archive byCount = archiveWith("2");
    const ArchiveNews counted = byCount.afterLivePicture(destination, picture, now + 1,
                                                         std::chrono::milliseconds(1), room);
    ASSERT_TRUE(counted.pass.ended);
    EXPECT_FALSE(counted.pass.failed) << counted.pass.failedName << ": " << OutcomeText(counted.pass.outcome);
    EXPECT_EQ(counted.pass.removed, 4) << "two copies and their folders";
    EXPECT_EQ(view.tree(),
              (std::set<std::string>{"notes.txt", "2026/", "2026/mine/",
                                     "2026/mine/cam-120000.jpg", "2026/12/", "2026/12/06/",
                                     "2026/12/06/keep/", "2026/12/06/cam-notadate.jpg",
                                     "2026/12/06/other.jpg", "2026/12/25/",
                                     "2026/12/25/cam-120000.jpg", "2026/12/25/cam-120001.jpg"}));
}
