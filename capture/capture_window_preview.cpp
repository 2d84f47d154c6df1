// What the capture window shows: the live preview at its rate, a frozen frame, or why there is
// no picture.
#include "capture/capture_window.h"

#include <QScreen>
#include <QTimer>
#include <algorithm>

namespace
{
// Without a refresh rate from the screen, the usual one.
constexpr qreal kUsualRefreshHz = 60;
} // namespace

int CaptureWindow::previewIntervalMs() const
{
    // Pictures faster than the screen refreshes would be painted and never seen: during a
    // transfer that is time taken from the uploads.
    const QScreen* shownOn = screen();
    const qreal hz =
        shownOn && shownOn->refreshRate() >= 1 ? shownOn->refreshRate() : kUsualRefreshHz;
    return std::max(static_cast<int>(previewRateMs_), std::max(static_cast<int>(1000 / hz), 1));
}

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
    previewTimer_->start(previewIntervalMs());
    return TRUE;
}

void CaptureWindow::setPreviewRate(UINT ms)
{
    previewRateMs_ = std::min<UINT>(ms, 24u * 3600 * 1000);
    if (previewTimer_->isActive())
        previewTimer_->start(previewIntervalMs());
}

void CaptureWindow::onPreviewTimer()
{
    if (capturing_) {
        // The sequence owns the frames; show the newest one it took, at the preview's pace and
        // not the upload's, and only where it can be seen.
        if (frameIsNew_ && driver_->showDuringSequence() && isVisible() && !window()->isMinimized())
            showFrame();
        return;
    }
    switch (driver_->pullFrame(frame_, 0, CaptureDriver::Rows::TopFirst)) {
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
    if (driver_->pullFrame(frame_, driver_->stallTimeoutMs(), CaptureDriver::Rows::TopFirst) !=
        CaptureDriver::Pull::Frame) {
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
    // Once into the screen's own pixel format, so that each paint is a plain copy.
    image_ = QImage(frame_.data(), w, h, w * 3, QImage::Format_RGB888)
                 .convertToFormat(QImage::Format_RGB32);
    if (driver_->mirrorPreview())
        image_.mirror(true, false);
    update();
}

void CaptureWindow::showNoPicture(const std::string& reason)
{
    noPictureReason_ = reason.empty() ? std::string("No picture") : reason;
    update();
}
