// The driver's Format dialog: the frame size. OK tries the size on the running source and keeps
// it only when pictures of that size come; otherwise the dialog says why and stays open.
#pragma once

#include <QDialog>

class GstCaptureDriver;
class QComboBox;
class QLabel;
class QSpinBox;

class VideoFormatDialog : public QDialog
{
    Q_OBJECT
  public:
    VideoFormatDialog(GstCaptureDriver& driver, QWidget* parent = nullptr);

    void setFrameSize(int width, int height);
    QString errorText() const;

    void accept() override;

  private:
    GstCaptureDriver& driver_;
    QComboBox* sizes_;
    QSpinBox* width_;
    QSpinBox* height_;
    QLabel* error_;
};
