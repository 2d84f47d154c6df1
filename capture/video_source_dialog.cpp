/*
 * Lists the sources pictures can come from and has the driver start the chosen one. Each list
 * entry keeps its source string as user data, apart from the text shown; the last entry stands for
 * the pipeline typed in the field below. The constructor fills the list and then calls choose() to
 * select what the driver uses now; on OK, accept() gets the choice back through chosenSource(). A
 * refusal is shown in the dialog, which stays open for another choice.
 */
#include "capture/video_source_dialog.h"

#include "capture/gst_capture_driver.h"
#include "platform/outside_text.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace
{
// The list entry for a typed pipeline carries no source of its own.
const char* const kPipelineEntry = "";
} // namespace

VideoSourceDialog::VideoSourceDialog(GstCaptureDriver& driver, QWidget* parent)
    : QDialog(parent), driver_(driver), list_(new QListWidget), pipeline_(new QLineEdit),
      error_(new QLabel)
{
    setObjectName("VideoSourceDialog");
    setWindowTitle("Video Source");
    list_->setObjectName("sourceList");
    pipeline_->setObjectName("pipelineEdit");
    error_->setObjectName("errorLabel");

    // An item made with the list as its parent appends itself, so the order of these calls is the
    // order of the rows.
    auto add = [this](const QString& text, const std::string& source) {
        auto* item = new QListWidgetItem(text, list_);
        item->setData(Qt::UserRole, QString::fromStdString(source));
    };
    add("First camera found (automatic)", "auto");
    add("Test pattern", "test");
    // A camera is chosen by its stable name where it has one: it stays the same camera when
    // it is plugged in again elsewhere. Its name is the system's, shown as text and no more.
    const std::vector<CameraDevice> cameras = GstCaptureDriver::listCameras();
    for (const CameraDevice& camera : cameras) {
        const std::string& source = camera.stablePath.empty() ? camera.path : camera.stablePath;
        // Only the label goes through ShownOutsideText. The source is stored as it is, since
        // choose() compares it and accept() passes it to the driver.
        add(QString::fromStdString(ShownOutsideText(camera.name + " (" + source + ")")), source);
    }
    // Must be added last: the connections below and choose() find the pipeline's row as count() -
    // 1.
    add("GStreamer pipeline:", kPipelineEntry);
    auto* offer = new QLabel(cameras.empty() ? "No camera was found: the test pattern, or a "
                                               "GStreamer pipeline you type, can take its place."
                                             : "");
    offer->setObjectName("offerLabel");
    offer->setTextFormat(Qt::PlainText);
    offer->setWordWrap(true);
    offer->setVisible(cameras.empty());

    pipeline_->setPlaceholderText("for example: videotestsrc pattern=ball is-live=true");
    // Reasons quote the source, its device or GStreamer: text, never markup.
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setStyleSheet("color: #b00020");
    error_->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &VideoSourceDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &VideoSourceDialog::reject);
    connect(list_, &QListWidget::currentRowChanged, this,
            [this](int row) { pipeline_->setEnabled(row == list_->count() - 1); });
    connect(pipeline_, &QLineEdit::textEdited, this,
            [this] { list_->setCurrentRow(list_->count() - 1); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Take pictures from:"));
    layout->addWidget(list_);
    layout->addWidget(offer);
    layout->addWidget(pipeline_);
    layout->addWidget(error_);
    layout->addWidget(buttons);
    // Needs the complete list, because choose() searches its rows.
    choose(driver.source());
    // Opened because nothing runs: why, so that the choice can be another.
    if (!driver.isConnected() && !driver.lastError().empty())
        showError(QString::fromStdString(AsSentence(driver.lastError())));
}

std::string VideoSourceDialog::chosenSource() const
{
    // Without a selected row the result is empty, as it is for a pipeline field holding nothing
    // but spaces; accept() refuses both alike.
    const QListWidgetItem* item = list_->currentItem();
    if (!item)
        return {};
    std::string source = item->data(Qt::UserRole).toString().toStdString();
    return source == kPipelineEntry ? pipeline_->text().trimmed().toStdString() : source;
}

void VideoSourceDialog::choose(const std::string& source)
{
    // Stops short of the last row, which stands for whatever is typed and so is no match for a
    // particular source.
    for (int row = 0; row < list_->count() - 1; ++row) {
        if (list_->item(row)->data(Qt::UserRole).toString().toStdString() == source) {
            list_->setCurrentRow(row);
            // Set here as well as by the currentRowChanged connection, since that signal does not
            // come when the row was already the current one.
            pipeline_->setEnabled(false);
            return;
        }
    }
    // A device not (or no longer) listed is kept as what it is, not as a pipeline.
    if (!source.empty() && source[0] == '/') {
        // Made without the list as parent, which would append it after the pipeline's row. With
        // "auto", "test", one camera and the pipeline, count() is 4: the device goes in at row 3
        // and the pipeline moves to row 4, still the last.
        auto* item = new QListWidgetItem(QString::fromStdString(source));
        item->setData(Qt::UserRole, QString::fromStdString(source));
        list_->insertItem(list_->count() - 1, item);
        list_->setCurrentItem(item);
        pipeline_->setEnabled(false);
        return;
    }
    // Anything else is taken for pipeline text, and an empty source ends here too, with a blank
    // field.
    list_->setCurrentRow(list_->count() - 1);
    pipeline_->setText(QString::fromStdString(source));
    pipeline_->setEnabled(true);
}

QString VideoSourceDialog::errorText() const
{
    // Text left in a hidden label does not count as an error, so showError() both sets the text
    // and shows the label.
    return error_->isHidden() ? QString() : error_->text();
}

void VideoSourceDialog::showError(const QString& text)
{
    error_->setText(text);
    error_->show();
}

void VideoSourceDialog::accept()
{
    const std::string source = chosenSource();
    if (source.empty()) {
        showError("Type a GStreamer source pipeline, or choose another source.");
        pipeline_->setFocus();
        return;
    }
    // start() is called only when the choice is the driver's present source. If it returns false,
    // control goes on to changeSource(), which supplies the reason to show.
    if (source == driver_.source() && driver_.start()) {
        QDialog::accept();
        return;
    }
    std::string why;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool started = driver_.changeSource(source, &why);
    // Restored before the result is looked at, so that both the refusal and the success leave the
    // normal cursor behind.
    QApplication::restoreOverrideCursor();
    if (!started) {
        showError(QString::fromStdString(why));
        return;
    }
    QDialog::accept();
}
