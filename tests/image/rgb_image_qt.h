// A painted strip seen as a QImage, for tests that compare it pixel by pixel with what a widget
// shows or read it with Qt's colour helpers.
#pragma once

#include "image/caption_render.h"

#include <QImage>

inline QImage AsQImage(const RgbImage& image)
{
    return QImage(image.bytes.data(), image.width, image.height, image.width * 3,
                  QImage::Format_RGB888)
        .copy();
}
