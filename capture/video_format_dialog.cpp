/*
 * Lets the user pick a frame size from a list or type its width and height, and has the driver try
 * it on OK. The two spin boxes hold the size; the combo box only fills them and follows them, so
 * accept() reads nothing but the spin boxes. A size the driver refuses leaves the dialog open with
 * the driver's reason under the fields.
 */
#include "capture/video_format_dialog.h"

#include "capture/gst_capture_driver.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace
{
struct FrameSize {
    int width;
    int height;
};
constexpr FrameSize kCommonSizes[] = {{160, 120},  {176, 144},  {320, 240},  {352, 288},
                                      {640, 480},  {800, 600},  {1024, 768}, {1280, 720},
                                      {1280, 960}, {1920, 1080}};
} // namespace

VideoFormatDialog::VideoFormatDialog(GstCaptureDriver& driver, QWidget* parent)
    : QDialog(parent), driver_(driver), sizes_(new QComboBox), width_(new QSpinBox),
      height_(new QSpinBox), error_(new QLabel)
{
    setObjectName("VideoFormatDialog");
    setWindowTitle("Video Format");
    sizes_->setObjectName("sizeCombo");
    width_->setObjectName("widthSpin");
    height_->setObjectName("heightSpin");
    error_->setObjectName("errorLabel");

    for (const FrameSize& size : kCommonSizes)
        sizes_->addItem(QString("%1 × %2").arg(size.width).arg(size.height),
                        QSize(size.width, size.height));
    // Carries no QSize, so choosing it leaves the spin boxes alone. It must stay the last entry,
    // because syncCombo falls back to count() - 1.
    sizes_->addItem("Other size");
    for (QSpinBox* spin : {width_, height_}) {
        spin->setRange(CaptureDriver::kMinFrameSide, CaptureDriver::kMaxFrameSide);
        spin->setSuffix(" pixels");
    }
    // activated comes from the user's choice, not from setCurrentIndex, so syncCombo cannot set
    // this off in turn.
    connect(sizes_, &QComboBox::activated, this, [this](int index) {
        const QSize size = sizes_->itemData(index).toSize();
        if (size.isValid())
            setFrameSize(size.width(), size.height());
    });
    // Runs once for each spin box that changes: going from 640 × 480 to 1280 × 720 passes through
    // 1280 × 480, which is not listed, so the combo stands on "Other size" until the height
    // follows.
    auto syncCombo = [this] {
        const int found = sizes_->findData(QSize(width_->value(), height_->value()));
        sizes_->setCurrentIndex(found >= 0 ? found : sizes_->count() - 1);
    };
    connect(width_, &QSpinBox::valueChanged, this, syncCombo);
    connect(height_, &QSpinBox::valueChanged, this, syncCombo);

    error_->setWordWrap(true);
    error_->setStyleSheet("color: #b00020");
    error_->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &VideoFormatDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &VideoFormatDialog::reject);

    auto* form = new QFormLayout;
    form->addRow("Frame size:", sizes_);
    form->addRow("Width:", width_);
    form->addRow("Height:", height_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel("Pictures are scaled to this size when the source delivers "
                                 "another one."));
    layout->addWidget(error_);
    layout->addWidget(buttons);
    setFrameSize(driver.width(), driver.height());
}

void VideoFormatDialog::setFrameSize(int width, int height)
{
    width_->setValue(width);
    height_->setValue(height);
}

QString VideoFormatDialog::errorText() const
{
    // isHidden() asks about the label's own state, so the answer holds even while the dialog is
    // not on screen.
    return error_->isHidden() ? QString() : error_->text();
}

void VideoFormatDialog::accept()
{
    const int w = width_->value(), h = height_->value();
    // An unchanged size closes the dialog without asking the driver for a change.
    if (w == driver_.width() && h == driver_.height()) {
        QDialog::accept();
        return;
    }
    std::string why;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool changed = driver_.changeFrameSize(w, h, &why);
    QApplication::restoreOverrideCursor();
    if (!changed) {
        error_->setText(QString::fromStdString(why));
        error_->show();
        return;
    }
    QDialog::accept();
}
