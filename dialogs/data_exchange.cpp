/*
 * Each DDX function copies one value between a control and a variable in the direction the shared
 * CDataExchange holds, and the DDV functions test that variable, not the control, when saving. A
 * DDV call therefore belongs after the DDX call of its field. The first Fail() latches the
 * exchange and later calls return without effect, so the order of calls decides which message
 * shows and which variables are already written.
 */
#include "dialogs/data_exchange.h"

#include "platform/message_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <cmath>
#include <cstdio>
#include <cstdlib>

void CDataExchange::Fail(QWidget* field, const QString& message)
{
    if (m_bFailed)
        return;
    m_bFailed = true;
    ShowMessageBox(message.toStdString(), std::string(), MB_OK | MB_ICONWARNING);
    if (field) {
        field->setFocus(Qt::OtherFocusReason);
        // With the refused text selected, the next key typed replaces it; a field that is not a
        // line edit only gets the focus.
        if (auto* edit = qobject_cast<QLineEdit*>(field))
            edit->selectAll();
    }
}

QString MessageNumber()
{
    return QStringLiteral("Please enter a number.");
}

QString MessageNumberRange(double min, double max)
{
    // Six significant digits in the shorter notation: 0.5 stays "0.5", while 1000000 becomes
    // "1e+06".
    return QStringLiteral("Please enter a number between %1 and %2.")
        .arg(QString::number(min, 'g', 6), QString::number(max, 'g', 6));
}

QString MessagePositiveInteger()
{
    return QStringLiteral("Please enter a positive integer.");
}

QString MessageIntegerRange(unsigned min, unsigned max)
{
    return QStringLiteral("Please enter an integer between %1 and %2.").arg(min).arg(max);
}

QString MessageMaxChars(int max)
{
    return QStringLiteral("Please enter no more than %1 characters.").arg(max);
}

void DDX_Text(CDataExchange& dx, QLineEdit* edit, std::string& value)
{
    if (!dx.ok())
        return;
    if (dx.m_bSaveAndValidate)
        value = edit->text().toStdString();
    else
        edit->setText(QString::fromStdString(value));
}

void DDX_Text(CDataExchange& dx, QComboBox* combo, std::string& value)
{
    if (!dx.ok())
        return;
    if (dx.m_bSaveAndValidate) {
        value = combo->currentText().toStdString();
        return;
    }
    // The first entry that begins with the value, letter case ignored; else the value itself.
    const QString text = QString::fromStdString(value);
    // The first match wins even over a later exact one: "clip" with the entries "Clip2" and "clip"
    // selects "Clip2".
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).startsWith(text, Qt::CaseInsensitive)) {
            combo->setCurrentIndex(i);
            return;
        }
    }
    // Takes effect only on an editable combo box.
    combo->setEditText(text);
}

static void checkLength(CDataExchange& dx, QWidget* field, const std::string& value, int nChars)
{
    // Counts UTF-16 units, as QLineEdit's own limit does, not the bytes of the UTF-8 string: "é"
    // is two bytes but counts as one.
    if (dx.m_bSaveAndValidate && QString::fromStdString(value).size() > nChars)
        dx.Fail(field, MessageMaxChars(nChars));
}

void DDV_MaxChars(CDataExchange& dx, QLineEdit* edit, const std::string& value, int nChars)
{
    if (!dx.ok())
        return;
    // Also cuts text already in the field, so a longer value loaded before this call shows
    // shortened.
    if (!dx.m_bSaveAndValidate)
        edit->setMaxLength(nChars);
    checkLength(dx, edit, value, nChars);
}

void DDV_NotBlank(CDataExchange& dx, QLineEdit* edit, const std::string& value,
                  const QString& message)
{
    // An empty string has no such character either and is refused too; only spaces and tabs count
    // as blank.
    if (dx.ok() && dx.m_bSaveAndValidate && value.find_first_not_of(" \t") == std::string::npos)
        dx.Fail(edit, message);
}

void DDV_MaxChars(CDataExchange& dx, QComboBox* combo, const std::string& value, int nChars)
{
    if (dx.ok())
        checkLength(dx, combo, value, nChars);
}

void DDX_Text(CDataExchange& dx, QLineEdit* edit, UINT& value)
{
    if (!dx.ok())
        return;
    if (!dx.m_bSaveAndValidate) {
        edit->setText(QString::number(value));
        return;
    }
    // Digits only, with blanks around them; a sign or a number past 32 bits is refused.
    const QString text = edit->text().trimmed();
    // The digits are checked by hand because toULongLong alone would take a sign such as "+5".
    bool parsed = !text.isEmpty();
    for (QChar c : text)
        parsed = parsed && c >= u'0' && c <= u'9';
    // Clears parsed again when the number does not fit 64 bits; 4294967296 does fit, and is caught
    // by the comparison below. A refused text leaves value unchanged.
    const qulonglong number = parsed ? text.toULongLong(&parsed) : 0;
    if (!parsed || number > 0xFFFFFFFFull) {
        dx.Fail(edit, MessagePositiveInteger());
        return;
    }
    value = UINT(number);
}

void DDV_MinMaxUInt(CDataExchange& dx, QLineEdit* edit, UINT value, UINT min, UINT max)
{
    if (dx.ok() && dx.m_bSaveAndValidate && (value < min || value > max))
        dx.Fail(edit, MessageIntegerRange(min, max));
}

void DDX_Text(CDataExchange& dx, QLineEdit* edit, float& value)
{
    if (!dx.ok())
        return;
    if (!dx.m_bSaveAndValidate) {
        char shown[64];
        // Six digits hide the float's rounding error: 0.1f shows as "0.1". The decimal point
        // follows the C locale, as it does for strtod below.
        std::snprintf(shown, sizeof shown, "%.*g", 6, double(value));
        edit->setText(QString::fromLatin1(shown));
        return;
    }
    // At most 31 characters are looked at; the whole of them must be one finite number.
    const std::string text = edit->text().left(31).toStdString();
    const char* begin = text.c_str();
    char* end = nullptr;
    const double number = std::strtod(begin, &end);
    // strtod skips leading blanks itself but stops at trailing ones, so "1.5 " passes and "1.5x"
    // does not.
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    // strtod also reads "inf" and "nan" and turns 1e999 into infinity, hence the finite test; the
    // limit keeps the cast to float in range.
    if (end == begin || *end != '\0' || !std::isfinite(number) ||
        std::fabs(number) > 3.402823466e+38) {
        dx.Fail(edit, MessageNumber());
        return;
    }
    value = float(number);
}

void DDV_MinMaxFloat(CDataExchange& dx, QLineEdit* edit, float value, float min, float max)
{
    if (dx.ok() && dx.m_bSaveAndValidate && (value < min || value > max))
        dx.Fail(edit, MessageNumberRange(min, max));
}

void DDX_Check(CDataExchange& dx, QCheckBox* box, BOOL& value)
{
    if (!dx.ok())
        return;
    if (dx.m_bSaveAndValidate)
        value = box->isChecked() ? TRUE : FALSE;
    else
        box->setChecked(value != FALSE);
}

void DDX_Radio(CDataExchange& dx, std::initializer_list<QRadioButton*> group, int& value)
{
    if (!dx.ok())
        return;
    int index = 0;
    if (dx.m_bSaveAndValidate) {
        // Stays -1 when no button is checked; otherwise the index follows the order of the list.
        value = -1;
        for (QRadioButton* button : group) {
            if (button->isChecked())
                value = index;
            ++index;
        }
        return;
    }
    // Buttons of a group exclude each other only while one is checked; to show none, each is
    // cleared outside the group's rule.
    for (QRadioButton* button : group) {
        const bool exclusive = button->autoExclusive();
        button->setAutoExclusive(false);
        // A value that is no index in the list, such as -1, clears every button.
        button->setChecked(index == value);
        button->setAutoExclusive(exclusive);
        ++index;
    }
}

int SecondsToUnits(float seconds, int unitsPerSecond)
{
    // Truncating would lose a unit: 0.04f is slightly below 0.04, so times 1000 it gives
    // 39.999999, which rounds to 40.
    return int(std::lround(double(seconds) * unitsPerSecond));
}
