// The driver's Source dialog: the cameras the system has, the test pattern, or a GStreamer source
// pipeline typed in. OK starts the choice; one that does not start is refused here, with the
// reason, and the source that ran before runs on.
#pragma once

#include <QDialog>
#include <string>

class GstCaptureDriver;
class QLabel;
class QLineEdit;
class QListWidget;

class VideoSourceDialog : public QDialog
{
    Q_OBJECT
  public:
    VideoSourceDialog(GstCaptureDriver& driver, QWidget* parent = nullptr);

    // "auto", "test", a device path, or the pipeline text (empty when none is typed).
    std::string chosenSource() const;
    // Chooses the entry for a source as the driver names it (a pipeline fills the text field).
    void choose(const std::string& source);
    QString errorText() const;

    void accept() override;

  private:
    void showError(const QString& text);

    GstCaptureDriver& driver_;
    QListWidget* list_;
    QLineEdit* pipeline_;
    QLabel* error_;
};
