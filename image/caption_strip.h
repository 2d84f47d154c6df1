// The caption strip: the caption field's pixels (RenderCaption, image/caption_render.h) copied
// under the picture in the image buffer, as the buffer's image type holds pixels.
#pragma once

#include "image/caption_render.h"
#include "image/image_type.h"
#include "platform/types.h"

#include <cstddef>
#include <functional>

// Stores strip row y at buffer row H + y, red, green, blue, for an Rgb24 buffer of
// `rowsAllocated` rows of W pixels. Rows past the buffer are not written. Other image types
// store nothing. Returns the rows written.
int StoreStripRows(const RgbImage& strip, BYTE* buffer, unsigned W, unsigned H, int S,
                   size_t rowsAllocated, ImageType imageType);

// The palette index that stands for a colour in a PaletteIndex8 buffer.
using NearestPaletteIndex = std::function<BYTE(Rgb)>;

// Stores strip row y, as palette indices, at row H + y of a PaletteIndex8 buffer of
// `rowsAllocated` rows of W pixels: each pixel the index `nearest` gives for its colour. Rows
// past the buffer are not written. Returns the rows written.
int StoreStripIndices(const RgbImage& strip, BYTE* buffer, unsigned W, unsigned H, int S,
                      size_t rowsAllocated, const NearestPaletteIndex& nearest);
