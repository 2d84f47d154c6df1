#include "ui/caption_field.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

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
    pal.setColor(QPalette::Base, look_.base);
    pal.setColor(QPalette::Text, look_.text);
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
    // The height of all lines from the top of the text, whatever the field scrolled to.
    const qreal margin = document()->documentMargin();
    qreal bottom = margin;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        bottom += blockBoundingRect(block).height();
    bottom -= margin; // the last block's rectangle holds the margin under the text
    return bottom <= viewport()->height() + 0.5;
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
        p.setBrush(look_.border);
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
