// A user's command for the picture's state: run without a shell, with the facts in its
// environment, its output in our log, and ended when it takes too long.
#include "platform/alert_command.h"

#include "tests/support/temp_dir.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace
{
using std::chrono::milliseconds;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A script of the test's own; the program itself never runs a shell.
std::string Script(TempDir& dir, const std::string& name, const std::string& body)
{
    const std::string path = dir.file(name);
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0700);
    return path;
}

// Polls until the run has ended, for at most `limit`.
bool Ends(AlertCommand& command, milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (command.running() && std::chrono::steady_clock::now() < end) {
        command.poll();
        std::this_thread::sleep_for(milliseconds(10));
    }
    return !command.running();
}

TEST(AlertCommand, ItsWordsAreTakenAsTheyStandAndItsEnvironmentCarriesTheFacts)
{
    TempDir dir;
    const std::string out = dir.file("out");
    const std::string script = Script(dir, "tell",
                                      "printf '%s|' \"$@\" > " + out + "\n" +
                                          "printf '%s %s' \"$QAMO_EVENT\" \"$QAMO_REASON\" >> " +
                                          out + "\necho printed\n");
    AlertCommand command;
    testing::internal::CaptureStderr();
    command.run(script + "  one  $HOME `id` ;x", {{"QAMO_EVENT", "stale"}, {"QAMO_REASON", "why"}});
    ASSERT_TRUE(Ends(command, milliseconds(10000)));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadAll(out), "one|$HOME|`id`|;x|stale why");
    EXPECT_NE(printed.find("printed"), std::string::npos) << "its output goes to the log";
    const std::vector<std::string> said = command.takeSaid();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[1], "'" + script + "' ended with 0");
}

TEST(AlertCommand, OneThatTakesTooLongIsEndedAndOneThatCannotStartIsSaid)
{
    TempDir dir;
    AlertCommand command(milliseconds(200));
    command.run(Script(dir, "slow", "sleep 30\n"), {});
    ASSERT_TRUE(Ends(command, milliseconds(10000)));
    std::vector<std::string> said = command.takeSaid();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[1].find("was ended: it took longer than 200 ms"), std::string::npos) << said[1];

    command.run(dir.file("no-such-program"), {});
    said = command.takeSaid();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("could not run"), std::string::npos) << said[0];
    EXPECT_FALSE(command.running());
}

// While one runs, the next waits for it: only the newest, so a flapping camera does not pile
// up commands.
TEST(AlertCommand, OnlyTheNewestWaitsForTheOneThatRuns)
{
    TempDir dir;
    const std::string out = dir.file("out");
    const std::string script =
        Script(dir, "note", "sleep 0.2; echo \"$QAMO_EVENT\" >> " + out + "\n");
    AlertCommand command;
    command.run(script, {{"QAMO_EVENT", "first"}});
    command.run(script, {{"QAMO_EVENT", "second"}});
    command.run(script, {{"QAMO_EVENT", "third"}});
    ASSERT_TRUE(Ends(command, milliseconds(10000)));
    EXPECT_EQ(ReadAll(out), "first\nthird\n");
}

} // namespace
