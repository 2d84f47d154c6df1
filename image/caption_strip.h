// The caption strip: the caption field's pixels (RenderCaption, image/caption_render.h) copied
// under the picture in the image buffer.
#pragma once

#include "platform/types.h"

#include <QImage>
#include <cstddef>

// Stores strip row y at buffer row H + y, red, green, blue, for a 24-bit buffer (type 0) of
// `rowsAllocated` rows of W pixels. Rows past the buffer are not written. Other image types
// store nothing. Returns the rows written.
int StoreStripRows(const QImage& strip, BYTE* buffer, unsigned W, unsigned H, int S,
                   size_t rowsAllocated, int imageType);
