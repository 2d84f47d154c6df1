#include "image/caption_strip.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

int StoreStripRows(const RgbImage& strip, BYTE* buffer, unsigned W, unsigned H, int S,
                   size_t rowsAllocated, ImageType imageType)
{
    if (!buffer || imageType != ImageType::Rgb24 || S <= 0 || W == 0 || rowsAllocated <= H)
        return 0;
    // Live captions store a strip for every frame: whole rows at a time, not a pixel each.
    const size_t rows = std::min<size_t>(static_cast<size_t>(S), rowsAllocated - H);
    const size_t rowBytes = static_cast<size_t>(W) * 3;
    const size_t covered = std::min<size_t>(static_cast<size_t>(std::max(strip.width, 0)), W) * 3;
    for (size_t y = 0; y < rows; ++y) {
        BYTE* dst = buffer + (H + y) * rowBytes;
        // What the field does not cover reads as white.
        if (static_cast<int>(y) >= strip.height) {
            std::memset(dst, 0xFF, rowBytes);
            continue;
        }
        std::memcpy(dst, strip.row(static_cast<int>(y)), covered);
        std::memset(dst + covered, 0xFF, rowBytes - covered);
    }
    return static_cast<int>(rows);
}

int StoreStripIndices(const RgbImage& strip, BYTE* buffer, unsigned W, unsigned H, int S,
                      size_t rowsAllocated, const NearestPaletteIndex& nearest)
{
    if (!buffer || !nearest || S <= 0 || W == 0 || rowsAllocated <= H)
        return 0;
    const size_t rows = std::min<size_t>(static_cast<size_t>(S), rowsAllocated - H);
    // A caption has few colours: each is looked up in the palette once.
    std::unordered_map<uint32_t, BYTE> known;
    auto indexOf = [&](Rgb c) {
        const uint32_t key = (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
        auto it = known.find(key);
        if (it != known.end())
            return it->second;
        return known.emplace(key, nearest(c)).first->second;
    };
    for (size_t y = 0; y < rows; ++y) {
        BYTE* dst = buffer + (H + y) * W;
        const bool inStrip = static_cast<int>(y) < strip.height;
        for (unsigned x = 0; x < W; ++x) {
            // What the field does not cover reads as white.
            const Rgb c = (inStrip && static_cast<int>(x) < strip.width)
                              ? strip.pixel(static_cast<int>(x), static_cast<int>(y))
                              : Rgb{255, 255, 255};
            dst[x] = indexOf(c);
        }
    }
    return static_cast<int>(rows);
}
