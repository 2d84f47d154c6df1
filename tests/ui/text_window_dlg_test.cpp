// The text window: Update paints the caption field, as it shows, into the strip rows of the
// image buffer; the button says whether the strip shows the current text.
#include "ui/qamo_app.h"
#include "capture/capture_palette.h"
#include "image/caption_render.h"
#include "tests/image/rgb_image_qt.h"
#include "image/time_codes.h"
#include "tests/support/recorders.h"
#include "ui/caption_field.h"
#include "ui/text_window_dlg.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace
{

constexpr unsigned W = 320, H = 240;
// Strip rows below the picture. One row is 320 * 3 = 960 bytes without padding, so the strip takes
// 77 * 960 = 73,920 bytes, and 230,400 + 73,920 gives the 304,320 of kBufferBytes.
constexpr int S = 77;
constexpr size_t kStripStart = size_t(W) * H * 3;        // byte 230,400
constexpr size_t kBufferBytes = size_t(W) * (H + S) * 3; // 304,320

// Counts letter pixels; a mid grey of 128 does not pass as dark.
bool dark(QRgb c)
{
    return qGray(c) < 100;
}

// Drives a real dialog against the global theApp. Because theApp outlives each test, SetUp fills
// in the sizes and image type that Update reads, and TearDown frees the buffer that Update
// allocated.
class TextWindow : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        theApp.m_hCapWnd = nullptr; // Update then allocates for the sizes below
        // Clears the whole status, including the hPalCurrent that a palette test leaves set after
        // TearDown has released that palette.
        theApp.m_CapStatus = CAPSTATUS{};
        theApp.m_CapStatus.uiImageWidth = W;
        theApp.m_CapStatus.uiImageHeight = H;
        theApp.m_nWindowHeight = S;
        theApp.m_nImageType = ImageType::Rgb24;
        view.resize(600, 400);
        dlg = new CTextWindowDlg(&view);
        // Placed as the main frame places it under a 320 x 240 picture.
        dlg->setGeometry(0, int(H), int(W) + 100, S);
        // The field is kStripInsetRows shorter than the strip, so the lowest strip rows lie below
        // it; the tests expect those rows to be white.
        dlg->captionField()->setGeometry(0, 0, int(W), S - LiveCaption::kStripInsetRows);
        dlg->updateButton()->move(int(W) + 15, 9);
        dlg->clearButton()->move(int(W) + 15, 40);
        dlg->captionField()->setFont(QFont("DejaVu Sans", 12));
        view.show();
        dlg->show();
    }

    void TearDown() override
    {
        // Pointer and row count are reset together, so the next test starts without a buffer and
        // its first Update has to allocate one. Freeing null is harmless, as in tests that never
        // update.
        std::free(theApp.m_pImageBuffer);
        theApp.m_pImageBuffer = nullptr;
        theApp.m_nImageBufferRows = 0;
        if (hPal)
            ReleaseCapturePalette(hPal);
    }

    // Sends a key press and release for each character, so the text passes through the field's own
    // key handling, including its refusal of text that does not fit.
    void type(const QString& text) { QTest::keyClicks(dlg->captionField(), text); }

    QString buttonText() const { return dlg->updateButton()->text(); }

    // Returns a copy, so a test can keep one state of the strip and compare it after a later
    // Update. It needs a 24-bit buffer with all H + S rows: an 8-bit one has only 101,440 bytes,
    // while the copy starts at byte 230,400.
    QImage stripInBuffer() const
    {
        QImage strip(int(W), S, QImage::Format_RGB888);
        for (int y = 0; y < S; ++y)
            std::copy_n(theApp.m_pImageBuffer + kStripStart + size_t(y) * W * 3, W * 3,
                        strip.scanLine(y));
        return strip;
    }

    QWidget view;
    // A child of view, which deletes it; TearDown must not.
    CTextWindowDlg* dlg = nullptr;
    // An 8-bit image of four colours: red, black, white, grey.
    std::shared_ptr<CapturePalette> useFourColourPalette()
    {
        // A colour's position is its index: 1 is looked for in the letters, 2 in the background
        // and 3 on the border. Index 0 is red, so zero bytes that were never painted cannot pass
        // for white.
        std::vector<PALETTEENTRY> entries = {
            {200, 30, 30, 0}, {0, 0, 0, 0}, {255, 255, 255, 0}, {128, 128, 128, 0}};
        auto palette = std::make_shared<CapturePalette>(entries);
        hPal = RegisterCapturePalette(palette);
        theApp.m_CapStatus.hPalCurrent = hPal;
        // One byte per pixel from here on, so this helper has to be called before the first Update
        // allocates the buffer.
        theApp.m_nImageType = ImageType::PaletteIndex8;
        return palette;
    }

    HPALETTE hPal = nullptr;
    MessageBoxRecorder boxes;
};

TEST_F(TextWindow, HasTheNamedControlsAndStartsHidden)
{
    // A QDialog is normally a window of its own even with a parent, so isWindow() being false is a
    // property worth checking. The view is already visible, yet a child made afterwards stays
    // hidden until it is shown.
    CTextWindowDlg fresh(&view);
    EXPECT_FALSE(fresh.isVisible()) << "shown only once the main frame places it";
    EXPECT_FALSE(fresh.isWindow()) << "a child of the view";
    EXPECT_NE(fresh.findChild<CaptionField*>("IDC_CAPTION_TEXT"), nullptr);
    ASSERT_NE(fresh.findChild<QPushButton*>("IDC_UPDATE"), nullptr);
    ASSERT_NE(fresh.findChild<QPushButton*>("IDC_CLEAR"), nullptr);
    EXPECT_EQ(fresh.findChild<QPushButton*>("IDC_UPDATE")->text(), "Update");
    EXPECT_EQ(fresh.findChild<QPushButton*>("IDC_CLEAR")->text(), "Clear");
}

TEST_F(TextWindow, UpdateWritesTheFieldIntoTheStripRowsAndNothingElse)
{
    type("Weather camera, roof");
    dlg->OnUpdateStrip();

    ASSERT_NE(theApp.m_pImageBuffer, nullptr);
    ASSERT_EQ(theApp.m_nImageBufferRows, size_t(H + S)) << "the buffer was allocated anew";
    // A new buffer is expected to be all zero, so a single other value here reveals a write
    // outside the strip.
    for (size_t i = 0; i < kStripStart; ++i)
        ASSERT_EQ(theApp.m_pImageBuffer[i], 0) << "picture rows untouched, byte " << i;

    // Bytes 230,400 to 304,319 are the field as RenderCaption paints it, red, green, blue.
    const QImage strip = stripInBuffer();
    // The reference comes from the same renderer, so this comparison proves position, row order
    // and byte order, not the look. TheStripIsWhatTheFieldShows checks the look against the widget
    // itself.
    const QImage expected = AsQImage(dlg->RenderStrip(int(W), S));
    ASSERT_EQ(kStripStart + size_t(S) * W * 3, kBufferBytes);
    int darkInText = 0;
    for (int y = 0; y < S; ++y) {
        for (int x = 0; x < int(W); ++x) {
            ASSERT_EQ(strip.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
            // Columns 3 to 199 and rows 3 to 24 keep the field's border out of the count.
            if (x > 2 && x < 200 && y > 2 && y < 25)
                darkInText += dark(strip.pixel(x, y)) ? 1 : 0;
        }
    }
    EXPECT_GT(darkInText, 100) << "the caption's dark pixels are in the first line";
    // Inside the border, away from the text, and below the field: white.
    for (int x = 0; x < int(W); ++x) {
        if (x > 0 && x < int(W) - 1) {
            EXPECT_EQ(strip.pixel(x, 50), qRgb(255, 255, 255)) << x;
        }
        for (int y = S - LiveCaption::kStripInsetRows; y < S; ++y)
            ASSERT_EQ(strip.pixel(x, y), qRgb(255, 255, 255))
                << "below the field " << x << "," << y;
    }
}

TEST_F(TextWindow, TheStripIsWhatTheFieldShows)
{
    // A caption that wraps, with a line break of its own.
    type("North roof, looking over the harbour towards the lighthouse");
    QTest::keyClick(dlg->captionField(), Qt::Key_Return);
    type("Updated every minute");
    // The field loses the focus, so no text cursor is in the picture.
    QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
    // Delivered straight to the field and handled before sendEvent returns, so the grab below
    // already sees the field without its cursor.
    QApplication::sendEvent(dlg->captionField(), &focusOut);

    // grab() yields device pixels, so the size check below holds only at a pixel ratio of 1.
    // Converting to RGB888 drops the alpha channel and puts both pictures in one format.
    const QImage shown =
        dlg->captionField()->grab().toImage().convertToFormat(QImage::Format_RGB888);
    // Rendered at the field's height rather than the strip's, so that both pictures cover the same
    // area.
    const QImage strip = AsQImage(dlg->RenderStrip(int(W), S - LiveCaption::kStripInsetRows));
    ASSERT_EQ(shown.size(), strip.size());
    int differing = 0, darkShown = 0;
    std::string where;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            // The increment runs for each differing pixel, but only the first eight positions go
            // into the message.
            if (shown.pixel(x, y) != strip.pixel(x, y) && ++differing <= 8)
                where += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
            darkShown += dark(shown.pixel(x, y)) ? 1 : 0;
        }
    EXPECT_GT(darkShown, 300) << "three lines of text show in the field";
    EXPECT_EQ(differing, 0) << "of " << shown.width() * shown.height() << " pixels, at" << where;
}

TEST_F(TextWindow, NarrowFieldLeavesTheRestOfTheStripWhite)
{
    // 150 of the strip's 320 columns, so columns 150 to 319 have no field above them.
    dlg->captionField()->resize(150, S - LiveCaption::kStripInsetRows);
    type("A caption that is far too long for this narrow field");
    dlg->OnUpdateStrip();
    const QImage strip = stripInBuffer();
    int darkBeyond = 0, darkWithin = 0;
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < int(W); ++x) {
            // Beyond the field any shade but pure white counts, even a faint one; within it only
            // dark pixels count, as evidence that text was painted.
            if (x >= 150)
                darkBeyond += strip.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
            else
                darkWithin += dark(strip.pixel(x, y)) ? 1 : 0;
        }
    EXPECT_EQ(darkBeyond, 0) << "nothing but white beyond the field";
    EXPECT_GT(darkWithin, 100);
}

TEST_F(TextWindow, EightBitStripHoldsTheNearestPaletteIndices)
{
    const std::shared_ptr<CapturePalette> palette = useFourColourPalette();
    type("Index");
    dlg->OnUpdateStrip();

    ASSERT_NE(theApp.m_pImageBuffer, nullptr);
    ASSERT_EQ(theApp.m_nImageBufferRows, size_t(H + S));
    const size_t start = size_t(W) * H; // byte 76,800
    for (size_t i = 0; i < start; ++i)
        ASSERT_EQ(theApp.m_pImageBuffer[i], 0) << "picture rows untouched, byte " << i;
    const QImage expected = AsQImage(dlg->RenderStrip(int(W), S));
    int black = 0;
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < int(W); ++x) {
            const QRgb c = expected.pixel(x, y);
            const BYTE index = theApp.m_pImageBuffer[start + size_t(y) * W + size_t(x)];
            // The palette's own search is the reference, pixel by pixel, so the test holds the
            // strip to the same choice of nearest colour.
            ASSERT_EQ(index, palette->nearestIndex(BYTE(qRed(c)), BYTE(qGreen(c)), BYTE(qBlue(c))))
                << x << "," << y;
            black += index == 1 ? 1 : 0;
        }
    // Bytes 76,800 to 101,439: white around the text, black in it, grey on the border.
    EXPECT_GT(black, 30);
    // Row 50 is below the single line of text: byte 76,800 + 50 * 320 + 100 = 92,900 is
    // background, white. Byte 76,900 on row 0 is the field's top border, grey.
    EXPECT_EQ(theApp.m_pImageBuffer[start + 50 * W + 100], 2);
    EXPECT_EQ(theApp.m_pImageBuffer[start + 0 * W + 100], 3);
}

// A caption with time codes, confirmed by Update, is painted again before each frame at the
// frame's time, into an 8-bit strip as palette indices as well; with the strip off nothing is
// painted.
TEST_F(TextWindow, ACaptionWithTimeCodesIsPaintedForEachFrameAsPaletteIndicesToo)
{
    const std::shared_ptr<CapturePalette> palette = useFourColourPalette();
    theApp.m_bTextWindow = TRUE;
    std::time_t now = 1000000000;
    // The clock captures now by reference, so changing the variable moves the caption's time and
    // the test does not depend on the real clock.
    dlg->liveCaption().setClock([&now] { return now; });
    const QString codes = "%Y %H:%M:%S";
    type(codes);
    dlg->OnUpdateStrip();
    ASSERT_TRUE(dlg->IsCaptionLive());
    ASSERT_NE(theApp.m_pImageBuffer, nullptr);

    const size_t start = size_t(W) * H;
    // Reads the buffer pointer at each call and copies the strip's 24,640 indices, so a result
    // stays valid when the strip is painted again.
    auto stripIndices = [&] {
        return std::vector<BYTE>(theApp.m_pImageBuffer + start,
                                 theApp.m_pImageBuffer + start + size_t(W) * S);
    };
    // Builds the reference without the dialog's live caption: it expands the codes for the given
    // time, renders them with the field's look and maps each pixel to a palette index.
    auto expectedIndices = [&](std::time_t at) {
        const QImage expected = AsQImage(
            RenderCaption(ExpandTimeCodes(codes, at), dlg->captionField()->look(), int(W), S));
        std::vector<BYTE> indices;
        for (int y = 0; y < S; ++y)
            for (int x = 0; x < int(W); ++x) {
                const QRgb c = expected.pixel(x, y);
                indices.push_back(
                    palette->nearestIndex(BYTE(qRed(c)), BYTE(qGreen(c)), BYTE(qBlue(c))));
            }
        return indices;
    };
    EXPECT_EQ(stripIndices(), expectedIndices(now)) << "Update paints the codes expanded";

    // 400 days and 3,661 seconds, which is one hour, one minute and one second. As 400 days exceed
    // even a leap year, the year must change too.
    now += 3600 * 24 * 400 + 3661; // another year, hour, minute and second
    dlg->PaintCaptionForFrame();
    EXPECT_EQ(stripIndices(), expectedIndices(now));
    // Guards the comparison above: the two times differ by 3,661 seconds, and if their pictures
    // were equal, a strip painted for the wrong time could pass.
    EXPECT_NE(expectedIndices(now), expectedIndices(now - 3661));

    theApp.m_bTextWindow = FALSE;
    const std::vector<BYTE> before = stripIndices();
    // One second further, so a repaint would change the %S digits and show up as a difference.
    now += 1;
    dlg->PaintCaptionForFrame();
    EXPECT_EQ(stripIndices(), before) << "the strip off, nothing painted";
}

TEST_F(TextWindow, StripRowsStopAtTheEndOfTheBuffer)
{
    // Rendered once with all 77 rows; the cases vary only how many rows are asked for and how many
    // the buffer has.
    const RgbImage strip = dlg->RenderStrip(int(W), S);
    struct Case {
        // Hides the file's S inside the struct only; in the list of cases below, S is still 77.
        int S;
        size_t rowsAllocated;
        int written;
    };
    // The row count written is the smaller of the rows asked for and the rows allocated past the
    // picture: 77 of 77, then 10 when only 250 rows exist, then 0 when the buffer ends with the
    // picture. A zero or negative strip height writes nothing.
    for (Case c : {Case{S, H + S, S}, Case{S, H + 10, 10}, Case{S, H, 0}, Case{-5, H + S, 0},
                   Case{0, H + S, 0}}) {
        SCOPED_TRACE(c.S);
        std::vector<BYTE> buffer(c.rowsAllocated * W + 64, 0xAB); // 64 guard bytes
        EXPECT_EQ(StoreStripIndices(strip, buffer.data(), W, H, c.S, c.rowsAllocated,
                                    LiveCaption::nearestIndexIn(nullptr)),
                  c.written);
        for (size_t i = c.rowsAllocated * W; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xAB) << "past the buffer, byte " << i;
        // Starts at the first strip row, byte 76,800. With 10 rows written it ends before byte
        // 80,000, which is also where the guard bytes of that case begin.
        for (size_t i = size_t(H) * W; i < (H + size_t(c.written)) * W; ++i)
            ASSERT_EQ(buffer[i], 0xFF) << "no palette: the low byte of the invalid index";
    }
}

TEST_F(TextWindow, UpdateWithoutAStripOrABufferWritesNothing)
{
    type("No strip");
    // With no strip the buffer holds the 240 picture rows alone, and all 230,400 bytes stay zero.
    // A negative height must not shrink it below the picture.
    for (int strip : {0, -20}) {
        SCOPED_TRACE(strip);
        theApp.m_nWindowHeight = strip;
        dlg->OnUpdateStrip();
        ASSERT_NE(theApp.m_pImageBuffer, nullptr);
        EXPECT_EQ(theApp.m_nImageBufferRows, size_t(H));
        EXPECT_EQ(std::count(theApp.m_pImageBuffer, theApp.m_pImageBuffer + kStripStart, 0),
                  std::ptrdiff_t(kStripStart));
    }
    theApp.m_nWindowHeight = S;
    theApp.m_nImageType = ImageType(2); // keeps no buffer
    dlg->OnUpdateStrip();
    // The earlier passes left a buffer, so Update has to drop it for a type that keeps none. The
    // button still says Updated, since it follows the text and not the storing.
    EXPECT_EQ(theApp.m_pImageBuffer, nullptr);
    EXPECT_EQ(buttonText(), "Updated");
}

TEST_F(TextWindow, ButtonTellsWhetherTheStripShowsTheText)
{
    EXPECT_EQ(buttonText(), "Update");
    type("Harbour");
    EXPECT_EQ(buttonText(), "Update");
    QTest::mouseClick(dlg->updateButton(), Qt::LeftButton);
    EXPECT_EQ(buttonText(), "Updated");
    // A deep copy of the strip, unaffected by the Update that follows.
    const QImage withCaption = stripInBuffer();

    type(" view");
    EXPECT_EQ(buttonText(), "Update") << "typing after Update";
    dlg->OnUpdateStrip();
    EXPECT_EQ(buttonText(), "Updated");
    const QImage updated = stripInBuffer();
    EXPECT_NE(updated, withCaption);

    dlg->SetCaptionFont(QFont("DejaVu Serif", 14));
    EXPECT_EQ(buttonText(), "Updated") << "a new font changes no text";
    EXPECT_EQ(dlg->GetCaptionFont().family(), "DejaVu Serif");

    QTest::mouseClick(dlg->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(dlg->captionField()->toPlainText().isEmpty());
    EXPECT_EQ(buttonText(), "Update");
    // Clear empties the field and turns the button back, but the bytes in the buffer change only
    // when Update runs.
    EXPECT_EQ(stripInBuffer(), updated) << "the strip keeps the old caption until Update";
}

TEST_F(TextWindow, EscapeLeavesTheWindowOpen)
{
    type("Stay");
    // Escape normally makes a QDialog call reject(), which hides it. The key is tried from the
    // field and from the button, then reject() is called directly.
    QTest::keyClick(dlg->captionField(), Qt::Key_Escape);
    QTest::keyClick(dlg->updateButton(), Qt::Key_Escape);
    dlg->reject();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->captionField()->toPlainText(), "Stay");
}

TEST_F(TextWindow, TextThatDoesNotFitIsRefusedAndTheFieldNeverScrolls)
{
    CaptionField* field = dlg->captionField();
    for (int i = 0; i < 12; ++i) {
        type(QString("line %1").arg(i));
        QTest::keyClick(field, Qt::Key_Return);
    }
    // A refused Return adds no line break, so the number of pieces tells how many lines the field
    // accepted out of the twelve attempts.
    const QStringList lines = field->toPlainText().split('\n');
    EXPECT_GE(lines.size(), 2);
    EXPECT_LT(lines.size(), 12) << "only what fits into the field is taken";
    EXPECT_TRUE(field->textFits());
    // Zero means the view never moved down, so the field still shows its text from the top, as the
    // strip does.
    EXPECT_EQ(field->verticalScrollBar()->value(), 0);
    EXPECT_EQ(lines.first(), "line 0") << "the top lines stay";
}

} // namespace
