/*
 * Shows the driver's two display settings as check boxes and writes them back on OK. The
 * constructor reads both from the driver, so the dialog opens on the current state, and accept()
 * hands both over in one call. Cancel goes to QDialog::reject, which does not touch the driver.
 */
#include "capture/video_display_dialog.h"

#include "capture/gst_capture_driver.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QVBoxLayout>

VideoDisplayDialog::VideoDisplayDialog(GstCaptureDriver& driver, QWidget* parent)
    : QDialog(parent), driver_(driver),
      mirror_(new QCheckBox("Mirror the picture on screen (uploaded pictures are not mirrored)")),
      showDuringTransfer_(new QCheckBox("Show the pictures while a transfer runs"))
{
    setObjectName("VideoDisplayDialog");
    setWindowTitle("Video Display");
    mirror_->setObjectName("mirrorCheck");
    showDuringTransfer_->setObjectName("showDuringTransferCheck");
    mirror_->setChecked(driver.mirrorPreview());
    showDuringTransfer_->setChecked(driver.showDuringSequence());

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &VideoDisplayDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &VideoDisplayDialog::reject);
    // The check boxes and buttons were made without a parent; adding them to this layout makes the
    // dialog their owner.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mirror_);
    layout->addWidget(showDuringTransfer_);
    layout->addWidget(buttons);
}

void VideoDisplayDialog::accept()
{
    driver_.changeDisplay(mirror_->isChecked(), showDuringTransfer_->isChecked());
    QDialog::accept();
}
