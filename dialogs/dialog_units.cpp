/*
 * Turns layout units into pixels, using font sizes measured once, at construction.
 */
#include "dialogs/dialog_units.h"

#include <QFontMetrics>
#include <QWidget>

DialogUnits::DialogUnits(const QWidget* dialog)
{
    const QFontMetrics metrics(dialog->font());
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Average letter width, rounded: 390 pixels for 52 letters give 15, then 16 / 2 = 8.
    m_nBaseX = (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2;
    m_nBaseY = metrics.height();
}

int DialogUnits::x(int du) const
{
    // Adding half the divisor rounds to nearest: 7 units at base 6 give 44 / 4 = 11.
    return (du * m_nBaseX + 2) / 4;
}

int DialogUnits::y(int du) const
{
    return (du * m_nBaseY + 4) / 8;
}

void DialogUnits::place(QWidget* widget, int x, int y, int w, int h) const
{
    widget->setGeometry(this->x(x), this->y(y), this->x(w), this->y(h));
}
