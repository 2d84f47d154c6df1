// The title picture shown while the program starts: its name, what it does, a camera sending
// pictures, and its version. Painted when asked for, at the screen's pixel density, so it is
// sharp everywhere and needs no image file beside the program.
#pragma once

#include <QPixmap>
#include <QSize>

inline constexpr QSize kStartupPictureSize(520, 317);

// The picture, kStartupPictureSize in device-independent pixels, drawn at devicePixelRatio.
QPixmap StartupPicture(qreal devicePixelRatio = 1.0);
