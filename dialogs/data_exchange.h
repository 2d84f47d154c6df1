// Moving values between a dialog's members and its controls, with the checks and the messages
// users know: a value that breaks its rule shows one box, puts the focus back on its field and
// stops the exchange, so the dialog stays open with the members before the field updated and
// those after it untouched.
#pragma once

#include "platform/types.h"

#include <QString>
#include <initializer_list>
#include <string>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QWidget;

class CDataExchange
{
  public:
    // bSaveAndValidate: read the controls into the members (TRUE) or load the controls (FALSE).
    explicit CDataExchange(bool bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate) {}

    const bool m_bSaveAndValidate;

    // False once a value was refused; every exchange after that does nothing.
    bool ok() const { return !m_bFailed; }
    // Refuses the value of `field`: the message box, the focus on the field, the exchange
    // stopped. Only the first refusal shows.
    void Fail(QWidget* field, const QString& message);

  private:
    bool m_bFailed = false;
};

// The messages, with their %1 and %2.
QString MessageNumber();                            // "Please enter a number."
QString MessageNumberRange(double min, double max); // "... a number between %1 and %2."
QString MessagePositiveInteger();                   // "Please enter a positive integer."
QString MessageIntegerRange(unsigned min, unsigned max);
QString MessageMaxChars(int max); // "Please enter no more than %1 characters."

void DDX_Text(CDataExchange& dx, QLineEdit* edit, std::string& value);
void DDX_Text(CDataExchange& dx, QComboBox* combo, std::string& value);
// Text no longer than nChars characters. Loading limits an edit to that length.
void DDV_MaxChars(CDataExchange& dx, QLineEdit* edit, const std::string& value, int nChars);
void DDV_MaxChars(CDataExchange& dx, QComboBox* combo, const std::string& value, int nChars);

// Text that is more than blanks; otherwise `message`.
void DDV_NotBlank(CDataExchange& dx, QLineEdit* edit, const std::string& value,
                  const QString& message);

// An unsigned decimal number ("%u"); anything else is "Please enter a positive integer.".
void DDX_Text(CDataExchange& dx, QLineEdit* edit, UINT& value);
void DDV_MinMaxUInt(CDataExchange& dx, QLineEdit* edit, UINT value, UINT min, UINT max);

// A number shown with 6 significant digits; text that is not a number is "Please enter a number.".
void DDX_Text(CDataExchange& dx, QLineEdit* edit, float& value);
void DDV_MinMaxFloat(CDataExchange& dx, QLineEdit* edit, float value, float min, float max);

void DDX_Check(CDataExchange& dx, QCheckBox* box, BOOL& value);
// The index of the checked button of a group, or -1 for none.
void DDX_Radio(CDataExchange& dx, std::initializer_list<QRadioButton*> group, int& value);

// Seconds as the Video page shows them, back to whole units (1,000,000 for microseconds, 1,000
// for milliseconds), rounded to the nearest so that an unchanged value comes back unchanged.
int SecondsToUnits(float seconds, int unitsPerSecond);
