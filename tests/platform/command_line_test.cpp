/*
 * Feeds made-up argument lists to ParseCommandLine and checks the CCommandLineInfo it fills. One
 * test runs a table of switches against the splash flag; the other checks that option values are
 * stored and that mistakes end up as text in m_strError.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

TEST(CommandLine, FrameworkSwitchesSuppressTheStartupPicture)
{
    struct Case {
        std::vector<std::string> args;
        BOOL splash;
    };
    // Dash, double dash, slash and letter case all count as the same switch. The first and last
    // rows are the controls that must keep the splash.
    const Case cases[] = {
        {{"qamo"}, TRUE},
        {{"qamo", "-Embedding"}, FALSE},
        {{"qamo", "/Embedding"}, FALSE},
        {{"qamo", "--embedding"}, FALSE},
        {{"qamo", "-automation"}, FALSE},
        {{"qamo", "/Automation"}, FALSE},
        {{"qamo", "--AUTOMATION"}, FALSE},
        {{"qamo", "--source", "test"}, TRUE},
    };
    for (const Case& c : cases) {
        CCommandLineInfo info;
        ParseCommandLine(c.args, info);
        EXPECT_EQ(info.m_bShowSplash, c.splash) << c.args.back();
        EXPECT_TRUE(info.m_strError.empty()) << c.args.back();
    }
}

TEST(CommandLine, OptionsAreKeptAndMistakesReported)
{
    CCommandLineInfo info;
    ParseCommandLine({"qamo", "--profile", "/tmp/p.INI", "--source=videotestsrc ! fakesink"}, info);
    EXPECT_EQ(info.m_strProfile, "/tmp/p.INI");
    EXPECT_EQ(info.m_strSource, "videotestsrc ! fakesink");
    EXPECT_TRUE(info.m_strError.empty());

    // A fresh object for each parse, so an error left by one cannot satisfy the check of another.
    CCommandLineInfo missing;
    ParseCommandLine({"qamo", "--source"}, missing);
    EXPECT_NE(missing.m_strError.find("--source"), std::string::npos);

    CCommandLineInfo version;
    ParseCommandLine({"qamo", "--version"}, version);
    EXPECT_TRUE(version.m_bShowVersion);
    EXPECT_TRUE(version.m_strError.empty());

    CCommandLineInfo unknown;
    ParseCommandLine({"qamo", "--colour"}, unknown);
    EXPECT_NE(unknown.m_strError.find("--colour"), std::string::npos);
}
