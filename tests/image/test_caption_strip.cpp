/*
 * Paints captions with RenderCaption and judges the result mostly by where dark pixels fall; where
 * two renderings should match, whole images are compared instead. dark() decides what counts as
 * ink, and darkPixels, inkColumns and rowsWithInk build on it to answer how much, between which
 * columns and on how many rows. One test leaves rendering aside and gives StoreStripRows a
 * hand-made strip, to see which rows it copies under a picture. look() asks for DejaVu Sans, and
 * one test checks that this very font file is found.
 */
#include "image/caption_render.h"
#include "image/caption_strip.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <vector>

namespace
{

bool dark(Rgb c)
{
    // The weights add up to 32, so a grey keeps its own value: grey 99 is dark, grey 100 is not.
    return (c.r * 11 + c.g * 16 + c.b * 5) / 32 < 100;
}

// Both ranges leave out their end, and a negative toY stands for the image's height.
int darkPixels(const RgbImage& image, int fromX, int toX, int fromY = 0, int toY = -1)
{
    if (toY < 0)
        toY = image.height;
    int n = 0;
    for (int y = fromY; y < toY; ++y)
        for (int x = fromX; x < toX; ++x)
            n += dark(image.pixel(x, y)) ? 1 : 0;
    return n;
}

// The leftmost and rightmost columns holding a dark pixel; -1 when there is none.
std::pair<int, int> inkColumns(const RgbImage& image)
{
    int left = -1, right = -1;
    for (int x = 0; x < image.width; ++x)
        if (darkPixels(image, x, x + 1) > 0) {
            // left is set once, at the first column with ink, while right moves on to the last.
            left = left < 0 ? x : left;
            right = x;
        }
    return {left, right};
}

const Rgb kWhite{255, 255, 255};

// Rows of `image` between y0 and y1 that hold at least one dark pixel.
int rowsWithInk(const RgbImage& image, int x0, int x1, int y0, int y1)
{
    int rows = 0;
    for (int y = y0; y < y1; ++y)
        rows += darkPixels(image, x0, x1, y, y + 1) > 0 ? 1 : 0;
    return rows;
}

CaptionLook look(int w, int h)
{
    CaptionLook l;
    l.font = CaptionFont("DejaVu Sans", 12);
    l.fieldSize = QSize(w, h);
    return l;
}

// True when an installed font has character c.
bool installedFontHas(char32_t c)
{
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* chars = FcCharSetCreate();
    FcCharSetAddChar(chars, c);
    // The pattern keeps its own reference to the character set, so chars is still destroyed below.
    FcPatternAddCharSet(pattern, FC_CHARSET, chars);
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    // Lists the installed fonts whose coverage includes the pattern's set; one match is enough.
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    const bool has = fonts && fonts->nfont > 0;
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcCharSetDestroy(chars);
    FcPatternDestroy(pattern);
    return has;
}

} // namespace

TEST(CaptionStrip, AFieldNarrowerAndLowerThanTheStripIsDrawnWithWhiteBeyondIt)
{
    // The text window's field is 5 rows lower than the strip it fills.
    CaptionLook look;
    look.font = CaptionFont("DejaVu Sans", 14);
    look.fieldSize = QSize(120, 35);
    RgbImage strip = RenderCaption("Weather camera", look, 200, 40);
    ASSERT_EQ(strip.size(), QSize(200, 40));
    EXPECT_GT(darkPixels(strip, 0, 120), 40) << "the caption's text shows";
    EXPECT_EQ(darkPixels(strip, 121, 200), 0) << "beyond the field everything is white";
    // Row 37 lies in the five rows, 35 to 39, that the field leaves free.
    for (int x = 0; x < 200; ++x)
        ASSERT_EQ(strip.pixel(x, 37), kWhite) << "below the field is white";

    // An empty field is a plain strip: no text pixels inside the border.
    EXPECT_EQ(darkPixels(RenderCaption("", look, 200, 40), 4, 116), 0);
}

TEST(CaptionStrip, RowsLandUnderThePictureAndNeverPastTheBuffer)
{
    const unsigned W = 4, H = 3;
    RgbImage strip(W, 5, kWhite);
    for (int y = 0; y < 5; ++y)
        for (unsigned x = 0; x < W; ++x) {
            uint8_t* p = strip.bytes.data() + (size_t(y) * W + x) * 3;
            // Red tells the row and green the column: the pixel at row 4, column 3 is (41, 23,
            // 200).
            p[0] = uint8_t(10 * y + 1);
            p[1] = uint8_t(20 + x);
            p[2] = 200;
        }

    struct Case {
        int S;
        size_t rowsAllocated;
        int written;
    };
    // Rows are limited by both S and the room under the picture: with 3 + 2 rows allocated, only 2
    // of the 5 strip rows fit. A strip height of 0 or -3 copies none.
    for (Case c : {Case{5, H + 5, 5}, Case{5, H + 2, 2}, Case{0, H + 5, 0}, Case{-3, H + 5, 0}}) {
        SCOPED_TRACE(c.S);
        // A row is 12 bytes, so one row too many would land wholly in the 16 guard bytes. The 0xAB
        // fill also shows a write into the picture's rows.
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
    // The buffer holds 4 * 8 = 32 bytes, whereas five colour rows take 60.
    std::vector<BYTE> eight(W * (H + 5), 0);
    EXPECT_EQ(StoreStripRows(strip, eight.data(), W, H, 5, H + 5, ImageType::PaletteIndex8), 0)
        << "an 8-bit buffer has one byte a pixel: colour rows would overrun it";
}

TEST(CaptionRender, TextInTheFieldWhiteBeyondItAndNothingPastTheImage)
{
    const RgbImage strip = RenderCaption("Weather camera", look(150, 40), 200, 50);
    ASSERT_EQ(strip.size(), QSize(200, 50));
    ASSERT_EQ(strip.bytes.size(), size_t(200 * 50 * 3));
    EXPECT_GT(darkPixels(strip, 0, 150), 40) << "the caption's text shows";
    EXPECT_EQ(darkPixels(strip, 150, 200), 0) << "beyond the field everything is white";
    for (int x = 0; x < 200; ++x)
        ASSERT_EQ(strip.pixel(x, 45), kWhite) << "below the field is white";
    EXPECT_NE(strip.pixel(0, 20), kWhite) << "the field's border shows";
    EXPECT_EQ(darkPixels(RenderCaption("", look(150, 40), 200, 50), 2, 148), 0)
        << "an empty field shows no text";

    // Degenerate sizes never draw outside the image or fail.
    for (QSize size : {QSize(0, 0), QSize(-3, 10), QSize(10, -1)}) {
        const RgbImage none = RenderCaption("x", look(150, 40), size.width(), size.height());
        // The product is 0 only if a side is 0: size_t(-3) * 10 would wrap to a huge number, so a
        // negative size kept in the result would fail.
        EXPECT_EQ(size_t(none.width) * none.height, 0u);
        EXPECT_TRUE(none.bytes.empty());
    }
    EXPECT_EQ(darkPixels(RenderCaption("x", look(0, 0), 50, 20), 0, 50), 0);
    EXPECT_EQ(darkPixels(RenderCaption("x", look(9, 9), 50, 20), 0, 50), 0)
        << "a field with no room inside its margins";
}

TEST(CaptionRender, LinesBreakAtTheFieldsEdgeAndWhereTheUserBrokeThem)
{
    const QString words = "north roof camera above the river bank";
    const RgbImage wide = RenderCaption(words, look(600, 77), 600, 77);
    const RgbImage narrow = RenderCaption(words, look(120, 77), 120, 77);
    // Two pixels are left off at each side to keep the border out of the count.
    const int wideRows = rowsWithInk(wide, 0 + 2, 598, 2, 75);
    const int narrowRows = rowsWithInk(narrow, 2, 118, 2, 75);
    // Inked rows stand in for lines of text, and the margin of one half keeps small differences in
    // glyph height from passing as a wrap.
    EXPECT_GT(narrowRows, wideRows * 3 / 2)
        << "a narrow field wraps the same words onto more lines";

    const RgbImage two = RenderCaption("one\ntwo", look(300, 77), 300, 77);
    const RgbImage one = RenderCaption("one two", look(300, 77), 300, 77);
    EXPECT_GT(rowsWithInk(two, 2, 298, 2, 75), rowsWithInk(one, 2, 298, 2, 75) * 3 / 2)
        << "a line break starts a new line";
    EXPECT_EQ(RenderCaption("one\r\ntwo", look(300, 77), 300, 77), two);
    // Besides the tab the text holds a C0 control, DEL and the C1 control U+009B; the picture must
    // equal that of plain "one two".
    EXPECT_EQ(RenderCaption("one\ttwo\x01\x7f\u009b", look(300, 77), 300, 77), one)
        << "a tab is a space, other control characters show nothing";

    // Text that does not fit below the field's bottom edge is cut off there.
    const RgbImage low = RenderCaption("a\nb\nc\nd\ne\nf", look(100, 30), 100, 60);
    // The image goes on 30 rows below the field, so lines that ran over would show here.
    EXPECT_EQ(darkPixels(low, 0, 100, 30, 60), 0);
    EXPECT_FALSE(CaptionFits("a\nb\nc\nd\ne\nf", look(100, 30)));
    EXPECT_TRUE(CaptionFits("a", look(100, 30)));
}

// Captions in any language, painted the same each time, inside the field's border and aligned
// to the side their script starts from.
TEST(CaptionRender, CaptionsInAnyScriptStayInsideTheFieldOnTheirReadingSide)
{
    struct Case {
        const char* what;
        QString text;
        bool ink;
        bool rightToLeft;
        bool needsFont = false; // painted only where an installed font has its first character
    };
    const Case cases[] = {
        {"plain", "Weather camera", true, false},
        {"accents", QString::fromUtf8("Crème brûlée, Zürich, Øresund, Ångström"), true, false},
        {"CJK", QString::fromUtf8("東京タワーの天気、晴れ"), true, false, true},
        {"Hebrew", QString::fromUtf8("מצלמת מזג אוויר"), true, true},
        {"Arabic", QString::fromUtf8("كاميرا الطقس على السطح"), true, true},
        {"too long for a line",
         "Roofcameranorthlookingoverthehabourtowardsthelighthouseandthehills", true, false},
        {"a character no font has", QString(QChar(0xE000)), true, false},
        {"empty", "", false, false},
    };
    const int w = 160, h = 45;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the first character is looked up, and a machine without a font for it skips the
        // case.
        if (c.needsFont && !installedFontHas(char32_t(c.text.at(0).unicode())))
            continue;
        // The image is 40 columns wider and 10 rows taller than the field, so that ink running
        // over has somewhere to show.
        const RgbImage strip = RenderCaption(c.text, look(w, h), w + 40, h + 10);
        EXPECT_EQ(RenderCaption(c.text, look(w, h), w + 40, h + 10), strip)
            << "the same bytes every time";
        EXPECT_EQ(darkPixels(strip, w, w + 40), 0) << "nothing right of the field";
        EXPECT_EQ(darkPixels(strip, 0, w + 40, h, h + 10), 0) << "nothing below the field";
        // The border is grey, not dark: ink inside it is text.
        EXPECT_EQ(darkPixels(strip, 1, w - 1, 1, h - 1) > 0, c.ink);
        // Without ink inkColumns gives {-1, -1}, which would pass the left-margin check for no
        // reason.
        if (!c.ink)
            continue;
        const auto [left, right] = inkColumns(strip);
        if (c.rightToLeft) {
            // For w = 160 the bound is column 151, as far from the last column, 159, as column 8
            // below is from column 0.
            EXPECT_GE(right, w - 1 - 1 - 4 - 3) << "ends at the right margin";
            EXPECT_GT(left, 10) << "short of the left edge";
        } else {
            EXPECT_LE(left, 1 + 4 + 3) << "starts at the left margin";
        }
    }
    // Index 5 picks the word too long for a line, so the table's order matters here.
    const RgbImage wrapped = RenderCaption(cases[5].text, look(w, h), w, h);
    EXPECT_GE(rowsWithInk(wrapped, 1, w - 1, 1, h - 1), 20)
        << "a word too long for the field breaks onto the next line";
}

// A right-to-left paragraph shows a number that follows its words to their left; a
// left-to-right one to their right.
TEST(CaptionRender, EachLineRunsTheWayItsScriptReads)
{
    const int w = 200, h = 30;
    auto columns = [&](const char* utf8) {
        return inkColumns(RenderCaption(QString::fromUtf8(utf8), look(w, h), w, h));
    };
    const auto word = columns("שלום");
    const auto wordAndNumber = columns("שלום 42");
    EXPECT_EQ(wordAndNumber.second, word.second) << "the word stays at the right";
    // Ten pixels are more than a rounding shift, so the digits must have been placed there.
    EXPECT_LT(wordAndNumber.first, word.first - 10) << "the number goes to its left";

    const auto latin = columns("hello");
    const auto latinAndNumber = columns("hello 42");
    EXPECT_EQ(latinAndNumber.first, latin.first);
    EXPECT_GT(latinAndNumber.second, latin.second + 10);
}

TEST(CaptionRender, TheFontIsTheInstalledFileOrSaidToBeAnother)
{
    const CaptionFontFile dejavu = CaptionFontFileFor(CaptionFont("DejaVu Sans", 12));
    EXPECT_FALSE(dejavu.substituted);
    EXPECT_NE(dejavu.path.find("/DejaVuSans.ttf"), std::string::npos) << dejavu.path;
    EXPECT_NE(CaptionFontFileFor(CaptionFont("DejaVu Sans", 12, true)).path.find("Bold"),
              std::string::npos);

    const CaptionFont missing("No Such Font Family Anywhere", 12);
    const CaptionFontFile instead = CaptionFontFileFor(missing);
    EXPECT_TRUE(instead.substituted);
    EXPECT_FALSE(instead.path.empty()) << "fontconfig's nearest font paints it";
    CaptionLook l = look(150, 40);
    l.font = missing;
    EXPECT_GT(darkPixels(RenderCaption("Weather", l, 150, 40), 1, 149, 1, 39), 20);

    // Size, weight and slant change the pixels; pixels asked for win over points.
    const RgbImage regular = RenderCaption("Weather", look(150, 40), 150, 40);
    // Each font differs from look()'s in one respect only, so each of the three has to reach the
    // painter by itself.
    for (CaptionFont other : {CaptionFont("DejaVu Sans", 14), CaptionFont("DejaVu Sans", 12, true),
                              CaptionFont("DejaVu Sans", 12, false, true)}) {
        l.font = other;
        EXPECT_NE(RenderCaption("Weather", l, 150, 40), regular);
    }
    // At 96 dots an inch 12 points are 12 * 96 / 72 = 16 pixels, while 40 points would be about
    // 53; a match means pixelSize was used.
    CaptionFont pixels("DejaVu Sans", 40);
    pixels.pixelSize = 16;
    l.font = pixels;
    EXPECT_EQ(RenderCaption("Weather", l, 150, 40), regular) << "12 points are 16 pixels";
}
