#include "image/caption_strip.h"

#include <QHash>
#include <algorithm>
#include <cstring>

int StoreStripRows(const QImage& strip, BYTE* buffer, unsigned W, unsigned H, int S,
                   size_t rowsAllocated, ImageType imageType)
{
    if (!buffer || imageType != ImageType::Rgb24 || S <= 0 || W == 0 || rowsAllocated <= H)
        return 0;
    // Live captions store a strip for every frame: whole rows at a time, not a pixel each.
    const QImage rgb = strip.convertToFormat(QImage::Format_RGB888);
    const size_t rows = std::min<size_t>(static_cast<size_t>(S), rowsAllocated - H);
    const size_t rowBytes = static_cast<size_t>(W) * 3;
    const size_t covered = std::min<size_t>(static_cast<size_t>(std::max(rgb.width(), 0)), W) * 3;
    for (size_t y = 0; y < rows; ++y) {
        BYTE* dst = buffer + (H + y) * rowBytes;
        // What the field does not cover reads as white.
        if (static_cast<int>(y) >= rgb.height()) {
            std::memset(dst, 0xFF, rowBytes);
            continue;
        }
        std::memcpy(dst, rgb.constScanLine(static_cast<int>(y)), covered);
        std::memset(dst + covered, 0xFF, rowBytes - covered);
    }
    return static_cast<int>(rows);
}

int StoreStripIndices(const QImage& strip, BYTE* buffer, unsigned W, unsigned H, int S,
                      size_t rowsAllocated, const NearestPaletteIndex& nearest)
{
    if (!buffer || !nearest || S <= 0 || W == 0 || rowsAllocated <= H)
        return 0;
    const QImage rgb = strip.convertToFormat(QImage::Format_RGB32);
    const size_t rows = std::min<size_t>(static_cast<size_t>(S), rowsAllocated - H);
    // A caption has few colours: each is looked up in the palette once.
    QHash<QRgb, BYTE> known;
    auto indexOf = [&](QRgb c) {
        auto it = known.constFind(c);
        if (it != known.constEnd())
            return *it;
        return *known.insert(c, nearest(c));
    };
    for (size_t y = 0; y < rows; ++y) {
        BYTE* dst = buffer + (H + y) * W;
        const bool inStrip = static_cast<int>(y) < rgb.height();
        const auto* src =
            inStrip ? reinterpret_cast<const QRgb*>(rgb.constScanLine(int(y))) : nullptr;
        for (unsigned x = 0; x < W; ++x) {
            // What the field does not cover reads as white.
            const QRgb c =
                (src && static_cast<int>(x) < rgb.width()) ? src[x] : qRgb(255, 255, 255);
            dst[x] = indexOf(c);
        }
    }
    return static_cast<int>(rows);
}
