// The caption strip: the pixels of the caption field, as the user sees it, copied under the
// picture in the image buffer.
#pragma once

#include "platform/types.h"

#include <QFont>
#include <QImage>
#include <QString>
#include <cstddef>

class QPlainTextEdit;
class QWidget;

// A caption field like the text window's: multi-line, lines wrapping at its right edge, no
// scroll bars, black text on white.
QPlainTextEdit* CreateCaptionField(QWidget* parent = nullptr);

// The field's pixels from its top-left corner, width x height; white where the field does not
// reach.
QImage GrabCaptionField(QWidget* field, int width, int height);

// Stores strip row y at buffer row H + y, red, green, blue, for a 24-bit buffer (type 0) of
// `rowsAllocated` rows of W pixels. Rows past the buffer are not written. Other image types
// store nothing. Returns the rows written.
int StoreStripRows(const QImage& strip, BYTE* buffer, unsigned W, unsigned H, int S,
                   size_t rowsAllocated, int imageType);
