// Layout and row order of the image buffer: the frame's rows top first, then the caption strip
// rows, back to back. Free functions, so that a program without the application object can
// build and fill such a buffer too.
#pragma once

#include "image/image_type.h"
#include "platform/types.h"

#include <cstddef>

// Bytes a pixel takes for an image type: 3 for Rgb24, 1 for PaletteIndex8, 0 for any other type,
// which keeps no buffer.
unsigned ImageBytesPerPixel(ImageType imageType);

struct ImageBufferLayout {
    size_t rows = 0;  // frame rows plus strip rows
    size_t bytes = 0; // rows * width * bytes per pixel
};

// The buffer for a width x height frame with stripRows caption rows under it. False when the
// type keeps no buffer or the size does not fit in memory. A negative strip height counts as
// no strip: the buffer always holds the whole frame.
bool ComputeImageBufferLayout(unsigned width, unsigned height, int stripRows, ImageType imageType,
                              ImageBufferLayout& layout);

// Copies `height` rows of width * bytesPerPixel bytes from src to dst so that the last source
// row becomes the first destination row. Rows of dst from `height` on are left alone. src and
// dst must not overlap. Does nothing for a non-positive size, a null block or 0 bytes a pixel.
void ReverseImageRows(const BYTE* src, BYTE* dst, int height, int width, unsigned bytesPerPixel);
