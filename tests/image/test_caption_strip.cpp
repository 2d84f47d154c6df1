#include "image/caption_render.h"
#include "image/caption_strip.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{

int darkPixels(const QImage& image, int fromX, int toX)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = fromX; x < toX; ++x)
            n += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
    return n;
}

} // namespace

TEST(CaptionStrip, AFieldNarrowerAndLowerThanTheStripIsDrawnWithWhiteBeyondIt)
{
    // The text window's field is 5 rows lower than the strip it fills.
    CaptionLook look;
    look.font = QFont("DejaVu Sans", 14);
    look.fieldSize = QSize(120, 35);
    QImage strip = RenderCaption("Weather camera", look, 200, 40);
    ASSERT_EQ(strip.size(), QSize(200, 40));
    EXPECT_GT(darkPixels(strip, 0, 120), 40) << "the caption's text shows";
    EXPECT_EQ(darkPixels(strip, 121, 200), 0) << "beyond the field everything is white";
    for (int x = 0; x < 200; ++x)
        ASSERT_EQ(strip.pixel(x, 37), qRgb(255, 255, 255)) << "below the field is white";

    // An empty field is a plain strip: no text pixels inside the border.
    EXPECT_EQ(darkPixels(RenderCaption("", look, 200, 40), 4, 116), 0);
}

TEST(CaptionStrip, RowsLandUnderThePictureAndNeverPastTheBuffer)
{
    const unsigned W = 4, H = 3;
    QImage strip(W, 5, QImage::Format_RGB888);
    for (int y = 0; y < 5; ++y)
        for (unsigned x = 0; x < W; ++x)
            strip.setPixel(static_cast<int>(x), y, qRgb(10 * y + 1, 20 + static_cast<int>(x), 200));

    struct Case {
        int S;
        size_t rowsAllocated;
        int written;
    };
    for (Case c : {Case{5, H + 5, 5}, Case{5, H + 2, 2}, Case{0, H + 5, 0}, Case{-3, H + 5, 0}}) {
        SCOPED_TRACE(c.S);
        std::vector<BYTE> buffer(c.rowsAllocated * W * 3 + 16, 0xAB); // 16 guard bytes
        const size_t bufferBytes = c.rowsAllocated * W * 3;
        EXPECT_EQ(
            StoreStripRows(strip, buffer.data(), W, H, c.S, c.rowsAllocated, ImageType::Rgb24),
            c.written);
        for (size_t i = 0; i < H * W * 3; ++i)
            ASSERT_EQ(buffer[i], 0xAB) << "picture rows untouched";
        for (int y = 0; y < c.written; ++y) {
            const BYTE* row = buffer.data() + (H + y) * W * 3;
            EXPECT_EQ(row[0], 10 * y + 1);
            EXPECT_EQ(row[1], 20);
            EXPECT_EQ(row[3 * 3 + 1], 23);
            EXPECT_EQ(row[2], 200);
        }
        for (size_t i = bufferBytes; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xAB) << "nothing past the buffer";
    }
    std::vector<BYTE> eight(W * (H + 5), 0);
    EXPECT_EQ(StoreStripRows(strip, eight.data(), W, H, 5, H + 5, ImageType::PaletteIndex8), 0)
        << "an 8-bit buffer has one byte a pixel: colour rows would overrun it";
}

namespace
{

// Rows of `image` between y0 and y1 that hold at least one dark pixel.
int rowsWithInk(const QImage& image, int x0, int x1, int y0, int y1)
{
    int rows = 0;
    for (int y = y0; y < y1; ++y) {
        bool ink = false;
        for (int x = x0; x < x1 && !ink; ++x)
            ink = qGray(image.pixel(x, y)) < 100;
        rows += ink ? 1 : 0;
    }
    return rows;
}

CaptionLook look(int w, int h)
{
    CaptionLook l;
    l.font = QFont("DejaVu Sans", 12);
    l.fieldSize = QSize(w, h);
    return l;
}

} // namespace

TEST(CaptionRender, TextInTheFieldWhiteBeyondItAndNothingPastTheImage)
{
    const QImage strip = RenderCaption("Weather camera", look(150, 40), 200, 50);
    ASSERT_EQ(strip.size(), QSize(200, 50));
    ASSERT_EQ(strip.format(), QImage::Format_RGB888);
    EXPECT_GT(darkPixels(strip, 0, 150), 40) << "the caption's text shows";
    EXPECT_EQ(darkPixels(strip, 150, 200), 0) << "beyond the field everything is white";
    for (int x = 0; x < 200; ++x)
        ASSERT_EQ(strip.pixel(x, 45), qRgb(255, 255, 255)) << "below the field is white";
    EXPECT_NE(strip.pixel(0, 20), qRgb(255, 255, 255)) << "the field's border shows";
    EXPECT_EQ(darkPixels(RenderCaption("", look(150, 40), 200, 50), 2, 148), 0)
        << "an empty field shows no text";

    // Degenerate sizes never draw outside the image or fail.
    for (QSize size : {QSize(0, 0), QSize(-3, 10), QSize(10, -1)}) {
        const QImage none = RenderCaption("x", look(150, 40), size.width(), size.height());
        EXPECT_EQ(qint64(none.width()) * none.height(), 0);
    }
    EXPECT_EQ(darkPixels(RenderCaption("x", look(0, 0), 50, 20), 0, 50), 0);
}

TEST(CaptionRender, LinesBreakAtTheFieldsEdgeAndWhereTheUserBrokeThem)
{
    const QString words = "north roof camera above the river bank";
    const QImage wide = RenderCaption(words, look(600, 77), 600, 77);
    const QImage narrow = RenderCaption(words, look(120, 77), 120, 77);
    const int wideRows = rowsWithInk(wide, 0 + 2, 598, 2, 75);
    const int narrowRows = rowsWithInk(narrow, 2, 118, 2, 75);
    EXPECT_GT(narrowRows, wideRows * 3 / 2)
        << "a narrow field wraps the same words onto more lines";

    const QImage two = RenderCaption("one\ntwo", look(300, 77), 300, 77);
    const QImage one = RenderCaption("one two", look(300, 77), 300, 77);
    EXPECT_GT(rowsWithInk(two, 2, 298, 2, 75), rowsWithInk(one, 2, 298, 2, 75) * 3 / 2)
        << "a line break starts a new line";

    // Text that does not fit below the field's bottom edge is cut off there.
    const QImage low = RenderCaption("a\nb\nc\nd\ne\nf", look(100, 30), 100, 60);
    EXPECT_EQ(darkPixels(low.copy(0, 30, 100, 30), 0, 100), 0);
}
