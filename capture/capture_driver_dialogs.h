// A driver's own modal dialogs (Source, Format, Display), one for each WM_CAP_DLG_ message. They
// are widgets, so they live apart from the driver: only a capture window runs them.
#pragma once

class QWidget;

enum class CaptureDialog { Source, Format, Display };

class CaptureDriverDialogs
{
  public:
    virtual ~CaptureDriverDialogs() = default;
    virtual bool hasDialog(CaptureDialog dialog) const = 0;
    // Runs the dialog modally over parent; true when the user accepted a change.
    virtual bool runDialog(CaptureDialog dialog, QWidget* parent) = 0;
};
