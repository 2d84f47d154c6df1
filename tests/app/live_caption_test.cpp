// Live captions: time codes expanded at the frame's time, a caption file read again when it
// changes, and the strip that goes up with the frame.
#include "app/app_core.h"
#include "app/live_caption.h"
#include "capture/capture_palette.h"
#include "image/frame_encoder.h"
#include "image/time_codes.h"
#include "tests/image/jpeg_test_support.h"
#include "tests/image/rgb_image_qt.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/temp_dir.h"

#include <clocale>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The image buffer as both programs hold it.
AppCore core;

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
    core.m_nImageType = ImageType::Rgb24;
    core.m_CapStatus.uiImageWidth = 160;
    core.m_CapStatus.uiImageHeight = 32;
    core.m_nWindowHeight = 40;
    EXPECT_TRUE(core.AllocImageBuffer());
    CaptionLook look;
    look.font = CaptionFont("DejaVu Sans", 10);
    look.fieldSize = QSize(160, 35);
    caption.setLook(look);
    EXPECT_TRUE(caption.paintStrip(core));
    FrameToEncode frame;
    frame.picture = core.m_pImageBuffer;
    frame.width = 160;
    frame.height = 32;
    frame.stripHeight = 40;
    frame.stripOn = true;
    frame.rowsAvailable = core.m_nImageBufferRows;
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
    std::free(core.m_pImageBuffer);
    core.m_pImageBuffer = nullptr;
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

// The one painting of every strip: the text window's, the live caption's, the offline picture's.
// Into either image type it stores the rows RenderCaption draws, red, green, blue or the nearest
// palette entries; a field without a size of its own follows the frame.
TEST_F(TimeCodes, EveryStripIsThePaintedFieldInEitherImageType)
{
    constexpr unsigned W = 96, H = 20;
    constexpr int S = 30;
    const auto palette = std::make_shared<CapturePalette>(std::vector<PALETTEENTRY>{
        {200, 30, 30, 0}, {0, 0, 0, 0}, {255, 255, 255, 0}, {128, 128, 128, 0}});
    const HPALETTE hPal = RegisterCapturePalette(palette);
    struct Case {
        const char* what;
        ImageType type;
        QSize field;
        QSize painted;
    };
    const Case cases[] = {
        {"24-bit, the field's own size", ImageType::Rgb24, QSize(60, 18), QSize(60, 18)},
        {"24-bit, the field under the frame", ImageType::Rgb24, QSize(),
         QSize(int(W), S - LiveCaption::kStripInsetRows)},
        {"palette, the field's own size", ImageType::PaletteIndex8, QSize(60, 18), QSize(60, 18)},
        {"palette, the field under the frame", ImageType::PaletteIndex8, QSize(),
         QSize(int(W), S - LiveCaption::kStripInsetRows)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        core.m_nImageType = c.type;
        core.m_CapStatus.uiImageWidth = W;
        core.m_CapStatus.uiImageHeight = H;
        core.m_CapStatus.hPalCurrent = hPal;
        core.m_nWindowHeight = S;
        ASSERT_TRUE(core.AllocImageBuffer());
        const unsigned bpp = c.type == ImageType::Rgb24 ? 3 : 1;
        // What the strip rows must hold for `text`, pixel by pixel.
        auto expectStrip = [&](const QString& text) {
            CaptionLook look;
            look.font = CaptionFont("DejaVu Sans", 9);
            look.fieldSize = c.painted;
            const QImage expected = AsQImage(RenderCaption(text, look, int(W), S));
            const BYTE* strip = core.m_pImageBuffer + size_t(W) * H * bpp;
            int differing = 0;
            for (int y = 0; y < S; ++y)
                for (int x = 0; x < int(W); ++x) {
                    const QRgb e = expected.pixel(x, y);
                    const BYTE* p = strip + (size_t(y) * W + size_t(x)) * bpp;
                    differing += bpp == 3
                                     ? (p[0] != qRed(e) || p[1] != qGreen(e) || p[2] != qBlue(e))
                                     : *p != palette->nearestIndex(BYTE(qRed(e)), BYTE(qGreen(e)),
                                                                   BYTE(qBlue(e)));
                }
            EXPECT_EQ(differing, 0) << text.toStdString();
            for (size_t i = 0; i < size_t(W) * H * bpp; ++i)
                ASSERT_EQ(core.m_pImageBuffer[i], 0) << "picture rows untouched, byte " << i;
        };
        CaptionLook look;
        look.font = CaptionFont("DejaVu Sans", 9);
        look.fieldSize = c.field;
        LiveCaption caption;
        caption.setClock([] { return fixedTime(); });
        caption.setText("Roof %H:%M:%S");
        caption.setLook(look);
        ASSERT_TRUE(caption.paintStrip(core));
        expectStrip("Roof 14:03:22");
        ASSERT_TRUE(LiveCaption::paintText(core, "100%% sure, %H", look));
        expectStrip("100%% sure, %H"); // as it stands: no codes expanded
    }
    core.m_nImageType = ImageType(2);
    ASSERT_TRUE(core.AllocImageBuffer());
    LiveCaption caption;
    caption.setText("no pixels");
    EXPECT_FALSE(caption.paintStrip(core)) << "a type that keeps no buffer";
    core.m_CapStatus.hPalCurrent = nullptr;
    ReleaseCapturePalette(hPal);
}

} // namespace

// A font that is not installed is said once, with the one fontconfig paints instead, and the
// strip is still painted; an installed one is not mentioned.
TEST(LiveCaptionFont, AFontThatIsNotInstalledIsSaidOnceAndTheStripStillPainted)
{
    core.m_nImageType = ImageType::Rgb24;
    core.m_CapStatus.uiImageWidth = 96;
    core.m_CapStatus.uiImageHeight = 20;
    core.m_nWindowHeight = 30;
    ASSERT_TRUE(core.AllocImageBuffer());
    std::vector<std::string> warnings;
    LiveCaption caption;
    caption.setWarn([&](const std::string& w) { warnings.push_back(w); });
    caption.setText("Roof");
    CaptionLook look;
    look.font = CaptionFont("DejaVu Sans", 9);
    caption.setLook(look);
    EXPECT_TRUE(caption.paintStrip(core));
    EXPECT_TRUE(warnings.empty()) << warnings.front();

    look.font = CaptionFont("No Such Font Family Anywhere", 9);
    caption.setLook(look);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_TRUE(caption.paintStrip(core));
    caption.setLook(look); // the same look again, for the next frame
    EXPECT_TRUE(caption.paintStrip(core));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("the font 'No Such Font Family Anywhere' is not installed; the "
                                "caption is painted in '",
                                0),
              0u)
        << warnings[0];
    const BYTE* strip = core.m_pImageBuffer + 96 * 20 * 3;
    EXPECT_GT(std::count_if(strip, strip + 96 * 30 * 3, [](BYTE b) { return b < 64; }), 20)
        << "the text shows in the font painted instead";
    std::free(core.m_pImageBuffer);
    core.m_pImageBuffer = nullptr;
}
