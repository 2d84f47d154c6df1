// The facts of a running transfer as the status pane and the status file say them.
#include "app/upload_tally.h"
#include "app/archive.h"
#include "tests/support/scoped_time_zone.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace
{

using Wall = UploadTally::WallClock;

// 22 December 2026 at hh:mm:ss, UTC.
Wall::time_point at(int hour, int minute, int second, int day = 22)
{
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return Wall::from_time_t(::timegm(&t));
}

class Tally : public ::testing::Test
{
  private:
    ScopedTimeZone utc_{"UTC"};
};

QJsonObject parsed(const std::string& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return doc.object();
}

} // namespace

TEST_F(Tally, ThePaneSaysWhenTheLastPictureWentUpAndHowMany)
{
    UploadTally tally;
    EXPECT_EQ(tally.paneText(at(14, 0, 0)), "No upload yet \u00b7 0 sent \u00b7 0 failed");
    tally.frameFailed(at(14, 0, 0), "Socket Error: The attempt to connect was rejected.");
    EXPECT_EQ(tally.paneText(at(14, 0, 1)), "No upload yet \u00b7 0 sent \u00b7 1 failed");

    tally.frameSent(at(14, 3, 12));
    tally.frameSent(at(14, 3, 17));
    tally.frameFailed(at(14, 3, 20), "Upload failed");
    tally.frameSent(at(14, 3, 22));
    EXPECT_EQ(tally.paneText(at(14, 3, 23)),
              "Last upload 14:03:22 \u00b7 3 sent \u00b7 2 failed \u00b7 0.2/s");
    // Seen the next day, the picture is a day old: the date says so.
    EXPECT_EQ(tally.paneText(at(9, 0, 0, 23)),
              "Last upload 2026-12-22 14:03:22 \u00b7 3 sent \u00b7 2 failed \u00b7 0.2/s");

    struct Case {
        double rate;
        const char* shown;
    };
    for (const Case& c : {Case{0, "0.0"}, Case{0.2, "0.2"}, Case{1.0 / 300, "0.0033"},
                          Case{15.04, "15"}, Case{2.46, "2.5"}})
        EXPECT_EQ(FormatRate(c.rate), c.shown) << c.rate;
}

// With an archive the pane and the status say the last copy and the last pruning pass; a
// failed one says so, and the status file carries its reason.
TEST_F(Tally, TheArchivesLastCopyAndPruningPassAreSaidToo)
{
    UploadTally tally;
    tally.frameSent(at(14, 3, 22));
    const std::string before = tally.json(at(14, 3, 23));
    EXPECT_FALSE(parsed(before).contains("lastArchiveCopy")) << "no archive, no word of it";
    tally.archiveCopied(at(14, 3, 22), "archive/2026/12/14/cam-140322.jpg", "");
    tally.archivePruned(at(14, 3, 22), 12, "");
    EXPECT_EQ(tally.paneText(at(14, 3, 23)),
              "Last upload 14:03:22 \u00b7 1 sent \u00b7 0 failed \u00b7 0.0/s \u00b7 archived "
              "14:03:22 \u00b7 pruned 14:03:22, 12 removed");
    tally.archiveCopied(at(14, 4, 0), "archive/2026/12/14/cam-140400.jpg", "The server refused\n");
    EXPECT_NE(tally.paneText(at(14, 4, 1)).find("archive failed 14:04:00"), std::string::npos);
    const QJsonObject status = parsed(tally.json(at(14, 4, 1)));
    EXPECT_EQ(status["lastArchiveCopy"].toObject()["name"].toString(),
              "archive/2026/12/14/cam-140400.jpg");
    EXPECT_EQ(status["lastArchiveCopy"].toObject()["error"].toString(), "The server refused\n");
    EXPECT_EQ(status["lastPrune"].toObject()["removed"].toInt(), 12);
    EXPECT_TRUE(status["lastPrune"].toObject()["error"].isNull());
}

// The day's film, as both programs tally it from a frame's archive news: the pane says when the
// last went up or failed, the status its name, its pictures and why it failed.
TEST_F(Tally, TheLastFilmIsSaidToo)
{
    UploadTally tally;
    tally.frameSent(at(23, 56, 0));
    EXPECT_FALSE(parsed(tally.json(at(23, 56, 1))).contains("lastFilm")) << "no film, no word";
    ArchiveNews news;
    news.film.ended = true;
    news.film.at = UploadTally::WallClock::to_time_t(at(23, 56, 0));
    news.film.name = "films/2026-12-14.webm";
    news.film.frames = 144;
    TallyArchive(tally, news);
    EXPECT_NE(tally.paneText(at(23, 56, 1)).find("\u00b7 film 2026-12-22 23:56"), std::string::npos)
        << tally.paneText(at(23, 56, 1));
    QJsonObject film = parsed(tally.json(at(23, 56, 1)))["lastFilm"].toObject();
    EXPECT_EQ(film["name"].toString(), "films/2026-12-14.webm");
    EXPECT_EQ(film["frames"].toInt(), 144);
    EXPECT_TRUE(film["error"].isNull());

    news.film.error = "the film was not done within 3600 seconds";
    TallyArchive(tally, news);
    EXPECT_NE(tally.paneText(at(23, 56, 1)).find("film failed"), std::string::npos);
    film = parsed(tally.json(at(23, 56, 1)))["lastFilm"].toObject();
    EXPECT_NE(film["error"].toString().indexOf("not done within 3600 seconds"), -1);
}

// The counts and the rate are the running transfer's: the time between transfers is no time
// pictures could have gone up in.
TEST_F(Tally, TheCountsAndTheRateAreThoseOfTheRunningTransfer)
{
    using std::chrono::milliseconds;
    UploadTally tally;
    tally.beginTransfer();
    for (int second = 0; second <= 10; second += 2)
        tally.frameSent(at(14, 0, second));
    tally.frameFailed(at(14, 0, 11), "Upload failed");
    EXPECT_EQ(tally.paneText(at(14, 0, 12)),
              "Last upload 14:00:10 \u00b7 6 sent \u00b7 1 failed \u00b7 0.5/s");

    // An hour later, a picture every half second.
    tally.beginTransfer();
    EXPECT_EQ(tally.paneText(at(15, 0, 0)),
              "Last upload 14:00:10 \u00b7 0 sent \u00b7 0 failed \u00b7 0.0/s");
    for (int i = 0; i < 5; ++i)
        tally.frameSent(at(15, 0, 0) + milliseconds(500 * i));
    EXPECT_EQ(tally.paneText(at(15, 0, 3)),
              "Last upload 15:00:02 \u00b7 5 sent \u00b7 0 failed \u00b7 2.0/s");
    EXPECT_DOUBLE_EQ(tally.meanRate(), 2.0);
}

TEST_F(Tally, TheStatusIsOneJsonObjectWithTheLastError)
{
    UploadTally tally;
    QJsonObject before = parsed(tally.json(at(14, 0, 0)));
    EXPECT_TRUE(before["lastUpload"].isNull());
    EXPECT_TRUE(before["lastError"].isNull());
    EXPECT_EQ(before["sent"].toInt(), 0);
    EXPECT_EQ(before["written"].toString(), "2026-12-22T14:00:00+00:00");

    tally.frameSent(at(14, 3, 12));
    tally.frameSent(at(14, 3, 22));
    // A server's reply may hold anything: quotes, backslashes, control characters, a terminal's
    // CSI as a byte and as a character, a right-to-left override, bytes that are no UTF-8.
    const std::string reply = "550 \"cam.tmp\": Permission denied\\\r\n\tsee\x01 log, Tür "
                              "\x9b[2J \xc2\x9b \xe2\x80\xaegpj.exe \xff";
    tally.frameFailed(at(14, 3, 30), reply);
    const std::string json = tally.json(at(14, 3, 31));
    EXPECT_EQ(json.find('\n'), json.size() - 1) << "one line";
    QJsonObject status = parsed(json);
    EXPECT_EQ(status["lastUpload"].toString(), "2026-12-22T14:03:22+00:00");
    EXPECT_EQ(status["lastUploadUnix"].toInteger(), Wall::to_time_t(at(14, 3, 22)));
    EXPECT_EQ(status["sent"].toInt(), 2);
    EXPECT_EQ(status["failed"].toInt(), 1);
    EXPECT_DOUBLE_EQ(status["rate"].toDouble(), 0.1);
    // Its lines as they may be shown, the line break kept.
    EXPECT_EQ(status["lastError"].toString().toStdString(),
              "550 \"cam.tmp\": Permission denied\\?\n?see? log, Tür ?[2J ? ?gpj.exe ?");
    EXPECT_EQ(status["lastErrorAt"].toString(), "2026-12-22T14:03:30+00:00");
}
