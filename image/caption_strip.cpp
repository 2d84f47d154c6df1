#include "image/caption_strip.h"

#include <algorithm>

int StoreStripRows(const QImage& strip, BYTE* buffer, unsigned W, unsigned H, int S,
                   size_t rowsAllocated, int imageType)
{
    if (!buffer || imageType != 0 || S <= 0 || W == 0 || rowsAllocated <= H)
        return 0;
    QImage rgb = strip.convertToFormat(QImage::Format_RGB888);
    const size_t rows = std::min<size_t>(static_cast<size_t>(S), rowsAllocated - H);
    const size_t rowBytes = static_cast<size_t>(W) * 3;
    for (size_t y = 0; y < rows; ++y) {
        BYTE* dst = buffer + (H + y) * rowBytes;
        for (unsigned x = 0; x < W; ++x) {
            // What the field does not cover reads as white.
            QRgb c = (static_cast<int>(x) < rgb.width() && static_cast<int>(y) < rgb.height())
                         ? rgb.pixel(static_cast<int>(x), static_cast<int>(y))
                         : qRgb(255, 255, 255);
            dst[x * 3 + 0] = static_cast<BYTE>(qRed(c));
            dst[x * 3 + 1] = static_cast<BYTE>(qGreen(c));
            dst[x * 3 + 2] = static_cast<BYTE>(qBlue(c));
        }
    }
    return static_cast<int>(rows);
}
