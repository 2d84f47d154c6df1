/*
 * Paints the start-up picture into a pixmap, back to front: gradient, camera with its trail and
 * photos, texts, then the film strip. Later layers cover earlier ones, so the order of the calls
 * matters. Coordinates are logical pixels, because the pixmap carries the device pixel ratio.
 */
#include "ui/startup_picture.h"

#include "ui/command_ids.h"
#include "ui/toolbar_icons.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace
{

const QColor kNight(0x14, 0x2c, 0x46);
const QColor kDusk(0x24, 0x5a, 0x88);
const QColor kPaper(0xf7, 0xf9, 0xfb);
const QColor kSoft(0xc9, 0xdc, 0xee);

QFont titleFont(int pixelSize, bool bold)
{
    // Sizes in pixels, not points, keep the text in step with the fixed text boxes whatever the
    // screen's DPI.
    QFont font("DejaVu Sans");
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// A small landscape photograph with a white border, as the camera sends them.
void photo(QPainter& p, QPointF centre, QSizeF size, qreal degrees)
{
    // The move, rotation and clip below last until restore, so the caller's coordinates come back
    // unchanged.
    p.save();
    p.translate(centre);
    p.rotate(degrees);
    // Centred on the origin so that the rotation turns the photo about its own middle: a size of
    // 38 by 29 runs from -19 to 19 across and -14.5 to 14.5 down.
    const QRectF outer(-size.width() / 2, -size.height() / 2, size.width(), size.height());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawRect(outer.translated(2, 3));
    p.setBrush(kPaper);
    p.drawRect(outer);
    const QRectF inner = outer.adjusted(3, 3, -3, -3);
    // The hills reach past the picture, the first starting a fifth of its width to the left, and
    // the clip keeps them off the white border.
    p.setClipRect(inner);
    QLinearGradient sky(inner.topLeft(), inner.bottomLeft());
    sky.setColorAt(0, QColor(0x5d, 0x9c, 0xe6));
    sky.setColorAt(1, QColor(0xb8, 0xd8, 0xf5));
    p.setBrush(sky);
    p.drawRect(inner);
    p.setBrush(QColor(0xf5, 0xc2, 0x3c));
    p.drawEllipse(QPointF(inner.right() - inner.width() * 0.25, inner.top() + inner.height() * 0.3),
                  inner.height() * 0.14, inner.height() * 0.14);
    p.setBrush(QColor(0x3f, 0x9b, 0x52));
    p.drawEllipse(QRectF(inner.left() - inner.width() * 0.2, inner.top() + inner.height() * 0.55,
                         inner.width() * 0.9, inner.height() * 0.9));
    p.setBrush(QColor(0x2f, 0x7f, 0x42));
    p.drawEllipse(QRectF(inner.left() + inner.width() * 0.4, inner.top() + inner.height() * 0.65,
                         inner.width() * 0.9, inner.height() * 0.8));
    p.restore();
}

// Sprocket holes along the bottom, a strip of film running under the picture.
void filmStrip(QPainter& p, const QRectF& band)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0c, 0x1b, 0x2b));
    p.drawRect(band);
    p.setBrush(QColor(0x3a, 0x5f, 0x84));
    const qreal hole = 10, step = 20;
    // With the band starting at 0, holes begin at 6, 26, 46 and so on; a hole that would touch or
    // cross the right edge is left out.
    for (qreal x = band.left() + 6; x + hole < band.right(); x += step) {
        p.drawRoundedRect(QRectF(x, band.top() + 4, hole, 7), 2, 2);
        // In a band 34 high the upper holes span 4 to 11 and the lower ones 23 to 30, which leaves
        // 4 pixels at both edges.
        p.drawRoundedRect(QRectF(x, band.bottom() - 11, hole, 7), 2, 2);
    }
}

} // namespace

QPixmap StartupPicture(qreal devicePixelRatio)
{
    // A ratio of 0 or less would leave no pixels to paint on, so it counts as 1.
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // At a ratio of 2 the pixmap has twice the pixels each way, while the drawing below keeps the
    // same coordinates.
    QPixmap pixmap(kStartupPictureSize * dpr);
    pixmap.setDevicePixelRatio(dpr);
    const QRectF all(QPointF(0, 0), QSizeF(kStartupPictureSize));

    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient background(all.topLeft(), all.bottomRight());
    background.setColorAt(0, kNight);
    background.setColorAt(1, kDusk);
    p.fillRect(all, background);

    // The camera on the left, sending its pictures up and away.
    PaintToolbarPicture(p, ID_VIDEO_SOURCE, QRectF(26, 92, 150, 150));
    QPen trail(QColor(255, 255, 255, 110), 2, Qt::DotLine, Qt::RoundCap);
    p.setPen(trail);
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    // The trail starts just inside the camera's square, whose right edge is at 26 + 150 = 176.
    path.moveTo(172, 160);
    path.cubicTo(200, 150, 205, 90, 236, 60);
    p.drawPath(path);
    photo(p, QPointF(186, 122), QSizeF(38, 29), -10);
    photo(p, QPointF(214, 70), QSizeF(46, 35), 6);

    // Name, purpose and version.
    const qreal textLeft = 262;
    p.setPen(kPaper);
    p.setFont(titleFont(70, true));
    p.drawText(QRectF(textLeft, 36, 240, 90), Qt::AlignLeft | Qt::AlignVCenter, "Qamo");
    p.setPen(kSoft);
    p.setFont(titleFont(18, false));
    p.drawText(QRectF(textLeft, 132, 240, 80), Qt::AlignLeft | Qt::AlignTop,
               "Live camera pictures\non your FTP server,\nframe after frame");
    p.setFont(titleFont(13, false));
    p.drawText(QRectF(textLeft, 208, 240, 20), Qt::AlignLeft | Qt::AlignTop,
               "Caption strip \u00b7 JPEG \u00b7 FTP upload");
    p.setPen(kPaper);
    p.setFont(titleFont(14, true));
    p.drawText(QRectF(textLeft, 240, 240, 24), Qt::AlignLeft | Qt::AlignVCenter, "Version 1.0");

    filmStrip(p, QRectF(0, all.bottom() - 34, all.width(), 34));
    // The painter is still in scope at the return, so painting is ended by hand before the pixmap
    // is handed over.
    p.end();
    return pixmap;
}
