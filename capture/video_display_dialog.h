// The driver's Display dialog: how the window shows the pictures. These settings change the
// screen only, never the frames handed to the program.
#pragma once

#include <QDialog>

class GstCaptureDriver;
class QCheckBox;

class VideoDisplayDialog : public QDialog
{
    Q_OBJECT
  public:
    VideoDisplayDialog(GstCaptureDriver& driver, QWidget* parent = nullptr);

    void accept() override;

  private:
    GstCaptureDriver& driver_;
    QCheckBox* mirror_;
    QCheckBox* showDuringTransfer_;
};
