/*
 * Draws the toolbar pictures from vector shapes and wraps them as icons that Qt can ask for at
 * different sizes. A table pairs each command id with a paint function that works in grid units.
 * ToolbarIcon hands Qt an engine that holds just the command id; its requests end in
 * PaintToolbarPicture, which looks the id up, maps the grid onto the target rectangle and calls
 * the function. Disabled icons take a detour through an image, because greying works on pixels.
 * The paint functions leave their pen and brush set, and PaintToolbarPicture restores the painter
 * after them.
 */
#include "ui/toolbar_icons.h"

#include "ui/command_ids.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace
{

// One small set of colours and one outline for every picture, so the bars look of a piece.
const QColor kInk(0x26, 0x35, 0x45);
const QColor kBlue(0x3b, 0x7d, 0xd8);
const QColor kLightBlue(0xa9, 0xcb, 0xf2);
const QColor kGreen(0x2e, 0x9e, 0x4f);
const QColor kRed(0xd2, 0x3c, 0x32);
const QColor kAmber(0xf0, 0xa8, 0x1c);
const QColor kSand(0xf2, 0xd9, 0xa6);
const QColor kGrey(0x8a, 0x96, 0xa3);
const QColor kLightGrey(0xe1, 0xe6, 0xeb);
const QColor kWhite(Qt::white);

// Shapes are given on the 20 x 20 grid; outlines of one unit run along half units, so that they
// fall on whole pixels at 20 and at 40 pixels.
void outlined(QPainter& p, const QColor& fill, qreal width = 1.0)
{
    // The width is in grid units, so it grows with the painter's scale: 1.0 becomes 2 pixels in a
    // 40-pixel picture.
    QPen pen(kInk, width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(fill);
}

// Shapes filled without an outline.
void filled(QPainter& p, const QColor& fill)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
}

// Replaces the painter's pen and leaves the brush alone, so a shape drawn after it needs
// outlined() or filled() again, as in sliders().
void line(QPainter& p, const QColor& colour, qreal width, QPointF a, QPointF b)
{
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(a, b);
}

void camera(QPainter& p)
{
    outlined(p, kBlue);
    p.drawRoundedRect(QRectF(1.5, 5.5, 12, 10), 1.5, 1.5);
    QPolygonF hood;
    hood << QPointF(13.5, 9) << QPointF(18.5, 6) << QPointF(18.5, 15) << QPointF(13.5, 12);
    p.drawPolygon(hood);
    outlined(p, kLightBlue);
    p.drawEllipse(QPointF(7.5, 10.5), 2.5, 2.5);
    filled(p, kRed);
    p.drawEllipse(QPointF(3.75, 7.75), 0.9, 0.9);
}

void frameSize(QPainter& p)
{
    outlined(p, kLightBlue);
    p.drawRect(QRectF(1.5, 3.5, 17, 13));
    // A double arrow across the frame, corner to corner.
    line(p, kInk, 1.5, QPointF(5, 13), QPointF(15, 7));
    // The line ends inside both heads, so its round caps do not blunt the tips. The second head is
    // the first turned half round about (10, 10): each coordinate is 20 minus the other's, so
    // (3.5, 14) becomes (16.5, 6). Change them together.
    QPolygonF head1, head2;
    head1 << QPointF(3.5, 14) << QPointF(4.5, 10.2) << QPointF(6.6, 13.7);
    head2 << QPointF(16.5, 6) << QPointF(15.5, 9.8) << QPointF(13.4, 6.3);
    filled(p, kInk);
    p.drawPolygon(head1);
    p.drawPolygon(head2);
}

void display(QPainter& p)
{
    outlined(p, kGrey);
    p.drawRoundedRect(QRectF(1.5, 2.5, 17, 12), 1, 1);
    p.drawRect(QRectF(8.5, 14.5, 3, 2));
    p.drawRoundedRect(QRectF(5.5, 16.5, 9, 1.5), 0.5, 0.5);
    outlined(p, kBlue);
    p.drawRect(QRectF(3.5, 4.5, 13, 8));
    // Brightness and contrast: a disc half light, half dark.
    filled(p, kWhite);
    p.drawEllipse(QPointF(10, 8.5), 3, 3);
    // Changes the brush alone: the pen is still the empty one from filled().
    p.setBrush(kInk);
    // Qt counts pie angles in sixteenths of a degree, counter-clockwise from three o'clock.
    // Starting at 90 degrees and spanning 180 darkens the left half of the disc above, whose
    // bounding square this is.
    p.drawPie(QRectF(7, 5.5, 6, 6), 90 * 16, 180 * 16);
}

void sliders(QPainter& p)
{
    const qreal ys[] = {4.5, 10, 15.5};
    // The centre of each knob on its track, read with the same index as ys and fills: 12.5 gives a
    // knob from 11 to 14.
    const qreal knobs[] = {12.5, 6.5, 10.5};
    const QColor fills[] = {kAmber, kBlue, kGreen};
    for (int i = 0; i < 3; ++i) {
        line(p, kGrey, 1.5, QPointF(2.5, ys[i]), QPointF(17.5, ys[i]));
        outlined(p, fills[i]);
        p.drawRoundedRect(QRectF(knobs[i] - 1.5, ys[i] - 2.5, 3, 5), 1, 1);
    }
}

void paste(QPainter& p)
{
    // Painted back to front: the board, its clip, then the sheet, which covers the board's lower
    // right corner.
    outlined(p, kAmber);
    p.drawRoundedRect(QRectF(2.5, 3.5, 11, 14), 1, 1);
    outlined(p, kGrey);
    p.drawRoundedRect(QRectF(5.5, 1.5, 5, 3), 1, 1);
    outlined(p, kWhite);
    p.drawRect(QRectF(8.5, 7.5, 9, 11));
    for (qreal y : {10.5, 12.5, 14.5, 16.5})
        line(p, kGrey, 1.0, QPointF(10.5, y), QPointF(15.5, y));
}

void about(QPainter& p)
{
    outlined(p, kBlue);
    p.drawEllipse(QPointF(10, 10), 8.5, 8.5);
    filled(p, kWhite);
    p.drawEllipse(QPointF(10, 5.75), 1.5, 1.5);
    p.drawRoundedRect(QRectF(8.6, 8.5, 2.8, 7), 0.8, 0.8);
}

// A plug and its socket, apart (not connected) or pushed together (connected).
void plug(QPainter& p, bool together)
{
    // The halves are 5 units apart, from 7.5 to 12.5, and each moves by half of that, so that they
    // meet at x = 10.
    const qreal shift = together ? 2.5 : 0;
    line(p, kInk, 1.5, QPointF(0.5, 10.5), QPointF(2, 10.5));
    line(p, kInk, 1.5, QPointF(18, 10.5), QPointF(19.5, 10.5));
    // The prongs come before the bodies, so that the left body covers their inner ends.
    if (!together) {
        line(p, kInk, 1.5, QPointF(7.5, 8.5), QPointF(10.5, 8.5));
        line(p, kInk, 1.5, QPointF(7.5, 12.5), QPointF(10.5, 12.5));
    }
    outlined(p, kGreen);
    p.drawRoundedRect(QRectF(1.5 + shift, 5.5, 6, 10), 1.5, 1.5);
    outlined(p, kGrey);
    p.drawRoundedRect(QRectF(12.5 - shift, 5.5, 6, 10), 1.5, 1.5);
    if (together) {
        // A spark where the two halves meet.
        line(p, kAmber, 1.5, QPointF(10, 1), QPointF(10, 3.5));
        line(p, kAmber, 1.5, QPointF(6.5, 1.5), QPointF(7.5, 3.5));
        line(p, kAmber, 1.5, QPointF(13.5, 1.5), QPointF(12.5, 3.5));
    }
}

void upload(QPainter& p)
{
    QPolygonF arrow;
    arrow << QPointF(10, 1.5) << QPointF(16.5, 8.5) << QPointF(12.5, 8.5) << QPointF(12.5, 14.5)
          << QPointF(7.5, 14.5) << QPointF(7.5, 8.5) << QPointF(3.5, 8.5);
    outlined(p, kGreen);
    p.drawPolygon(arrow);
    line(p, kInk, 1.5, QPointF(2.5, 17.5), QPointF(17.5, 17.5));
}

void stop(QPainter& p)
{
    QPolygonF octagon;
    const qreal r = 8.5;
    for (int i = 0; i < 8; ++i) {
        // Starting at 22.5 degrees gives the octagon a flat top and flat sides; from 0 it would
        // stand on a corner. The first corner lands at about (17.85, 13.25).
        const qreal a = (22.5 + 45.0 * i) * M_PI / 180.0;
        octagon << QPointF(10 + r * std::cos(a), 10 + r * std::sin(a));
    }
    outlined(p, kRed);
    p.drawPolygon(octagon);
    filled(p, kWhite);
    p.drawRoundedRect(QRectF(5, 8.5, 10, 3), 0.8, 0.8);
}

void snowflake(QPainter& p)
{
    const QPointF c(10, 10);
    for (int i = 0; i < 6; ++i) {
        const qreal a = (90.0 + 60.0 * i) * M_PI / 180.0;
        // The sine is negated because y grows downwards: the first arm, at 90 degrees, points up
        // and ends at (10, 2).
        const QPointF dir(std::cos(a), -std::sin(a));
        const QPointF tip = c + 8.0 * dir;
        line(p, kBlue, 1.5, c, tip);
        // Two short branches near the tip.
        const QPointF at = c + 5.0 * dir;
        for (qreal turn : {-45.0, 45.0}) {
            const qreal b = a + turn * M_PI / 180.0;
            line(p, kBlue, 1.25, at, at + 2.8 * QPointF(std::cos(b), -std::sin(b)));
        }
    }
    // Comes last, so that the disc covers the point where the six arms meet.
    outlined(p, kWhite);
    p.drawEllipse(c, 1.5, 1.5);
}

void overlay(QPainter& p)
{
    outlined(p, kLightGrey);
    p.drawRect(QRectF(1.5, 2.5, 12, 9));
    QColor front = kBlue;
    // Slightly transparent, so that the covered corner of the back frame shows through.
    front.setAlpha(210);
    outlined(p, front);
    p.drawRect(QRectF(6.5, 8.5, 12, 9));
}

void eye(QPainter& p)
{
    QPainterPath almond;
    almond.moveTo(1.5, 10);
    // A quadratic curve reaches half way to its control point: with the ends at y = 10 and the
    // control at 1.5, the lid peaks at 5.75. The iris, from 6.5 to 13.5, therefore fits between
    // the lids.
    almond.quadTo(10, 1.5, 18.5, 10);
    almond.quadTo(10, 18.5, 1.5, 10);
    outlined(p, kWhite);
    p.drawPath(almond);
    outlined(p, kBlue);
    p.drawEllipse(QPointF(10, 10), 3.5, 3.5);
    filled(p, kInk);
    p.drawEllipse(QPointF(10, 10), 1.5, 1.5);
}

void palette(QPainter& p)
{
    QPainterPath board;
    board.addEllipse(QRectF(1.5, 3, 17, 14));
    QPainterPath thumb;
    thumb.addEllipse(QRectF(11.5, 11, 4, 3.5));
    QPainterPath notch;
    notch.addEllipse(QRectF(14.5, 13.5, 6, 5));
    outlined(p, kSand);
    // The hole and the notch are cut out of the path instead of painted over, so the button's
    // background shows through them.
    p.drawPath(board.subtracted(thumb).subtracted(notch));
    const struct {
        QPointF at;
        QColor colour;
    } dots[] = {
        {{5.5, 8.5}, kRed}, {{9.5, 6.5}, kAmber}, {{13.75, 7.25}, kGreen}, {{6, 12.75}, kBlue}};
    for (const auto& d : dots) {
        outlined(p, d.colour, 0.75);
        p.drawEllipse(d.at, 2, 2);
    }
}

void plugApart(QPainter& p)
{
    plug(p, false);
}
void plugTogether(QPainter& p)
{
    plug(p, true);
}

// One row of the table below. The function draws on the 20 x 20 grid and relies on its caller for
// scaling and for restoring the painter.
struct Picture {
    UINT commandId;
    void (*paint)(QPainter&);
};

// A new picture needs a paint function above and a row here. With two rows for one command, the
// first would win.
const Picture kPictures[] = {
    {ID_CONNECT_OPEN, plugApart},
    {ID_CONNECT_CLOSE, plugTogether},
    {ID_VIDEO_SOURCE, camera},
    {ID_VIDEO_FORMAT, frameSize},
    {ID_VIDEO_SETUP, display},
    {ID_VIDEO_TRANSFER_PARAMETERS, sliders},
    {ID_EDIT_PASTE, paste},
    {ID_APP_ABOUT, about},
    {ID_VIDEO_START_TRANSFER, upload},
    {ID_VIDEO_STOP_TRANSFER, stop},
    {ID_VIEW_FREEZE, snowflake},
    {ID_VIEW_OVERLAY, overlay},
    {ID_VIEW_PREVIEW, eye},
    {ID_VIDEO_GENERATE_PALETTE, palette},
};

// Null for a command without a row. The pointer leads into the constant table, so it needs no
// freeing.
const Picture* findPicture(UINT commandId)
{
    for (const Picture& picture : kPictures)
        if (picture.commandId == commandId)
            return &picture;
    return nullptr;
}

// A disabled picture: its own shapes in grey, faded.
QImage greyed(const QImage& picture)
{
    // Straight alpha is needed here: in premultiplied pixels the half-covered edges are already
    // darkened, which would falsify their grey, and qRgba below writes unmultiplied values.
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // Squeezes the range to light greys: black becomes 96 and white 223. Opaque pixels
            // drop to an alpha of 153, and clear ones stay clear.
            const int g = 96 + qGray(row[x]) / 2;
            row[x] = qRgba(g, g, g, qAlpha(row[x]) * 3 / 5);
        }
    }
    return out;
}

// The size is in real pixels. A command without a picture gives a fully transparent image.
QImage renderPicture(UINT commandId, QSize size, QIcon::Mode mode)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the shapes do not cover the whole square.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read, copied or greyed.
        QPainter p(&image);
        PaintToolbarPicture(p, commandId, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    return mode == QIcon::Disabled ? greyed(image) : image;
}

// Keeps no rendered pictures, so there is nothing to refresh when the size or the screen changes.
// Active and selected icons look like normal ones, and the on/off state is ignored.
class ToolbarIconEngine : public QIconEngine
{
  public:
    explicit ToolbarIconEngine(UINT commandId) : commandId_(commandId) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        if (mode != QIcon::Disabled) {
            PaintToolbarPicture(*painter, commandId_, rect);
            return;
        }
        // The image is made in device pixels and then marked with the ratio: a 20 x 20 rectangle
        // at ratio 2 gets a 40 x 40 image, drawn without enlarging.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QImage image = renderPicture(commandId_, rect.size() * dpr, mode);
        image.setDevicePixelRatio(dpr);
        painter->drawImage(rect, image);
    }

    // Qt asks for size x device pixel ratio on a high-density screen; the picture is drawn
    // afresh at that size.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        return QPixmap::fromImage(renderPicture(commandId_, size, mode));
    }

    QIconEngine* clone() const override { return new ToolbarIconEngine(commandId_); }
    QString key() const override { return QStringLiteral("qamo-toolbar"); }

  private:
    UINT commandId_;
};

} // namespace

bool HasToolbarPicture(UINT commandId)
{
    return findPicture(commandId) != nullptr;
}

void PaintToolbarPicture(QPainter& painter, UINT commandId, const QRectF& rect)
{
    const Picture* picture = findPicture(commandId);
    if (!picture)
        return;
    // The paint functions change the pen and brush, and the lines below the transform and a render
    // hint; the caller gets its painter back as it was.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves before scaling, so that the offset counts in the caller's units; the other way round
    // it would be scaled too.
    painter.translate(rect.topLeft());
    // Width and height scale separately, so a rectangle that is not square stretches the picture.
    painter.scale(rect.width() / 20.0, rect.height() / 20.0);
    picture->paint(painter);
    painter.restore();
}

QIcon ToolbarIcon(UINT commandId)
{
    // An engine for an unknown command would make an icon that paints nothing yet does not count
    // as null.
    if (!HasToolbarPicture(commandId))
        return QIcon();
    // The QIcon takes ownership of the engine.
    return QIcon(new ToolbarIconEngine(commandId));
}
