/*
 * Checks palettes from the file bytes up to the capture window. The first tests work on
 * CapturePalette and MedianCutQuantizer alone; the later ones drive a window through its messages
 * and read the outcome back through the palette handle in its status. Entries() turns such a
 * handle into a list, which Holds() searches for one colour and Same() compares whole. Tests that
 * open files by bare name first move into a temporary current directory.
 */
#include "capture/capture_messages.h"
#include "capture/capture_palette.h"
#include "capture/median_cut_quantizer.h"
#include "tests/capture/capture_test_support.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Asks twice: with no buffer the call answers the number of entries, then the second call fills a
// vector of that size. A dead handle answers 0 and gives an empty vector.
std::vector<PALETTEENTRY> Entries(HPALETTE hPal)
{
    std::vector<PALETTEENTRY> entries(GetPaletteEntries(hPal, 0, 0, nullptr));
    GetPaletteEntries(hPal, 0, static_cast<UINT>(entries.size()), entries.data());
    return entries;
}

// An exact match of the three channels, with no tolerance; peFlags is ignored.
bool Holds(const std::vector<PALETTEENTRY>& entries, int r, int g, int b)
{
    for (const PALETTEENTRY& e : entries)
        if (e.peRed == r && e.peGreen == g && e.peBlue == b)
            return true;
    return false;
}

// Stricter than Holds(): order and peFlags count too. Sizes are compared first, so that the loop
// never indexes past the end of b.
bool Same(const std::vector<PALETTEENTRY>& a, const std::vector<PALETTEENTRY>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].peRed != b[i].peRed || a[i].peGreen != b[i].peGreen ||
            a[i].peBlue != b[i].peBlue || a[i].peFlags != b[i].peFlags)
            return false;
    return true;
}

} // namespace

TEST(CapturePalette, SaveAndLoadRoundTripThroughTheRiffFormat)
{
    TempDir dir;
    std::vector<PALETTEENTRY> entries;
    // Each channel follows its own pattern, so swapped channels would show. BYTE(i * 7) wraps, as
    // at i = 37, where 259 becomes 3, and the flags run through 0, 1 and 2 to prove that the
    // fourth byte is stored as well.
    for (int i = 0; i < 256; ++i)
        entries.push_back({BYTE(i), BYTE(255 - i), BYTE(i * 7), BYTE(i % 3)});
    const CapturePalette palette(entries);
    const std::string path = dir.file("saved.pal");
    std::string why;
    ASSERT_TRUE(palette.save(path, &why)) << why;

    const std::string bytes = ReadFile(path);
    // 12 bytes of RIFF header and form type, 8 of data chunk header, 4 for version and count, then
    // 256 * 4 = 1024 for the entries.
    ASSERT_EQ(bytes.size(), 1048u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 8), "PAL data");
    // The low half of the little-endian RIFF size, which leaves out its own 8-byte header: 1048 -
    // 8 = 1040, stored as 0x10 0x04. The casts keep a byte above 0x7f from turning negative.
    EXPECT_EQ(static_cast<unsigned char>(bytes[4]) | static_cast<unsigned char>(bytes[5]) << 8,
              1040);
    // The length is given because the first byte is zero and would otherwise end the string at
    // once.
    EXPECT_EQ(bytes.substr(20, 2), std::string("\x00\x03", 2)) << "version 0x300";
    EXPECT_EQ(bytes.substr(22, 2), std::string("\x00\x01", 2)) << "256 entries";

    CapturePalette loaded;
    ASSERT_TRUE(CapturePalette::load(path, loaded, &why)) << why;
    EXPECT_TRUE(Same(loaded.entries(), entries));
}

TEST(CapturePalette, AMalformedFileIsRefusedAndTheCurrentPaletteKept)
{
    std::vector<PALETTEENTRY> four = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 0}};
    // Four entries make 24 + 16 = 40 bytes. The cases below each spoil this one valid file, so a
    // refusal comes from that single change.
    const std::string good = CapturePalette(four).toFileBytes();
    auto withByte = [&](size_t at, char value) {
        std::string s = good;
        s[at] = value;
        return s;
    };
    // A "LIST" chunk before "data" is allowed; the same file cut short is not.
    std::string withList =
        good.substr(0, 12) + std::string("LIST\x03\x00\x00\x00xyz\x00", 12) + good.substr(12);
    // The inserted chunk is 12 bytes: id, size 3, "xyz" and the pad byte that RIFF puts after an
    // odd size. The RIFF size has to grow with it, from 32 to 44, which still fits its lowest
    // byte.
    withList[4] = static_cast<char>(withList[4] + 12);
    ASSERT_TRUE(
        CapturePalette::fromFileBytes(withList, *std::make_unique<CapturePalette>(), nullptr));

    struct Case {
        const char* what;
        std::string bytes;
    };
    // Offsets into the 40 bytes: form type at 8, chunk id at 12, chunk size at 16, version at 20,
    // count at 22. A count of 5 needs 20 bytes of entries where 16 follow; a 2 at offset 23 makes
    // the count 0x0204 = 516. The last case ends right after the LIST chunk's size, before its
    // contents.
    const Case cases[] = {
        {"empty", ""},
        {"truncated in the entries", good.substr(0, good.size() - 3)},
        {"truncated header", good.substr(0, 10)},
        {"not RIFF", withByte(0, 'X')},
        {"not a palette form", withByte(8, 'X')},
        {"no data chunk", withByte(12, 'X')},
        {"wrong version", withByte(21, 4)},
        {"no entries", withByte(22, 0)},
        {"more entries than the chunk holds", withByte(22, 5)},
        {"more than 256 entries", withByte(23, 2)},
        {"chunk longer than the file", withByte(16, 100)},
        {"list chunk cut short", withList.substr(0, 20)},
    };
    TempDir dir;
    HWND hWnd = OpenCaptureWindow(dir, "test", 64, 48);
    ASSERT_TRUE(hWnd);
    WriteFile(dir.file("good.pal"), good);
    // A good palette is opened first, so that each refusal below has something to leave in place.
    ASSERT_TRUE(capPaletteOpen(hWnd, dir.file("good.pal").c_str()));
    const HPALETTE current = ReadStatus(hWnd).hPalCurrent;
    ASSERT_TRUE(current);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CapturePalette parsed;
        std::string why;
        EXPECT_FALSE(CapturePalette::fromFileBytes(c.bytes, parsed, &why));
        EXPECT_FALSE(why.empty());
        const std::string path = dir.file("bad.pal");
        WriteFile(path, c.bytes);
        EXPECT_EQ(capPaletteOpen(hWnd, path.c_str()), FALSE);
        EXPECT_EQ(ReadStatus(hWnd).hPalCurrent, current);
        // The handle alone could stay the same while its contents changed, so the entries are
        // compared as well.
        EXPECT_TRUE(Same(Entries(current), four));
    }
    EXPECT_EQ(capPaletteOpen(hWnd, dir.file("missing.pal").c_str()), FALSE);
    EXPECT_EQ(ReadStatus(hWnd).hPalCurrent, current);
    CloseCaptureWindow(hWnd);
}

TEST(CapturePalette, MedianCutFindsTheColoursOfThePicture)
{
    // Expands pairs of colour and count into packed RGB bytes, so the pixel count to pass on is
    // the size divided by 3.
    auto pixels = [](std::initializer_list<std::pair<Pixel, int>> runs) {
        std::vector<BYTE> rgb;
        for (auto [p, n] : runs)
            for (int i = 0; i < n; ++i)
                rgb.insert(rgb.end(), {BYTE(p.r), BYTE(p.g), BYTE(p.b)});
        return rgb;
    };
    {
        SCOPED_TRACE("four colours, four entries: each exactly");
        MedianCutQuantizer q;
        auto rgb = pixels(
            {{{255, 0, 0}, 500}, {{0, 200, 0}, 30}, {{10, 20, 250}, 7}, {{128, 128, 128}, 1}});
        q.addPixels(rgb.data(), rgb.size() / 3);
        // Room for 256 entries but only four colours: the result is not padded, and even the
        // colour of a single pixel among 538 gets its own entry.
        auto palette = q.buildPalette(256);
        EXPECT_EQ(palette.size(), 4u);
        EXPECT_TRUE(Holds(palette, 255, 0, 0) && Holds(palette, 0, 200, 0) &&
                    Holds(palette, 10, 20, 250) && Holds(palette, 128, 128, 128));
    }
    {
        SCOPED_TRACE("two clusters, two entries: their means");
        MedianCutQuantizer q;
        auto rgb =
            pixels({{{100, 0, 0}, 10}, {{110, 0, 0}, 10}, {{0, 0, 200}, 10}, {{0, 0, 220}, 10}});
        q.addPixels(rgb.data(), rgb.size() / 3);
        auto palette = q.buildPalette(2);
        ASSERT_EQ(palette.size(), 2u);
        // Equal counts make plain averages: (100 + 110) / 2 = 105 and (200 + 220) / 2 = 210.
        EXPECT_TRUE(Holds(palette, 105, 0, 0) && Holds(palette, 0, 0, 210));
    }
    {
        SCOPED_TRACE("a grey ramp into 16 entries: no value far from one");
        MedianCutQuantizer q;
        std::vector<BYTE> rgb;
        for (int v = 0; v < 256; ++v)
            rgb.insert(rgb.end(), {BYTE(v), BYTE(v), BYTE(v)});
        q.addPixels(rgb.data(), 256);
        const CapturePalette palette(q.buildPalette(16));
        EXPECT_EQ(palette.entries().size(), 16u);
        int worst = 0;
        for (int v = 0; v < 256; ++v) {
            const PALETTEENTRY& e = palette.entries()[palette.nearestIndex(v, v, v)];
            worst = std::max(worst, std::abs(e.peRed - v));
        }
        // An even split would give each entry 16 neighbouring greys, such as 0 to 15 with a mean
        // of 7.5, so no grey would be more than about 8 away. The limit of 12 leaves room for
        // uneven splits.
        EXPECT_LE(worst, 12);
    }
    EXPECT_TRUE(MedianCutQuantizer().buildPalette(256).empty());
}

TEST(CapturePalette, APaletteBuiltFromASolidColourHoldsThatColour)
{
    TempDir dir;
    HWND hWnd = OpenCaptureWindow(
        dir, "videotestsrc is-live=true pattern=solid-color foreground-color=0xff3366cc", 64, 48);
    ASSERT_TRUE(hWnd);
    EXPECT_FALSE(ReadStatus(hWnd).hPalCurrent) << "no palette before one is made";
    // The two arguments are the number of frames to sample and the most colours to keep.
    ASSERT_TRUE(capSendMessage(hWnd, WM_CAP_PAL_AUTOCREATE, 3, 256));
    const HPALETTE first = ReadStatus(hWnd).hPalCurrent;
    ASSERT_TRUE(first);
    EXPECT_TRUE(Holds(Entries(first), 0x33, 0x66, 0xcc));
    // This colour is not in the palette: it is 3, 6 and 4 away from the solid one, so the answer
    // comes from distance and not from an exact match.
    EXPECT_EQ(GetNearestPaletteIndex(first, RGB(0x30, 0x60, 0xd0)), 0u);

    // A new palette replaces it; the old handle then names nothing.
    ASSERT_TRUE(capSendMessage(hWnd, WM_CAP_PAL_AUTOCREATE, 1, 256));
    const HPALETTE second = ReadStatus(hWnd).hPalCurrent;
    EXPECT_NE(second, first);
    EXPECT_EQ(GetNearestPaletteIndex(first, RGB(0, 0, 0)), CLR_INVALID);
    EXPECT_EQ(GetPaletteEntries(first, 0, 0, nullptr), 0u);
    // Zero frames and 257 colours are both out of range. The refusal must leave the second palette
    // current, under the same handle.
    EXPECT_FALSE(capSendMessage(hWnd, WM_CAP_PAL_AUTOCREATE, 0, 256));
    EXPECT_FALSE(capSendMessage(hWnd, WM_CAP_PAL_AUTOCREATE, 1, 257));
    EXPECT_EQ(ReadStatus(hWnd).hPalCurrent, second);

    // Saved and opened in another window: the same colours.
    const std::string path = dir.file("solid.pal");
    ASSERT_TRUE(capPaletteSave(hWnd, path.c_str()));
    TempDir other;
    HWND hOther = OpenCaptureWindow(other, "test", 64, 48);
    ASSERT_TRUE(hOther);
    ASSERT_TRUE(capPaletteOpen(hOther, path.c_str()));
    EXPECT_TRUE(Same(Entries(ReadStatus(hOther).hPalCurrent), Entries(second)));
    CloseCaptureWindow(hOther);
    CloseCaptureWindow(hWnd);
    EXPECT_EQ(GetPaletteEntries(second, 0, 0, nullptr), 0u) << "gone with its window";
}

TEST(CapturePalette, PaletteOfTheTestPatternHasItsBars)
{
    TempDir dir;
    HWND hWnd = OpenCaptureWindow(dir, "test", 160, 120);
    ASSERT_TRUE(hWnd);
    ASSERT_TRUE(capSendMessage(hWnd, WM_CAP_PAL_AUTOCREATE, 2, 256));
    const auto entries = Entries(ReadStatus(hWnd).hPalCurrent);
    EXPECT_LE(entries.size(), 256u);
    // Holds() has no tolerance, so each bar must come through the conversion and the median cut
    // with its exact value, not averaged with a neighbour.
    for (Pixel bar : {Pixel{255, 255, 255}, Pixel{255, 255, 0}, Pixel{0, 255, 255},
                      Pixel{0, 255, 0}, Pixel{255, 0, 255}, Pixel{255, 0, 0}, Pixel{0, 0, 255}})
        EXPECT_TRUE(Holds(entries, bar.r, bar.g, bar.b)) << bar.r << "," << bar.g << "," << bar.b;
    CloseCaptureWindow(hWnd);
}

TEST(CapturePalette, TheShippedBwPalIsAGreyRampFoundBesideTheProgram)
{
    const std::string programDir = std::string(QAMO_BINARY_DIR) + "/qamo";
    CapturePalette bw;
    std::string why;
    ASSERT_TRUE(CapturePalette::load(programDir + "/bw.pal", bw, &why)) << why;
    ASSERT_EQ(bw.entries().size(), 256u);
    for (int i = 0; i < 256; ++i) {
        const PALETTEENTRY& e = bw.entries()[i];
        EXPECT_TRUE(e.peRed == i && e.peGreen == i && e.peBlue == i) << i;
    }

    TempDir cwd;
    // The new folder is empty, so the bare name can only be found beside the program. `cwd` is
    // declared before `inside` and therefore outlives it.
    ScopedCurrentDir inside(cwd.path());
    EXPECT_EQ(ResolvePaletteFile("bw.pal", programDir), programDir + "/bw.pal");
    EXPECT_EQ(ResolvePaletteFile("sub/bw.pal", programDir), "sub/bw.pal") << "only bare names";
    // A name found in neither place comes back unchanged.
    EXPECT_EQ(ResolvePaletteFile("other.pal", programDir), "other.pal");
    // The current directory comes first.
    std::vector<PALETTEENTRY> two = {{0, 0, 0, 0}, {255, 0, 0, 0}};
    ASSERT_TRUE(CapturePalette(two).save(cwd.file("bw.pal"), &why)) << why;
    EXPECT_EQ(ResolvePaletteFile("bw.pal", programDir), "bw.pal");
    HWND hWnd = OpenCaptureWindow(cwd, "test", 64, 48);
    ASSERT_TRUE(hWnd);
    ASSERT_TRUE(capPaletteOpen(hWnd, "bw.pal"));
    // Two entries rather than 256 greys show that the window, too, took the file from the current
    // directory.
    EXPECT_TRUE(Same(Entries(ReadStatus(hWnd).hPalCurrent), two));
    CloseCaptureWindow(hWnd);
}

TEST(CapturePalette, AFifoInThePlaceOfThePaletteFileIsRefusedWithoutWaiting)
{
    // Start-up opens "bw.pal" from the current folder; a FIFO there has no writer.
    TempDir cwd;
    ScopedCurrentDir inside(cwd.path());
    ASSERT_EQ(::mkfifo("bw.pal", 0600), 0);
    // Loading runs on its own thread, because a plain open of a FIFO for reading blocks until a
    // writer comes, and the test must be able to notice that.
    auto loading = std::async(std::launch::async, [] {
        CapturePalette palette;
        std::string why;
        const bool loaded = CapturePalette::load("bw.pal", palette, &why);
        return std::make_pair(loaded, why);
    });
    // The future from std::async waits for its thread when destroyed, so leaving by FAIL() alone
    // would hang. With O_NONBLOCK the writer's open returns at once even if no reader is there,
    // and closing it gives the reader end of file.
    if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // A writer lets the open return, so that the test can end.
        const int writer = ::open("bw.pal", O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        FAIL() << "the palette file's open waits for a writer";
    }
    const auto [loaded, why] = loading.get();
    EXPECT_FALSE(loaded);
    EXPECT_EQ(why, "not a palette file");
}
