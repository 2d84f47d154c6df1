/*
 * Works out how large an image buffer must be and copies a picture upside down from one block to
 * another. The size calculation looks up the bytes per pixel from the image type, while the row
 * reversal takes that figure from its caller.
 */
#include "image/row_order.h"

#include <algorithm>
#include <cstring>

unsigned ImageBytesPerPixel(ImageType imageType)
{
    switch (imageType) {
    case ImageType::Rgb24:
        return 3;
    case ImageType::PaletteIndex8:
        return 1;
    default:
        return 0;
    }
}

bool ComputeImageBufferLayout(unsigned width, unsigned height, int stripRows, ImageType imageType,
                              ImageBufferLayout& layout)
{
    const unsigned bytesPerPixel = ImageBytesPerPixel(imageType);
    if (bytesPerPixel == 0)
        return false;
    const size_t rows = size_t(height) + size_t(std::max(stripRows, 0));
    size_t rowBytes = 0;
    size_t bytes = 0;
    // A wrapped product would pass for a small, valid size. The layout is written only once both
    // products fit, so a failed call leaves it unchanged.
    if (__builtin_mul_overflow(size_t(width), size_t(bytesPerPixel), &rowBytes) ||
        __builtin_mul_overflow(rows, rowBytes, &bytes))
        return false;
    layout.rows = rows;
    layout.bytes = bytes;
    return true;
}

void ReverseImageRows(const BYTE* src, BYTE* dst, int height, int width, unsigned bytesPerPixel)
{
    if (!src || !dst || height <= 0 || width <= 0 || bytesPerPixel == 0)
        return;
    const size_t rowBytes = size_t(width) * bytesPerPixel;
    // From the outside in: the top and bottom rows change places, then the next pair.
    size_t top = 0;
    size_t bottom = size_t(height) - 1;
    for (; top < bottom; ++top, --bottom) {
        std::memcpy(dst + top * rowBytes, src + bottom * rowBytes, rowBytes);
        std::memcpy(dst + bottom * rowBytes, src + top * rowBytes, rowBytes);
    }
    // An odd height leaves a middle row: of 5 rows, the loop handles 0 with 4 and 1 with 3, and
    // row 2 is copied here.
    if (top == bottom)
        std::memcpy(dst + top * rowBytes, src + top * rowBytes, rowBytes);
}
