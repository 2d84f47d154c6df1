#include "image/caption_strip.h"

#include <QPlainTextEdit>
#include <gtest/gtest.h>
#include <memory>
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

TEST(CaptionStrip, TheFieldIsDrawnAsShownWithWhiteBeyondIt)
{
    std::unique_ptr<QPlainTextEdit> field(CreateCaptionField());
    field->setFont(QFont("DejaVu Sans", 14));
    field->setPlainText("Weather camera");
    field->resize(120, 35);
    QImage strip = GrabCaptionField(field.get(), 200, 40);
    ASSERT_EQ(strip.size(), QSize(200, 40));
    EXPECT_GT(darkPixels(strip, 0, 120), 40) << "the caption's text shows";
    EXPECT_EQ(darkPixels(strip, 121, 200), 0) << "beyond the field everything is white";
    EXPECT_EQ(strip.pixel(150, 39), qRgb(255, 255, 255));

    // An empty field is a plain strip: no text pixels inside the border.
    field->clear();
    EXPECT_EQ(darkPixels(GrabCaptionField(field.get(), 200, 40), 4, 116), 0);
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
        EXPECT_EQ(StoreStripRows(strip, buffer.data(), W, H, c.S, c.rowsAllocated, 0), c.written);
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
    EXPECT_EQ(StoreStripRows(strip, eight.data(), W, H, 5, H + 5, 1), 0)
        << "an 8-bit buffer has one byte a pixel: colour rows would overrun it";
}
