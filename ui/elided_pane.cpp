/*
 * Fits one status line into whatever width the pane gets. Size hint, painting and tool tip all
 * start from the full label text, which is never altered; the cut version is worked out anew from
 * the current width each time. A trailing retry notice is split off first, so that the cut falls
 * on the text before it.
 */
#include "ui/elided_pane.h"

#include "ui/window_transfer.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStringList>
#include <QToolTip>
#include <algorithm>
#include <utility>

ElidedPane::ElidedPane(QWidget* parent, Qt::TextElideMode mode, QString shortest, int keepWhole)
    : QLabel(parent), mode_(mode), shortest_(std::move(shortest)), keepWhole_(keepWhole)
{
    setContentsMargins(3, 0, 3, 0);
    setTextFormat(Qt::PlainText);
}

qsizetype ElidedPane::tailStart() const
{
    return text().lastIndexOf(QString::fromLatin1(kNextAttemptText));
}

QSize ElidedPane::minimumSizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    const int line = fm.horizontalAdvance(text());
    int least = line <= keepWhole_ ? line : fm.horizontalAdvance(shortest_);
    if (const qsizetype tail = tailStart(); tail > 0 && line > keepWhole_) {
        // What failed and a word or two of why, then the wait.
        const QString head = text().left(tail);
        const qsizetype reason = head.indexOf(QStringLiteral(": "));
        // With "Open failed: Connection refused", the colon is at 11, so 11 + 2 + 8 = 21
        // characters stay: "Open failed: Connecti". Without a colon and space, the first 8 stay.
        const QString start = head.left(reason < 0 ? 8 : reason + 2 + 8);
        least = std::min(line, fm.horizontalAdvance(start + QChar(0x2026) + ' ') +
                                   fm.horizontalAdvance(text().mid(tail)));
    }
    return QSize(least + 8, QLabel::minimumSizeHint().height());
}

QString ElidedPane::fitted(int width) const
{
    const QFontMetrics fm = fontMetrics();
    const QString line = text();
    const qsizetype tail = tailStart();
    // A tail of 0 means nothing precedes the notice, and -1 that there is none; either way the
    // line is cut by the pane's mode.
    if (fm.horizontalAdvance(line) <= width || tail <= 0)
        return fm.elidedText(line, mode_, width);
    const QString end = line.mid(tail);
    // Negative when the notice alone is wider than the pane, hence the clamp to 0 below.
    const int room = width - fm.horizontalAdvance(' ' + end);
    return fm.elidedText(line.left(tail).trimmed(), Qt::ElideRight, std::max(room, 0)) + ' ' + end;
}

QString ElidedPane::shownText() const
{
    return fitted(contentsRect().width());
}

bool ElidedPane::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        QStringList lines;
        // Escaped because the joined lines are shown as rich text, where a "<" would otherwise
        // start a tag.
        if (fontMetrics().horizontalAdvance(text()) > contentsRect().width())
            lines << text().toHtmlEscaped();
        if (!description_.isEmpty())
            lines << description_.toHtmlEscaped();
        if (lines.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(),
                               "<qt>" + lines.join("<br>") + "</qt>", this);
        return true;
    }
    return QLabel::event(e);
}

void ElidedPane::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    drawFrame(&p);
    p.setPen(palette().color(foregroundRole()));
    p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}
