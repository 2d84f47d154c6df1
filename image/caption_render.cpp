#include "image/caption_render.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

QImage RenderCaption(const QString& text, const CaptionLook& look, int width, int height)
{
    QImage image(std::max(width, 0), std::max(height, 0), QImage::Format_RGB888);
    image.fill(Qt::white);
    const QRect field = QRect(QPoint(0, 0), look.fieldSize) & image.rect();
    if (field.isEmpty())
        return image;

    QPainter painter(&image);
    painter.fillRect(field, look.base);
    const int b = std::max(look.borderWidth, 0);
    if (b > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.border);
        const QRect outer(QPoint(0, 0), look.fieldSize);
        painter.drawRect(QRect(outer.left(), outer.top(), outer.width(), b));
        painter.drawRect(QRect(outer.left(), outer.bottom() - b + 1, outer.width(), b));
        painter.drawRect(QRect(outer.left(), outer.top(), b, outer.height()));
        painter.drawRect(QRect(outer.right() - b + 1, outer.top(), b, outer.height()));
    }

    const int inset = b + std::max(look.margin, 0);
    const QRect textArea =
        QRect(QPoint(0, 0), look.fieldSize).adjusted(inset, inset, -inset, -inset);
    if (textArea.width() <= 0 || textArea.height() <= 0)
        return image;
    painter.setClipRect(QRect(QPoint(0, 0), look.fieldSize).adjusted(b, b, -b, -b));
    painter.setPen(look.text);

    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QFontMetricsF metrics(look.font, &image);
    qreal y = textArea.top();
    // Each paragraph is laid out on its own, as an edit field lays out its blocks.
    const QStringList paragraphs = QString(text).replace("\r\n", "\n").split('\n');
    for (const QString& paragraph : paragraphs) {
        if (y >= field.bottom() + 1)
            break;
        QTextLayout layout(paragraph, look.font, &image);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal lineY = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(textArea.width());
            line.setPosition(QPointF(0, lineY));
            lineY += line.height();
        }
        layout.endLayout();
        layout.draw(&painter, QPointF(textArea.left(), y));
        y += std::max(lineY, metrics.height());
    }
    return image;
}
