/*
 * Draws the local time as HH:MM:SS in white on a black box at the bottom right of an RGB frame, in
 * place, and returns the box it covered. The layout is worked out in top-down coordinates, and a
 * single helper turns these into memory positions, so the drawing code is the same for both row
 * orders.
 */
#include "capture/test_pattern_clock.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace
{

// Digits and the colon, 5 x 7 dots, one row a byte, the leftmost dot the highest of 5 bits.
constexpr uint8_t kGlyphs[11][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}, // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}, // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}, // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}, // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}, // 9
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}, // :
};
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kChars = 8; // HH:MM:SS

} // namespace

ClockPlace StampClock(std::vector<BYTE>& frame, int width, int height, std::time_t at,
                      CaptureDriver::Rows rows)
{
    // Two dots a pixel at 240 rows, and in proportion; never less than one.
    const int dot = std::max(1, height / 120);
    // Used twice: as the black border around the text and as the gap between the box and the
    // frame's edges.
    const int margin = 2 * dot;
    ClockPlace place;
    // The gap after the last character is dropped. At 320 x 240, dot is 2 and margin 4, so the box
    // is 8 * 6 * 2 - 2 + 8 = 102 wide and 7 * 2 + 8 = 22 high, with its corner at (214, 214).
    place.width = kChars * (kGlyphWidth + 1) * dot - dot + 2 * margin;
    place.height = kGlyphHeight * dot + 2 * margin;
    place.x = width - place.width - margin;
    place.y = height - place.height - margin;
    // A box that does not fit or a buffer that is too short leaves the frame untouched and returns
    // a default ClockPlace.
    if (place.x < 0 || place.y < 0 ||
        frame.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 3)
        return ClockPlace();

    std::tm local{};
    ::localtime_r(&at, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);

    // Row y from the top is row height - 1 - y in memory when the bottom row comes first.
    const bool topFirst = rows == CaptureDriver::Rows::TopFirst;
    auto pixel = [&](int x, int y) {
        // With 240 rows and the bottom row first, y = 0 is memory row 239; x is the same in both
        // orders.
        const int inMemory = topFirst ? y : height - 1 - y;
        return frame.data() + (static_cast<size_t>(inMemory) * width + x) * 3;
    };
    for (int y = place.y; y < place.y + place.height; ++y)
        std::fill_n(pixel(place.x, y), static_cast<size_t>(place.width) * 3, BYTE(0));
    for (int c = 0; c < kChars && text[c]; ++c) {
        // The glyph table holds the digits at their own value and the colon at index 10.
        const uint8_t* glyph = kGlyphs[text[c] == ':' ? 10 : text[c] - '0'];
        const int left = place.x + margin + c * (kGlyphWidth + 1) * dot;
        for (int row = 0; row < kGlyphHeight; ++row)
            for (int col = 0; col < kGlyphWidth; ++col) {
                // Column 0 tests the highest of the 5 bits, so 0x11 lights columns 0 and 4.
                if (!(glyph[row] & (0x10 >> col)))
                    continue;
                // Each lit dot becomes a square of dot x dot pixels. Every pixel row is looked up
                // anew, because the next row down lies earlier in memory when the bottom row comes
                // first.
                for (int dy = 0; dy < dot; ++dy)
                    std::fill_n(pixel(left + col * dot, place.y + margin + row * dot + dy),
                                static_cast<size_t>(dot) * 3, BYTE(255));
            }
    }
    return place;
}
