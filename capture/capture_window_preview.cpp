// What the capture window shows: the live preview at its rate, a frozen frame, or why there is
// no picture.
#include "capture/capture_window.h"

#include <QTimer>
#include <algorithm>

BOOL CaptureWindow::setPreview(bool on)
{
    if (!on) {
        preview_ = false;
        previewTimer_->stop();
        return TRUE;
    }
    if (!driver_->isConnected())
        return FALSE;
    preview_ = true;
    previewTimer_->start(static_cast<int>(std::max<UINT>(previewRateMs_, 1)));
    return TRUE;
}

void CaptureWindow::setPreviewRate(UINT ms)
{
    previewRateMs_ = std::min<UINT>(ms, 24u * 3600 * 1000);
    if (previewTimer_->isActive())
        previewTimer_->start(static_cast<int>(std::max<UINT>(previewRateMs_, 1)));
}

void CaptureWindow::onPreviewTimer()
{
    if (capturing_) {
        // The sequence owns the frames; show the newest one it took.
        if (frameIsNew_ && driver_->showDuringSequence())
            showFrame();
        return;
    }
    switch (driver_->pullFrame(frame_, 0)) {
    case CaptureDriver::Pull::Frame:
        showFrame();
        break;
    case CaptureDriver::Pull::Ended:
        if (noPictureReason_.empty())
            showNoPicture(driver_->lastError());
        break;
    case CaptureDriver::Pull::NoFrame:
        break;
    }
}

BOOL CaptureWindow::grabFrame()
{
    if (!driver_->isConnected())
        return FALSE;
    setPreview(false);
    if (capturing_) {
        showFrame();
        return TRUE;
    }
    if (!driver_->start()) {
        showNoPicture(driver_->lastError());
        return FALSE;
    }
    if (driver_->pullFrame(frame_, driver_->stallTimeoutMs()) != CaptureDriver::Pull::Frame) {
        showNoPicture(driver_->lastError().empty() ? "no picture came" : driver_->lastError());
        return FALSE;
    }
    showFrame();
    return TRUE;
}

void CaptureWindow::showFrame()
{
    const int w = driver_->width(), h = driver_->height();
    frameIsNew_ = false;
    if (frame_.size() != static_cast<size_t>(w) * static_cast<size_t>(h) * 3)
        return;
    noPictureReason_.clear();
    // The frame is bottom row first; the screen wants the top first.
    image_ = QImage(frame_.data(), w, h, w * 3, QImage::Format_RGB888)
                 .mirrored(driver_->mirrorPreview(), true);
    update();
}

void CaptureWindow::showNoPicture(const std::string& reason)
{
    noPictureReason_ = reason.empty() ? std::string("No picture") : reason;
    update();
}
