// The application object's image buffer: its size for each image type, the row reversal that
// puts a frame upright, and what the encoder makes of the result.
#include "app/app_core.h"
#include "image/frame_encoder.h"
#include "tests/image/jpeg_test_support.h"
#include "tests/support/recorders.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <malloc.h>

namespace
{

// The image buffer as both programs hold it.
AppCore core;

// The tests share the one core above, so whatever a test leaves in it reaches the next. TearDown
// deals with the buffer; the type, the frame size and the strip height stay as they were, so each
// test calls configure before it allocates.
class ImageBuffer : public ::testing::Test
{
  protected:

    void TearDown() override
    {
        // The buffer is released with free, so it has to come from the malloc family; free accepts
        // the null pointer that types without a buffer leave.
        std::free(core.m_pImageBuffer);
        core.m_pImageBuffer = nullptr;
        core.m_nImageBufferRows = 0;
    }

    // Sets the inputs only: the buffer keeps its old size until AllocImageBuffer is called.
    static void configure(ImageType type, unsigned width, unsigned height, int strip)
    {
        core.m_nImageType = type;
        core.m_CapStatus.uiImageWidth = width;
        core.m_CapStatus.uiImageHeight = height;
        core.m_nWindowHeight = strip;
    }

    MessageBoxRecorder boxes;
};

TEST_F(ImageBuffer, AllocationIsSizedForTypeFrameAndStrip)
{
    struct Case {
        const char* what;
        ImageType type;
        unsigned width, height;
        int strip;
        bool buffer;
        size_t rows, bytes;
    };
    // Bytes are width * rows * bytes per pixel, with rows taking in the strip: 320 * (240 + 77) *
    // 3 = 304320. A frame of 0 by 0 still gets a pointer that isn't null.
    const Case cases[] = {
        {"24-bit with strip", ImageType::Rgb24, 320, 240, 77, true, 317, 304320},
        {"8-bit without strip", ImageType::PaletteIndex8, 160, 120, 0, true, 120, 19200},
        {"negative strip counts as none", ImageType::Rgb24, 320, 240, -1, true, 240, 230400},
        {"no frame yet", ImageType::Rgb24, 0, 0, 0, true, 0, 0},
        {"type 2 keeps no buffer", ImageType(2), 320, 240, 77, false, 0, 0},
        {"type -1 keeps no buffer", ImageType(-1), 320, 240, 77, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Whatever was there before is replaced, the strip included.
        configure(ImageType::Rgb24, 64, 64, 16);
        ASSERT_TRUE(core.AllocImageBuffer());
        // Fills all 64 + 16 rows of the earlier buffer, so that old bytes reused for the new one
        // would show in the check for zeros below.
        std::memset(core.m_pImageBuffer, 0xEE, 80 * 64 * 3);

        configure(c.type, c.width, c.height, c.strip);
        EXPECT_TRUE(core.AllocImageBuffer());
        EXPECT_EQ(core.m_nImageBufferRows, c.rows);
        if (!c.buffer) {
            EXPECT_EQ(core.m_pImageBuffer, nullptr);
            continue;
        }
        ASSERT_NE(core.m_pImageBuffer, nullptr);
        // malloc may hand out more than was asked for, so the size is a lower bound.
        EXPECT_GE(malloc_usable_size(core.m_pImageBuffer), c.bytes);
        const BYTE* b = core.m_pImageBuffer;
        EXPECT_TRUE(std::all_of(b, b + c.bytes, [](BYTE v) { return v == 0; }));
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ImageBuffer, FlipPutsTheLastRowFirstAndLeavesTheStripAlone)
{
    struct Case {
        const char* what;
        ImageType type;
        unsigned width, height;
        int strip;
    };
    const Case cases[] = {
        {"320 x 240 with strip", ImageType::Rgb24, 320, 240, 77},
        {"odd height", ImageType::Rgb24, 7, 5, 3},
        {"even height", ImageType::Rgb24, 3, 2, 0},
        {"one row", ImageType::Rgb24, 4, 1, 2},
        {"8-bit, a byte a pixel", ImageType::PaletteIndex8, 160, 120, 0},
    };
    constexpr BYTE kStrip = 0xA5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        configure(c.type, c.width, c.height, c.strip);
        ASSERT_TRUE(core.AllocImageBuffer());
        const size_t rowBytes = size_t(c.width) * (c.type == ImageType::Rgb24 ? 3 : 1);
        BYTE* dst = core.m_pImageBuffer;
        std::memset(dst + c.height * rowBytes, kStrip, size_t(c.strip) * rowBytes);

        std::vector<BYTE> src(c.height * rowBytes);
        // Each row starts 37 higher than the one before, modulo 256. As 37 is odd, row starts
        // repeat only after 256 rows, and the tallest case has 240, so no two rows are alike. In
        // the 7-pixel case, byte 20 of row 1 is 37 + 20 + 1 = 58.
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = BYTE(i / rowBytes * 37 + i % rowBytes + 1);

        core.FlipImageRows(src.data(), dst, int(c.height), int(c.width));
        // With 5 rows, destination row 0 comes from source row 4 and row 2 from source row 2.
        for (unsigned r = 0; r < c.height; ++r)
            EXPECT_EQ(std::memcmp(dst + r * rowBytes, src.data() + (c.height - 1 - r) * rowBytes,
                                  rowBytes),
                      0)
                << "destination row " << r;
        const BYTE* strip = dst + c.height * rowBytes;
        EXPECT_TRUE(std::all_of(strip, strip + size_t(c.strip) * rowBytes,
                                [](BYTE v) { return v == kStrip; }));
    }
}

TEST_F(ImageBuffer, TypeWithoutBufferFlipsNothing)
{
    configure(ImageType(2), 8, 4, 0);
    EXPECT_TRUE(core.AllocImageBuffer());
    EXPECT_EQ(core.m_pImageBuffer, nullptr);
    std::vector<BYTE> src(8 * 4 * 3, 0x11);
    // Sized as for 24-bit pixels, so a flip done by mistake would show as 0x11 and stay within
    // dst.
    std::vector<BYTE> dst(src.size(), 0x77);
    core.FlipImageRows(src.data(), dst.data(), 4, 8);
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](BYTE v) { return v == 0x77; }));
}

TEST_F(ImageBuffer, FlippedFrameIsUprightInTheJpeg)
{
    TempDir dir;
    ScopedCurrentDir cwd(dir.path());
    constexpr unsigned kW = 320, kH = 240, kBand = 16;
    configure(ImageType::Rgb24, kW, kH, 77);
    ASSERT_TRUE(core.AllocImageBuffer());

    // As the driver delivers it: the bottom of the picture first. Each band of 16 rows has its
    // own grey, so the decoded order shows which band landed where.
    auto grey = [](unsigned band) { return BYTE(20 + band * 14); };
    // The 240 / 16 = 15 bands run from grey 20 to 20 + 14 * 14 = 216, so none wraps a byte.
    const auto frame = MakePicture(kW, kH, [&](unsigned, unsigned y) -> std::array<BYTE, 3> {
        const BYTE g = grey(y / kBand);
        return {g, g, g};
    });
    // The height comes before the width in this call.
    core.FlipImageRows(const_cast<BYTE*>(frame.data()), core.m_pImageBuffer, int(kH), int(kW));

    FrameToEncode toEncode;
    toEncode.picture = core.m_pImageBuffer;
    toEncode.width = kW;
    toEncode.height = kH;
    toEncode.stripHeight = core.m_nWindowHeight;
    toEncode.stripOn = false;
    toEncode.rowsAvailable = core.m_nImageBufferRows;
    std::vector<BYTE> jpeg;
    EncodeOutcome outcome;
    ASSERT_TRUE(EncodeFrameToMemory(toEncode, jpeg, outcome));

    const DecodedJpeg image = DecodeJpeg(jpeg);
    ASSERT_EQ(image.error, "");
    ASSERT_EQ(image.height, kH);
    const unsigned bands = kH / kBand;
    // Samples the middle row of each band: row 8 should show band 14's grey, 216. Neighbouring
    // bands are 14 apart, so the tolerance of 3 allows for lossy coding without mixing them up.
    for (unsigned k = 0; k < bands; ++k)
        EXPECT_NEAR(image.pixel(kW / 2, k * kBand + kBand / 2)[0], grey(bands - 1 - k), 3)
            << "picture band " << k;
}

} // namespace
