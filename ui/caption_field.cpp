#include "ui/caption_field.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

namespace
{

QColor qtColour(Rgb c)
{
    return QColor(c.r, c.g, c.b);
}

} // namespace

CaptionField::CaptionField(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);

    // The style's own frame would differ from the strip's border: the field draws the border
    // itself, in the margin left around the text area.
    setFrameStyle(QFrame::NoFrame);
    const int b = std::max(look_.borderWidth, 0);
    setViewportMargins(b, b, b, b);
    document()->setDocumentMargin(std::max(look_.margin, 0));
    QPalette pal = palette();
    pal.setColor(QPalette::Base, qtColour(look_.base));
    pal.setColor(QPalette::Text, qtColour(look_.text));
    setPalette(pal);
}

CaptionLook CaptionField::look() const
{
    CaptionLook look = look_;
    look.font = font();
    look.fieldSize = size();
    return look;
}

bool CaptionField::textFits() const
{
    // Measured as the strip lays it out, which is what goes under the picture.
    return CaptionFits(toPlainText(), look());
}

void CaptionField::paintEvent(QPaintEvent* event)
{
    if (editing_)
        return QPlainTextEdit::paintEvent(event);
    // Not being typed into, the field shows the strip itself, painted as it goes under the
    // picture: the same font file, glyphs, line breaks and pixels.
    const RgbImage strip = RenderCaption(toPlainText(), look(), width(), height());
    const QImage image(strip.bytes.data(), strip.width, strip.height, strip.width * 3,
                       QImage::Format_RGB888);
    QPainter p(viewport());
    p.drawImage(-viewport()->pos(), image);
}

void CaptionField::focusInEvent(QFocusEvent* event)
{
    editing_ = true;
    QPlainTextEdit::focusInEvent(event);
    viewport()->update();
}

void CaptionField::focusOutEvent(QFocusEvent* event)
{
    editing_ = false;
    QPlainTextEdit::focusOutEvent(event);
    viewport()->update();
}

void CaptionField::showTop()
{
    verticalScrollBar()->setValue(0);
}

void CaptionField::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    showTop();
}

void CaptionField::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        showTop();
}

bool CaptionField::event(QEvent* event)
{
    const bool handled = QPlainTextEdit::event(event);
    if (event->type() == QEvent::Paint) {
        const int b = std::max(look_.borderWidth, 0);
        QPainter p(this);
        p.setPen(Qt::NoPen);
        p.setBrush(qtColour(look_.border));
        const QRect r = rect();
        p.drawRect(QRect(r.left(), r.top(), r.width(), b));
        p.drawRect(QRect(r.left(), r.bottom() - b + 1, r.width(), b));
        p.drawRect(QRect(r.left(), r.top(), b, r.height()));
        p.drawRect(QRect(r.right() - b + 1, r.top(), b, r.height()));
    }
    return handled;
}

// Runs an edit and takes it back when its text no longer fits in the field.
template <typename Edit> void CaptionField::refuseOverflow(Edit edit)
{
    const QString before = toPlainText();
    const int position = textCursor().position();
    edit();
    if (textFits() || toPlainText() == before) {
        showTop();
        return;
    }
    setPlainText(before);
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::min(position, static_cast<int>(before.size())));
    setTextCursor(cursor);
    showTop();
    QApplication::beep();
}

void CaptionField::keyPressEvent(QKeyEvent* event)
{
    refuseOverflow([&] { QPlainTextEdit::keyPressEvent(event); });
}

void CaptionField::insertFromMimeData(const QMimeData* source)
{
    refuseOverflow([&] { QPlainTextEdit::insertFromMimeData(source); });
}
