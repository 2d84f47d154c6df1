// The WM_CAP_ messages: how each reaches the window, and what the window answers about its driver
// (connection, capabilities, status, the driver's dialogs).
#include "capture/capture_window.h"

#include <QPointer>
#include <QTimer>
#include <cstdio>

namespace
{

template <typename Record> Record* recordArg(WPARAM wParam, LPARAM lParam)
{
    return lParam && wParam >= sizeof(Record) ? reinterpret_cast<Record*>(lParam) : nullptr;
}

} // namespace

LRESULT CaptureWindow::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CAP_DRIVER_CONNECT:
        return connectDriver(wParam, reinterpret_cast<const CaptureDriverOptions*>(lParam));
    case WM_CAP_DRIVER_DISCONNECT:
        disconnectDriver();
        return TRUE;
    case WM_CAP_DRIVER_GET_CAPS:
        if (auto* caps = recordArg<CAPDRIVERCAPS>(wParam, lParam)) {
            fillCaps(*caps);
            return driver_->isConnected();
        }
        return FALSE;
    case WM_CAP_SET_CALLBACK_VIDEOSTREAM:
        videoCallback_ = reinterpret_cast<CAPVIDEOCALLBACK>(lParam);
        return TRUE;
    case WM_CAP_SET_CALLBACK_YIELD:
        yieldCallback_ = reinterpret_cast<CAPYIELDCALLBACK>(lParam);
        return TRUE;
    case WM_CAP_SET_CALLBACK_CAPCONTROL:
        controlCallback_ = reinterpret_cast<CAPCONTROLCALLBACK>(lParam);
        return TRUE;
    case WM_CAP_SET_CALLBACK_ERROR:
        errorCallback_ = reinterpret_cast<CAPERRORCALLBACK>(lParam);
        return TRUE;
    case WM_CAP_SET_PREVIEWRATE:
        setPreviewRate(static_cast<UINT>(wParam));
        return TRUE;
    case WM_CAP_SET_PREVIEW:
        return setPreview(wParam != 0);
    case WM_CAP_SET_OVERLAY:
        // There is no overlay hardware: switching it on fails, switching it off is done.
        return wParam == 0;
    case WM_CAP_GRAB_FRAME:
        return grabFrame();
    case WM_CAP_DLG_VIDEOSOURCE:
    case WM_CAP_DLG_VIDEOFORMAT:
    case WM_CAP_DLG_VIDEODISPLAY:
        return runDriverDialog(msg);
    case WM_CAP_GET_STATUS:
        if (auto* status = recordArg<CAPSTATUS>(wParam, lParam)) {
            fillStatus(*status);
            return TRUE;
        }
        return FALSE;
    case WM_CAP_GET_SEQUENCE_SETUP:
        if (auto* parms = recordArg<CAPTUREPARMS>(wParam, lParam)) {
            *parms = parms_;
            return TRUE;
        }
        return FALSE;
    case WM_CAP_SET_SEQUENCE_SETUP:
        if (auto* parms = recordArg<CAPTUREPARMS>(wParam, lParam)) {
            // The running sequence keeps the setup it started with.
            if (capturing_)
                return FALSE;
            parms_ = *parms;
            return TRUE;
        }
        return FALSE;
    case WM_CAP_SEQUENCE_NOFILE:
        return runSequence();
    case WM_CAP_STOP:
    case WM_CAP_ABORT:
        if (!capturing_)
            return FALSE;
        stopRequested_ = true;
        return TRUE;
    case WM_CAP_PAL_OPEN:
        return openPalette(reinterpret_cast<const char*>(lParam));
    case WM_CAP_PAL_SAVE:
        return savePalette(reinterpret_cast<const char*>(lParam));
    case WM_CAP_PAL_AUTOCREATE:
        return autoCreatePalette(static_cast<int>(wParam), static_cast<int>(lParam));
    default:
        return 0;
    }
}

LRESULT CaptureWindow::connectDriver(WPARAM index, const CaptureDriverOptions* options)
{
    if (index != 0 || capturing_)
        return FALSE;
    if (driver_->connect(options ? *options : CaptureDriverOptions())) {
        noPictureReason_.clear();
        update();
        return TRUE;
    }
    // The program runs on without video; the window and standard error say why.
    std::fprintf(stderr, "qamo: %s\n", AsSentence(driver_->lastError()).c_str());
    showNoPicture(driver_->lastError());
    return FALSE;
}

void CaptureWindow::disconnectDriver()
{
    if (capturing_) {
        // The sequence lets go of the driver when it has ended.
        disconnectPending_ = true;
        stopRequested_ = true;
        return;
    }
    previewTimer_->stop();
    driver_->disconnect();
}

void CaptureWindow::fillCaps(CAPDRIVERCAPS& caps) const
{
    caps = CAPDRIVERCAPS();
    // Without a source the driver offers only its Source dialog: the way to one that starts.
    caps.fHasDlgVideoSource = hasDialog(CaptureDialog::Source);
    if (!driver_->isConnected())
        return;
    caps.wDeviceIndex = 0;
    caps.fHasOverlay = FALSE;
    caps.fHasDlgVideoSource = hasDialog(CaptureDialog::Source);
    caps.fHasDlgVideoFormat = hasDialog(CaptureDialog::Format);
    caps.fHasDlgVideoDisplay = hasDialog(CaptureDialog::Display);
    caps.fCaptureInitialized = TRUE;
    // The window builds palettes from the driver's frames.
    caps.fDriverSuppliesPalettes = TRUE;
}

void CaptureWindow::fillStatus(CAPSTATUS& status) const
{
    status = CAPSTATUS();
    if (driver_->isConnected()) {
        status.uiImageWidth = static_cast<UINT>(driver_->width());
        status.uiImageHeight = static_cast<UINT>(driver_->height());
    }
    status.fLiveWindow = preview_;
    status.fOverlayWindow = FALSE;
    status.fUsingDefaultPalette = hPal_ == nullptr;
    status.dwCurrentVideoFrame = sequenceFrames_;
    status.dwCurrentTimeElapsedMS = sequenceElapsedMs_;
    status.hPalCurrent = hPal_;
    status.fCapturingNow = capturing_;
    status.dwReturn = sequenceEnd_;
}

bool CaptureWindow::hasDialog(CaptureDialog dialog) const
{
    return dialogs_ && dialogs_->hasDialog(dialog);
}

BOOL CaptureWindow::runDriverDialog(UINT msg)
{
    const CaptureDialog dialog = msg == WM_CAP_DLG_VIDEOSOURCE   ? CaptureDialog::Source
                                 : msg == WM_CAP_DLG_VIDEOFORMAT ? CaptureDialog::Format
                                                                 : CaptureDialog::Display;
    // A new source or size in the middle of a sequence would change the frames under the
    // callback's feet. Without a source, the Source dialog is how one is found.
    const bool needsSource = dialog != CaptureDialog::Source;
    if ((needsSource && !driver_->isConnected()) || capturing_ || !hasDialog(dialog))
        return FALSE;
    // Past a close during the dialog.
    const std::shared_ptr<CaptureDriver> driver = driver_;
    const std::shared_ptr<CaptureDriverDialogs> dialogs = dialogs_;
    QPointer<CaptureWindow> self(this);
    const bool accepted = dialogs->runDialog(dialog, window());
    if (!self)
        return FALSE;
    if (accepted) {
        noPictureReason_.clear();
        frameIsNew_ = false;
        image_ = QImage();
        if (!preview_)
            grabFrame(); // a frozen picture follows the new choice
        update();
    }
    return TRUE;
}
