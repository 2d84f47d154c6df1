// The day's film over FTP on vsftpd: a small day of copies kept on this machine, made into a
// film once its time has come while the live picture keeps going up, published under its dated
// and its latest name, fetched back and decoded; a film that fails is said once and made again
// at the next start.
#include "app/ftp_destination.h"
#include "app/outcome_texts.h"
#include "app/timelapse.h"
#include "tests/capture/film_decoding.h"
#include "tests/support/ftp_servers.h"
#include "tests/support/scoped_time_zone.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace
{
using namespace std::chrono_literals;
constexpr const char* kPattern = "archive/%Y/%m/%d/cam-%H%M%S.jpg";

class FtpTimelapse : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (const std::string why = VsftpdServer::cannotRunHere(); !why.empty())
            GTEST_SKIP() << why;
        server.addConfig("pasv_enable=YES\n");
        ASSERT_TRUE(server.start()) << server.error();
        ASSERT_TRUE(open(destination));
    }

    bool open(FtpDestination& d)
    {
        FtpOptions options;
        options.passive = true;
        d.control().SetOptions(options);
        DestinationProgress progress;
        const DestinationOutcome opened =
            d.open(ServerLogin{"127.0.0.1", server.port(), server.user(), server.password(),
                               "cam.jpg", true},
                   progress);
        EXPECT_TRUE(opened.ok()) << OutcomeText(opened);
        return opened.ok();
    }

    TimelapseRules rules() const
    {
        std::string why;
        const auto taken = TimelapseRulesFrom(kPattern, "films/%Y-%m-%d.webm", "films/latest.webm",
                                              "23:55", "5", store.path() + "/copies", "", why);
        EXPECT_TRUE(taken) << why;
        return taken.value_or(TimelapseRules{});
    }

    // The copies of a day as the archive hands them over: 14 of 24 December. One of the 23rd
    // is kept already, its film made by an earlier run.
    void keepADay(Timelapse& timelapse)
    {
        const TimelapseRules taken = rules();
        const std::time_t before = LocalTime(2026, 12, 23, 18, 0);
        LocalStore earlier;
        std::string why;
        ASSERT_TRUE(earlier.open(taken.store, kPattern, taken.cap, why)) << why;
        ASSERT_TRUE(earlier.keep(ArchiveNameAt(kPattern, before), PictureJpeg(64, 48, 1), why));
        ASSERT_TRUE(earlier.recordFilmDay(20261223, why)) << why;
        earlier.close();

        timelapse.setRules(taken, kPattern);
        for (int i = 0; i < 14; ++i) {
            const std::time_t when = LocalTime(2026, 12, 24, 8, 0) + i * 1800;
            ArchiveNews news;
            news.copy.tried = true;
            news.copy.taken = when;
            news.copy.name = ArchiveNameAt(kPattern, when);
            timelapse.afterLivePicture(destination, PictureJpeg(64, 48, BYTE(i * 15)), when, 1000,
                                       1ms, std::nullopt, news);
            ASSERT_TRUE(news.storeError.empty()) << news.storeError;
            ASSERT_FALSE(news.film.ended) << "no film before its time";
            ASSERT_FALSE(timelapse.making());
        }
    }

    // Live pictures at `now` until the film has ended (bounded: the film is); how many went up
    // while it was made.
    int liveUntilTheFilm(Timelapse& timelapse, std::time_t now, FilmNews& film)
    {
        const std::vector<BYTE> live = PictureJpeg(64, 48, 99);
        int whileMaking = 0;
        for (const auto end = std::chrono::steady_clock::now() + 2min;
             std::chrono::steady_clock::now() < end;) {
            const DestinationOutcome sent = destination.publish(live);
            EXPECT_TRUE(sent.ok()) << OutcomeText(sent);
            if (timelapse.making())
                ++whileMaking;
            ArchiveNews news;
            timelapse.afterLivePicture(destination, live, now, live.size(), 1ms, std::nullopt,
                                       news);
            if (news.film.ended) {
                film = news.film;
                break;
            }
        }
        return whileMaking;
    }

    VsftpdServer server;
    FtpDestination destination{{}};
    TempDir store;
};
} // namespace

TEST_F(FtpTimelapse, TheDaysFilmGoesUpUnderBothNamesWhileTheLivePictureKeepsGoing)
{
    ScopedTimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    Timelapse timelapse;
    keepADay(timelapse);
    FilmNews film;
    const int whileMaking = liveUntilTheFilm(timelapse, LocalTime(2026, 12, 24, 23, 56), film);
    ASSERT_TRUE(film.ended);
    ASSERT_FALSE(film.failed()) << FilmFailureText(film);
    EXPECT_GE(whileMaking, 1) << "the live picture went on while the film was made";
    EXPECT_EQ(film.name, "films/2026-12-24.webm");
    EXPECT_EQ(film.frames, 14);

    const std::string dated = server.rootDir() + "/films/2026-12-24.webm";
    const Decoded decoded = DecodeFilm(dated);
    EXPECT_EQ(decoded.frames, 14) << "the day's copies only";
    EXPECT_EQ(decoded.width, 64);
    EXPECT_EQ(decoded.height, 48);
    EXPECT_EQ(ReadFile(server.rootDir() + "/films/latest.webm"), ReadFile(dated));
    EXPECT_FALSE(std::filesystem::exists(server.rootDir() + "/films/2026-12-24.webm.tmp"));

    // Not again that day, nor at a start later that night.
    ArchiveNews news;
    timelapse.afterLivePicture(destination, PictureJpeg(64, 48, 1), LocalTime(2026, 12, 24, 23, 58),
                               1000, 1ms, std::nullopt, news);
    EXPECT_FALSE(timelapse.making());
    Timelapse restarted;
    restarted.setRules(rules(), kPattern);
    restarted.afterLivePicture(destination, PictureJpeg(64, 48, 1), LocalTime(2026, 12, 25, 0, 30),
                               1000, 1ms, std::nullopt, news);
    EXPECT_FALSE(restarted.making());
}

TEST_F(FtpTimelapse, AFilmThatFailsIsSaidOnceAndMadeAgainAtTheNextStart)
{
    ScopedTimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    // A file of the user's where the films' folder would be: nothing can go up there.
    WriteFile(server.rootDir() + "/films", "in the way");
    {
        Timelapse timelapse;
        keepADay(timelapse);
        FilmNews film;
        liveUntilTheFilm(timelapse, LocalTime(2026, 12, 24, 23, 56), film);
        ASSERT_TRUE(film.ended);
        EXPECT_TRUE(film.failed());
        const std::string said = FilmFailureText(film);
        EXPECT_NE(said.find("films/2026-12-24.webm"), std::string::npos) << said;
        EXPECT_NE(said.find("tried again"), std::string::npos) << said;
        // Said once: the rest of the day makes no film and says nothing.
        for (int i = 0; i < 3; ++i) {
            ArchiveNews news;
            timelapse.afterLivePicture(destination, PictureJpeg(64, 48, 1),
                                       LocalTime(2026, 12, 24, 23, 57 + i), 1000, 1ms, std::nullopt,
                                       news);
            EXPECT_FALSE(news.film.ended);
            EXPECT_FALSE(timelapse.making());
        }
    }
    std::filesystem::remove(server.rootDir() + "/films");
    Timelapse restarted;
    restarted.setRules(rules(), kPattern);
    FilmNews film;
    liveUntilTheFilm(restarted, LocalTime(2026, 12, 25, 7, 0), film);
    ASSERT_TRUE(film.ended);
    EXPECT_FALSE(film.failed()) << FilmFailureText(film);
    EXPECT_EQ(DecodeFilm(server.rootDir() + "/films/2026-12-24.webm").frames, 14);
}
