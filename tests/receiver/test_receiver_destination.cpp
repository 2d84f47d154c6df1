// HttpDestination over the receiver script under PHP's built-in server, as the test's user and
// as one who is not root: each picture one signed POST that the script stores whole under the
// final name; its refusals said in the program's words; times that keep rising when the clock
// steps back; the connection check; the archive's copies.
#include "app/archive.h"
#include "app/http_destination.h"
#include "app/outcome_texts.h"
#include "broadcast/connection_check.h"
#include "broadcast/password_source.h"
#include "tests/ftp/ftp_test_support.h"
#include "tests/receiver/php_receiver.h"
#include "tests/support/published_name_watch.h"
#include "tests/support/scoped_time_zone.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace
{
namespace fs = std::filesystem;
const char* const kScript = "qamo-receiver.php";

class ReceiverDestination : public ::testing::TestWithParam<bool>
{
  protected:
    void SetUp() override
    {
        if (const std::string why = PhpReceiver::cannotRunHere(); !why.empty())
            GTEST_SKIP() << why;
        receiver = std::make_unique<PhpReceiver>(GetParam());
        ASSERT_TRUE(receiver->installScript(kScript, receiver->configuration()));
    }
    void start() { ASSERT_TRUE(receiver->start()) << receiver->error(); }

    // The script installed again as `name`, with `values` over the fixture's configuration.
    void installVariant(const std::string& name, std::map<std::string, std::string> values)
    {
        values.merge(receiver->configuration());
        ASSERT_TRUE(receiver->installScript(name, values));
    }

    ServerLogin login(const std::string& file = std::string("/") + kScript + "/cam.jpg",
                      const std::string& secret = PhpReceiver::kSecret) const
    {
        return ServerLogin{"127.0.0.1", receiver->port(), "", secret, file, true};
    }
    DestinationOutcome open(HttpDestination& destination, const ServerLogin& with)
    {
        HttpOptions options;
        options.kind = HttpKind::Receiver;
        destination.session().SetOptions(options);
        return destination.open(with, progress);
    }
    std::string finalName() const { return receiver->target() + "/cam.jpg"; }
    // What the target folder holds, hidden files too.
    std::vector<std::string> inTarget() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(receiver->target()))
            names.push_back(fs::relative(entry.path(), receiver->target()).string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // `skewMs`: how far this side's clock is off.
    std::string check(const ServerLogin& with, bool& worked, long long skewMs = 0)
    {
        HttpSession session;
        if (skewMs != 0)
            session.SetWallClock([skewMs] {
                return std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count() +
                       skewMs;
            });
        HttpOptions options;
        options.kind = HttpKind::Receiver;
        session.SetOptions(options);
        std::FILE* out = std::tmpfile();
        worked = RunHttpConnectionCheck(session, with, out);
        std::rewind(out);
        std::string said;
        for (int c; (c = std::fgetc(out)) != EOF;)
            said += char(c);
        std::fclose(out);
        EXPECT_FALSE(session.IsOpen());
        return said;
    }

    std::unique_ptr<PhpReceiver> receiver;
    DestinationProgress progress;
};
} // namespace

// Pictures in a row land whole under the final name, the script's answer checked against the
// size sent; nothing else is left in the target folder. The secret never travels.
TEST_P(ReceiverDestination, EachPictureLandsWholeUnderTheFinalName)
{
    start();
    HttpDestination destination;
    const DestinationOutcome opened = open(destination, login());
    ASSERT_TRUE(opened.ok()) << OutcomeText(opened);
    EXPECT_TRUE(destination.protectsLogin());
    EXPECT_TRUE(inTarget().empty()) << "the login stores nothing";
    for (unsigned seed : {1u, 2u, 3u}) {
        const std::vector<BYTE> jpeg = MakeSampleJpeg(64 * seed, 48, seed);
        const DestinationOutcome sent = destination.publish(jpeg);
        ASSERT_TRUE(sent.ok()) << OutcomeText(sent);
        EXPECT_EQ(ReadFile(finalName()), AsString(jpeg));
    }
    EXPECT_EQ(inTarget(), std::vector<std::string>{"cam.jpg"});
}

// A reader who polls the final name all through many publishes never finds it missing and
// never finds a part of a picture.
TEST_P(ReceiverDestination, TheFinalNameNeverGoesMissingNorHoldsAPart)
{
    start();
    HttpDestination destination;
    ASSERT_TRUE(open(destination, login()).ok());
    ASSERT_TRUE(destination.publish(MakeSampleJpeg(32, 32, 1)).ok());
    PublishedNameWatch viewer(finalName());
    int sent = 0;
    for (int i = 0; i < 30; ++i)
        sent += destination.publish(MakeSampleJpeg(160, 120, i + 2)).ok();
    viewer.stop();
    EXPECT_EQ(sent, 30);
    EXPECT_EQ(viewer.missing(), 0) << "of " << viewer.looks() << " looks";
    EXPECT_EQ(viewer.partial(), 0) << "of " << viewer.looks() << " looks";
    EXPECT_TRUE(DecodesAsJpeg(ReadFile(finalName()), 160, 120));
}

// The script refuses a time not later than the last it took for a name: after the clock steps
// back, the next picture still goes up, its time one past the last one sent.
TEST_P(ReceiverDestination, TimesKeepRisingWhenTheClockStepsBack)
{
    start();
    HttpDestination destination;
    const long long start = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    long long now = start;
    destination.session().SetWallClock([&now] { return now; });
    ASSERT_TRUE(open(destination, login()).ok());
    for (long long step : {0LL, -60000LL, 0LL}) {
        now += step;
        const std::vector<BYTE> jpeg = MakeSampleJpeg(32, 32, unsigned(-step / 1000 + 1));
        const DestinationOutcome sent = destination.publish(jpeg);
        EXPECT_TRUE(sent.ok()) << "clock at " << now - start << " ms: " << OutcomeText(sent);
        EXPECT_EQ(ReadFile(finalName()), AsString(jpeg));
    }
}

// The script's refusals, each said in the program's words and judged by whether trying again
// can mend it; none leaves a picture behind.
TEST_P(ReceiverDestination, TheScriptsRefusalsAreSaidInPlainWords)
{
    installVariant("unconfigured.php", {{"secret_file", "''"}});
    installVariant("small.php", {{"max_bytes", "1000"}});
    // A server where PHP does not run hands the script out as it is.
    WriteFile(receiver->webRoot() + "/source.txt",
              ReadFile(std::string(QAMO_SOURCE_DIR) + "/packaging/receiver/qamo-receiver.php"));
    WriteFile(receiver->webRoot() + "/plain.php",
              "<?php header('Content-Type: text/plain'); readfile(__DIR__ . '/source.txt');");
    start();
    struct Case {
        const char* what;
        ServerLogin login;
        HttpProblem problem;
        const char* word; // the script's, for its refusals
        bool refused;
        const char* said;
    };
    const std::string big = std::string("/small.php/cam.jpg");
    const Case cases[] = {
        {"another secret", login("/qamo-receiver.php/cam.jpg", std::string(40, 'x')),
         HttpProblem::ReceiverRefused, "bad-signature", true,
         "The receiver script refused put cam.jpg (bad-signature): the signature does not "
         "match: the secret here differs from the script's."},
        {"no script there", login("/nothing.php/cam.jpg"), HttpProblem::ScriptNotFound, "", true,
         "The web server has no receiver script at that path (put cam.jpg):\n404"},
        {"not configured", login("/unconfigured.php/cam.jpg"), HttpProblem::ReceiverRefused,
         "not-configured", true, "(not-configured): it is not configured"},
        {"PHP not run", login("/plain.php/cam.jpg"), HttpProblem::NotTheReceiver, "", true,
         "sent the receiver script's own text back (put cam.jpg): PHP does not run there"},
        {"a name it takes not", login("/qamo-receiver.php/cam.png"), HttpProblem::FieldRejected,
         "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpDestination destination;
        const DestinationOutcome opened = open(destination, c.login);
        ASSERT_NE(opened.http(), nullptr);
        EXPECT_EQ(opened.http()->problem, c.problem) << OutcomeText(opened);
        if (c.problem == HttpProblem::ReceiverRefused)
            EXPECT_EQ(opened.http()->reply, c.word);
        EXPECT_EQ(opened.refused(), c.refused);
        EXPECT_NE(OutcomeText(opened).find(c.said), std::string::npos) << OutcomeText(opened);
        EXPECT_EQ(OutcomeText(opened).find(PhpReceiver::kSecret), std::string::npos);
        EXPECT_FALSE(destination.isOpen());
    }

    // Too large for the script: said at the picture; a clock the server does not share may
    // pass, a picture too large does not.
    HttpDestination destination;
    ASSERT_TRUE(open(destination, login(big)).ok());
    const DestinationOutcome sent = destination.publish(MakeSampleJpeg(320, 240, 7));
    ASSERT_NE(sent.http(), nullptr);
    EXPECT_EQ(sent.http()->reply, "too-large") << OutcomeText(sent);
    EXPECT_TRUE(sent.refused());
    EXPECT_TRUE(destination.isOpen());
    HttpOutcome stale;
    stale.problem = HttpProblem::ReceiverRefused;
    stale.reply = "stale-time";
    EXPECT_FALSE(DestinationOutcome(stale).refused());
    EXPECT_TRUE(inTarget().empty());
}

// One secret file for both ends: what the program takes from it, the script takes too, and
// what the program refuses the script does not use either.
TEST_P(ReceiverDestination, TheScriptReadsTheSecretFileAsTheProgramDoes)
{
    start();
    const std::string secret = PhpReceiver::kSecret;
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"the longest line", std::string(4096, 'k') + "\n"},
        {"the longest line, no line end", std::string(4096, 'k')},
        {"a line too long", std::string(4097, 'k') + "\n"},
        {"a line that ends in \\r\\n", secret + "\r\n"},
        {"more lines", secret + "\nthe second line\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(receiver->secretFile(), c.file);
        HeldPassword read;
        std::optional<HeldPassword> none;
        std::string error;
        const bool taken = ReadPassword(receiver->secretFile(), "", none, read, error);
        HttpDestination destination;
        const DestinationOutcome opened =
            open(destination, login(std::string("/") + kScript + "/cam.jpg",
                                    taken ? read.text() : std::string(40, 'k')));
        if (taken) {
            EXPECT_TRUE(opened.ok()) << OutcomeText(opened);
        } else {
            ASSERT_NE(opened.http(), nullptr) << OutcomeText(opened);
            EXPECT_EQ(opened.http()->reply, "not-configured") << OutcomeText(opened);
        }
    }
    EXPECT_TRUE(inTarget().empty());
}

// The check puts a picture of its own beside the final name, another over it, and deletes it;
// the final name is left alone. A wrong secret, a missing script, PHP that does not run and a
// clock ten minutes off are each named as the likely cause.
TEST_P(ReceiverDestination, TheConnectionCheckNamesTheLikelyCause)
{
    WriteFile(receiver->webRoot() + "/source.txt",
              ReadFile(std::string(QAMO_SOURCE_DIR) + "/packaging/receiver/qamo-receiver.php"));
    WriteFile(receiver->webRoot() + "/plain.php",
              "<?php readfile(__DIR__ . '/source.txt');");
    start();
    WriteFile(finalName(), "the picture");
    bool worked = false;
    std::string said = check(login(), worked);
    EXPECT_TRUE(worked) << said;
    EXPECT_NE(said.find("store a test picture as qamo-check-"), std::string::npos) << said;
    EXPECT_NE(said.find("store another over it"), std::string::npos) << said;
    EXPECT_NE(said.find("Everything worked.\n"), std::string::npos) << said;
    EXPECT_EQ(ReadFile(finalName()), "the picture");
    EXPECT_EQ(inTarget(), std::vector<std::string>{"cam.jpg"});

    const struct {
        ServerLogin login;
        long long skewMs;
        const char* cause;
    } failures[] = {
        {login("/qamo-receiver.php/cam.jpg", std::string(32, 'y')), 0,
         "Likely cause: the secret differs from the script's"},
        {login("/cam/qamo-receiver.php/cam.jpg"), 0,
         "Likely cause: the web server has no script at /cam/qamo-receiver.php"},
        {login("/plain.php/cam.jpg"), 0, "Likely cause: PHP does not run for that folder"},
        {login(), -10 * 60 * 1000, "Likely cause: the clocks of this machine and the web server"},
    };
    for (const auto& failure : failures) {
        said = check(failure.login, worked, failure.skewMs);
        EXPECT_FALSE(worked) << said;
        EXPECT_NE(said.find(failure.cause), std::string::npos) << said;
        EXPECT_EQ(said.find("store a test picture"), std::string::npos) << said;
    }
    EXPECT_EQ(inTarget(), std::vector<std::string>{"cam.jpg"});
}

// The archive's copies go up under their dated names, the folders made by the script; the
// check's copy is removed again. The receiver lists nothing, so it prunes nothing.
TEST_P(ReceiverDestination, ArchiveCopiesLandUnderTheirDatedNames)
{
    ScopedTimeZone utc("UTC");
    start();
    HttpDestination destination;
    ASSERT_TRUE(open(destination, login()).ok());
    std::string why;
    const auto rules = ArchiveRulesFrom("archive/%Y/%m/%d/cam-%H%M%S.jpg", "1", "", why);
    ASSERT_TRUE(rules) << why;
    Archive archive;
    archive.setRules(*rules);
    const std::vector<BYTE> jpeg = MakeSampleJpeg(32, 32, 3);
    const std::time_t christmas = 1798200000; // 2026-12-25 12:00:00 UTC
    for (std::time_t when : {christmas, christmas + 86400}) {
        const ArchiveNews news = archive.afterLivePicture(destination, jpeg, when,
                                                          std::chrono::milliseconds(1),
                                                          std::chrono::hours(1));
        ASSERT_TRUE(news.copy.outcome.ok()) << OutcomeText(news.copy.outcome);
    }
    EXPECT_EQ(ReadFile(receiver->target() + "/archive/2026/12/25/cam-120000.jpg"), AsString(jpeg));
    EXPECT_EQ(ReadFile(receiver->target() + "/archive/2026/12/26/cam-120000.jpg"), AsString(jpeg));
    DestinationOutcome removed;
    const ArchiveCopy copy = archive.checkCopy(destination, jpeg, christmas + 7, removed);
    EXPECT_TRUE(copy.outcome.ok()) << OutcomeText(copy.outcome);
    EXPECT_TRUE(removed.ok()) << OutcomeText(removed);
    EXPECT_FALSE(FileExists(receiver->target() + "/archive/2026/12/25/cam-120007.jpg"));
    std::vector<std::string> names;
    EXPECT_FALSE(destination.listFolder("archive", names).ok());
}

INSTANTIATE_TEST_SUITE_P(Users, ReceiverDestination, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "NotRoot" : "AsRunning"; });
