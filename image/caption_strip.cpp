#include "image/caption_strip.h"

#include <algorithm>
#include <cstring>

int StoreStripRows(const QImage& strip, BYTE* buffer, unsigned W, unsigned H, int S,
                   size_t rowsAllocated, int imageType)
{
    if (!buffer || imageType != 0 || S <= 0 || W == 0 || rowsAllocated <= H)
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
