// The capture window's current palette over a driver without a pipeline: built from the frames
// it is asked to sample, replaced by the next, saved and read back.
#include "capture/capture_messages.h"
#include "capture/capture_palette.h"
#include "capture/capture_window.h"
#include "tests/capture/capture_test_support.h"
#include "tests/capture/fake_capture_driver.h"

#include <gtest/gtest.h>
#include <set>
#include <tuple>

namespace
{

using Colours = std::set<std::tuple<int, int, int>>;

// The colours of a palette handle; empty for a dead one.
Colours ColoursOf(HPALETTE hPal)
{
    // The first call only counts the entries, the second copies them. Putting them in a set drops
    // order, flags and duplicates, so comparisons here are about colours alone.
    std::vector<PALETTEENTRY> entries(GetPaletteEntries(hPal, 0, 0, nullptr));
    GetPaletteEntries(hPal, 0, static_cast<UINT>(entries.size()), entries.data());
    Colours colours;
    for (const PALETTEENTRY& e : entries)
        colours.insert({e.peRed, e.peGreen, e.peBlue});
    return colours;
}

} // namespace

// Frames take their colours from the driver's list in turn, so the palette shows which frames were
// sampled.
TEST(CaptureWindowPalette, APaletteHoldsTheColoursOfTheFramesSampled)
{
    FakeCaptureDriver* driver;
    HWND hWnd = OpenFakeCaptureWindow(&driver);
    driver->colours = {{250, 0, 0}, {0, 250, 0}, {0, 0, 250}};
    EXPECT_FALSE(ReadStatus(hWnd).hPalCurrent) << "no palette before one is made";

    // Taken before the request, so that the check is on the increase and not on a total that may
    // include earlier frames.
    const int made = driver->framesMade;
    ASSERT_TRUE(capSendMessage(hWnd, WM_CAP_PAL_AUTOCREATE, 2, 256));
    EXPECT_EQ(driver->framesMade, made + 2) << "exactly the frames asked for";
    const HPALETTE first = ReadStatus(hWnd).hPalCurrent;
    EXPECT_EQ(ColoursOf(first), (Colours{{250, 0, 0}, {0, 250, 0}}));
    EXPECT_FALSE(ReadStatus(hWnd).fUsingDefaultPalette);

    // The next one replaces it, and the old handle then names nothing.
    ASSERT_TRUE(capSendMessage(hWnd, WM_CAP_PAL_AUTOCREATE, 1, 256));
    const HPALETTE second = ReadStatus(hWnd).hPalCurrent;
    EXPECT_NE(second, first);
    // The first request used up two colours of the list, so this single frame shows the third. Red
    // or green here would mean that samples of the earlier palette were carried over.
    EXPECT_EQ(ColoursOf(second), (Colours{{0, 0, 250}}));
    EXPECT_TRUE(ColoursOf(first).empty());

    // Fewer colours asked for than the frames have.
    driver->colours = {{250, 0, 0}, {240, 0, 0}, {0, 0, 250}};
    ASSERT_TRUE(capSendMessage(hWnd, WM_CAP_PAL_AUTOCREATE, 3, 2));
    // Three colours into two entries: at least two of them must share one. Only the number is
    // checked, not which colours were merged.
    EXPECT_EQ(GetPaletteEntries(ReadStatus(hWnd).hPalCurrent, 0, 0, nullptr), 2u);
    CloseCaptureWindow(hWnd);
}

// Each case must fail and leave the very same handle in the status. Together with the test above,
// which has 2 and 256 colours accepted, the refusals of 1 and 257 mark both ends of the allowed
// range.
TEST(CaptureWindowPalette, ARefusedOrFailedPaletteLeavesTheCurrentOne)
{
    FakeCaptureDriver* driver;
    HWND hWnd = OpenFakeCaptureWindow(&driver);
    // Made before the cases, since without a current palette there would be nothing to keep.
    ASSERT_TRUE(capSendMessage(hWnd, WM_CAP_PAL_AUTOCREATE, 1, 256));
    const HPALETTE current = ReadStatus(hWnd).hPalCurrent;
    driver->colours = {{1, 1, 1}};
    struct Case {
        const char* what;
        int frames, colours;
        int endAfter;
    };
    // In the last case the request itself is valid, but the driver ends after 2 of the 3 frames.
    // The palette must then be dropped rather than built from the two that came.
    const Case cases[] = {
        {"no frames", 0, 256, -1},
        {"one colour", 1, 1, -1},
        {"more than 256 colours", 1, 257, -1},
        {"the stream ends before the last frame", 3, 256, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The limit is set before the restart, so each case begins on a newly started stream that
        // already has it.
        driver->endAfter = c.endAfter;
        driver->stop("restart");
        driver->start();
        EXPECT_FALSE(capSendMessage(hWnd, WM_CAP_PAL_AUTOCREATE, c.frames, c.colours));
        EXPECT_EQ(ReadStatus(hWnd).hPalCurrent, current);
    }
    CloseCaptureWindow(hWnd);
}

TEST(CaptureWindowPalette, ASavedPaletteOpensInAnotherWindowAndDiesWithItsOwn)
{
    TempDir dir;
    FakeCaptureDriver* driver;
    HWND hWnd = OpenFakeCaptureWindow(&driver);
    const std::string path = dir.file("saved.pal");
    EXPECT_FALSE(capPaletteSave(hWnd, path.c_str())) << "no palette yet";
    // A refused save must not leave an empty file behind.
    EXPECT_FALSE(FileExists(path));

    // Two colours and two frames, one colour each, so the saved file must hold both.
    driver->colours = {{10, 20, 30}, {200, 100, 50}};
    ASSERT_TRUE(capSendMessage(hWnd, WM_CAP_PAL_AUTOCREATE, 2, 256));
    ASSERT_TRUE(capPaletteSave(hWnd, path.c_str()));
    const HPALETTE saved = ReadStatus(hWnd).hPalCurrent;

    FakeCaptureDriver* otherDriver;
    HWND hOther = OpenFakeCaptureWindow(&otherDriver);
    ASSERT_TRUE(capPaletteOpen(hOther, path.c_str()));
    EXPECT_EQ(ColoursOf(ReadStatus(hOther).hPalCurrent), (Colours{{10, 20, 30}, {200, 100, 50}}));
    // The other driver has made no frame at all, so the colours can only have come from the file.
    EXPECT_EQ(otherDriver->framesMade, 0) << "opening samples no frame";
    EXPECT_FALSE(capPaletteOpen(hOther, ""));
    // A null path, sent as a raw message, is refused just as the empty one is.
    EXPECT_FALSE(capSendMessage(hOther, WM_CAP_PAL_OPEN, 0, 0));
    CloseCaptureWindow(hOther);

    // The other window is closed first on purpose: the handle still answers after that, and goes
    // dead only when the window that made it is closed.
    EXPECT_FALSE(ColoursOf(saved).empty());
    CloseCaptureWindow(hWnd);
    EXPECT_TRUE(ColoursOf(saved).empty()) << "gone with its window";
}
