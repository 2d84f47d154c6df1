// Where the programs' data files are found: beside the program (the build tree), else in
// share/qamo beside its bin folder (an installed copy under any prefix).
#include "platform/data_files.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>

TEST(DataFiles, TheInstalledDataFolderIsShareQamoBesideTheBinFolder)
{
    // The last part of the path gives way to share/qamo. A trailing slash is no empty last part,
    // /bin yields no double slash, and a bare relative bin is taken from the current folder.
    const struct {
        std::string exeDir, dataDir;
    } cases[] = {
        {"/usr/bin", "/usr/share/qamo"},
        {"/usr/bin/", "/usr/share/qamo"},
        {"/tmp/root/usr/local/bin", "/tmp/root/usr/local/share/qamo"},
        {"/bin", "/share/qamo"},
        {"bin", "./share/qamo"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstalledDataDir(c.exeDir), c.dataDir) << c.exeDir;
}

TEST(DataFiles, AFileBesideTheProgramComesBeforeTheDataFolder)
{
    TempDir root;
    const std::string bin = root.file("usr/bin"), data = root.file("usr/share/qamo");
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(data);

    // The order of the steps carries the proof: nothing is found first, then only the installed
    // copy exists, and once both exist the answer must switch to the one in bin. Planting both at
    // once would not show that the data folder is searched at all.
    EXPECT_EQ(FindDataFile("bw.pal", bin), "") << "in neither place";
    WriteFile(data + "/bw.pal", "installed");
    EXPECT_EQ(FindDataFile("bw.pal", bin), data + "/bw.pal");
    WriteFile(bin + "/bw.pal", "beside");
    EXPECT_EQ(FindDataFile("bw.pal", bin), bin + "/bw.pal");

    EXPECT_EQ(FindDataFile("other.pal", bin), "");
    EXPECT_EQ(FindDataFile("", bin), "") << "the folder itself is no file";
    EXPECT_EQ(FindDataFile("bw.pal", ""), "") << "an unknown program folder finds nothing";
}
