// Live captions: time codes expanded at the frame's time, a caption file read again when it
// changes, and the strip that goes up with the frame.
#include "app/live_caption.h"
#include "app/qamo_app.h"
#include "image/frame_encoder.h"
#include "image/time_codes.h"
#include "tests/image/jpeg_test_support.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/temp_dir.h"

#include <clocale>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Tuesday 22 December 2026, 14:03:22 UTC.
std::time_t fixedTime()
{
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 22;
    t.tm_hour = 14;
    t.tm_min = 3;
    t.tm_sec = 22;
    return ::timegm(&t);
}

// Local time is UTC and names are the C locale's while a test runs.
class InUtc : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        savedLocale_ = std::setlocale(LC_TIME, nullptr);
        std::setlocale(LC_TIME, "C");
    }
    void TearDown() override { std::setlocale(LC_TIME, savedLocale_.c_str()); }

  private:
    ScopedTimeZone utc_{"UTC"};
    std::string savedLocale_;
};

using TimeCodes = InUtc;

TEST_F(TimeCodes, ExpandAsStrftimeAndLeaveEverythingElseAsTyped)
{
    struct Case {
        const char* typed;
        const char* shown;
        bool live;
    };
    const Case cases[] = {
        {"Roof, north  %Y-%m-%d %H:%M:%S", "Roof, north  2026-12-22 14:03:22", true},
        {"%a %d %b %Z", "Tue 22 Dec UTC", true},
        {"50% off, %q and %", "50% off, %q and %", false},
        {"100%% sure", "100% sure", false},
        {"%%Y is no year", "%Y is no year", false},
        {"%%%H", "%14", true},
        {"Tür %H\nline two", "Tür 14\nline two", true},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(ExpandTimeCodes(QString::fromUtf8(c.typed), fixedTime()),
                  QString::fromUtf8(c.shown));
        EXPECT_EQ(HasTimeCodes(QString::fromUtf8(c.typed)), c.live);
    }
}

// The picture that goes up for a 160 x 32 frame with a 40-row strip holding `caption`.
DecodedJpeg uploadedPicture(LiveCaption& caption)
{
    theApp.m_hCapWnd = nullptr;
    theApp.m_nImageType = 0;
    theApp.m_CapStatus.uiImageWidth = 160;
    theApp.m_CapStatus.uiImageHeight = 32;
    theApp.m_nWindowHeight = 40;
    EXPECT_TRUE(theApp.AllocImageBuffer());
    CaptionLook look;
    look.font = QFont("DejaVu Sans", 10);
    look.fieldSize = QSize(160, 35);
    EXPECT_TRUE(caption.paintStrip(theApp, look));
    FrameToEncode frame;
    frame.picture = theApp.m_pImageBuffer;
    frame.width = 160;
    frame.height = 32;
    frame.stripHeight = 40;
    frame.stripOn = true;
    frame.rowsAvailable = theApp.m_nImageBufferRows;
    std::vector<BYTE> jpeg;
    EncodeOutcome outcome;
    EXPECT_TRUE(EncodeFrameToMemory(frame, jpeg, outcome));
    return DecodeJpeg(jpeg);
}

TEST_F(TimeCodes, TheUploadedStripShowsTheTimeOfTheFrame)
{
    TempDir dir;
    ScopedCurrentDir cwd(dir.path());
    std::time_t now = fixedTime();
    LiveCaption live;
    live.setClock([&] { return now; });
    live.setText("%H:%M:%S");
    ASSERT_TRUE(live.isLive());
    const DecodedJpeg first = uploadedPicture(live);
    ASSERT_EQ(first.error, "");
    ASSERT_EQ(first.height, 32u + 40u - 8u);

    LiveCaption typed; // what a caption without codes saying that time shows
    typed.setText("14:03:22");
    EXPECT_FALSE(typed.isLive());
    EXPECT_EQ(uploadedPicture(typed).rgb, first.rgb);
    LiveCaption literal;
    literal.setText("%%H:%%M:%%S"); // the codes as typed
    EXPECT_NE(uploadedPicture(literal).rgb, first.rgb);

    now += 1; // the next frame, a second later
    EXPECT_NE(uploadedPicture(live).rgb, first.rgb);
    typed.setText("14:03:23");
    EXPECT_EQ(uploadedPicture(live).rgb, uploadedPicture(typed).rgb);
    std::free(theApp.m_pImageBuffer);
    theApp.m_pImageBuffer = nullptr;
}

TEST_F(TimeCodes, ACaptionFileIsReadAgainWhenItChangesAndAMissingOneKeepsTheLastText)
{
    TempDir dir;
    const std::string path = dir.file("weather.txt");
    std::vector<std::string> warnings;
    LiveCaption caption;
    caption.setClock(fixedTime);
    caption.setWarn([&](const std::string& w) { warnings.push_back(w); });

    caption.setFile(path); // not there yet
    EXPECT_TRUE(caption.isLive());
    EXPECT_EQ(caption.textNow(), "");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(path), std::string::npos) << warnings[0];

    WriteFile(path, "21.5 C at %H:%M\n");
    EXPECT_EQ(caption.textNow(), "21.5 C at 14:03");
    // The same size, written in place: its time tells.
    struct timespec times[2] = {{0, UTIME_OMIT}, {fixedTime() + 60, 0}};
    WriteFile(path, "22.0 C at %H:%M\n");
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(caption.textNow(), "22.0 C at 14:03");
    // Replaced by a rename, as careful writers do.
    WriteFile(dir.file("next"), "Wind 3 m/s\r\n");
    ASSERT_EQ(::rename(dir.file("next").c_str(), path.c_str()), 0);
    EXPECT_EQ(caption.textNow(), "Wind 3 m/s");

    ASSERT_EQ(::unlink(path.c_str()), 0);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(caption.textNow(), "Wind 3 m/s");
    ASSERT_EQ(warnings.size(), 2u) << "said once, not for every frame";
    EXPECT_NE(warnings[1].find("the last caption stays"), std::string::npos) << warnings[1];

    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); // would hold the frame up if it were opened
    EXPECT_EQ(caption.textNow(), "Wind 3 m/s");
    ASSERT_EQ(::unlink(path.c_str()), 0);
    WriteFile(path, "back");
    EXPECT_EQ(caption.textNow(), "back");
    ASSERT_EQ(::unlink(path.c_str()), 0);
    caption.textNow();
    EXPECT_EQ(warnings.size(), 3u) << "a new outage is said again";
}

} // namespace
