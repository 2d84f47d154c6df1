// The streaming sequence of WM_CAP_SEQUENCE_NOFILE: the frame sequence's loop with the window's
// callbacks, the abort key and mouse buttons of its setup, and its failures reported through the
// error callback.
#include "capture/capture_window.h"

#include "capture/frame_sequence.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

namespace
{

constexpr UINT kVkShiftBit = 0x4000;
constexpr UINT kVkControlBit = 0x8000;

// The Qt key of an abort key code (vKeyAbort without its Ctrl and Shift bits), or 0.
int QtKeyForVirtualKey(UINT vk)
{
    vk &= ~(kVkShiftBit | kVkControlBit);
    if (vk >= '0' && vk <= '9')
        return Qt::Key_0 + static_cast<int>(vk - '0');
    if (vk >= 'A' && vk <= 'Z')
        return Qt::Key_A + static_cast<int>(vk - 'A');
    if (vk >= 0x70 && vk <= 0x87)
        return Qt::Key_F1 + static_cast<int>(vk - 0x70);
    switch (vk) {
    case 0x08:
        return Qt::Key_Backspace;
    case 0x09:
        return Qt::Key_Tab;
    case 0x0D:
        return Qt::Key_Return;
    case 0x13:
        return Qt::Key_Pause;
    case 0x1B:
        return Qt::Key_Escape;
    case 0x20:
        return Qt::Key_Space;
    case 0x21:
        return Qt::Key_PageUp;
    case 0x22:
        return Qt::Key_PageDown;
    case 0x23:
        return Qt::Key_End;
    case 0x24:
        return Qt::Key_Home;
    case 0x25:
        return Qt::Key_Left;
    case 0x26:
        return Qt::Key_Up;
    case 0x27:
        return Qt::Key_Right;
    case 0x28:
        return Qt::Key_Down;
    case 0x2D:
        return Qt::Key_Insert;
    case 0x2E:
        return Qt::Key_Delete;
    default:
        return 0;
    }
}

} // namespace

LRESULT CaptureWindow::runSequence()
{
    if (capturing_)
        return FALSE;
    sequenceEnd_ = CAP_SEQUENCE_NOT_STARTED;
    sequenceFrames_ = 0;
    sequenceElapsedMs_ = 0;
    if (!driver_->isConnected() || !qApp)
        return FALSE;

    const HWND hwnd = handle();
    QPointer<CaptureWindow> self(this);
    if (controlCallback_ && !controlCallback_(hwnd, CONTROLCALLBACK_PREROLL))
        return FALSE;
    if (!self)
        return FALSE;

    capturing_ = true;
    stopRequested_ = false;
    userAbort_ = false;
    qApp->installEventFilter(this);
    const bool windowWasVisible = window()->isVisible();
    // The driver lives on while the loop runs, whatever the callbacks do to the window.
    const std::shared_ptr<CaptureDriver> driver = driver_;

    FrameSequenceHooks hooks;
    hooks.yield = [&]() -> SequenceNext {
        if (!self)
            return SequenceNext::Gone;
        if (userAbort_ || (windowWasVisible && !window()->isVisible()))
            return SequenceNext::UserAbort;
        if (stopRequested_)
            return SequenceNext::Stop;
        if (yieldCallback_) {
            const bool goOn = yieldCallback_(hwnd);
            if (!self)
                return SequenceNext::Gone;
            if (!goOn || stopRequested_)
                return SequenceNext::Stop;
        }
        if (controlCallback_) {
            const bool goOn = controlCallback_(hwnd, CONTROLCALLBACK_CAPTURING);
            if (!self)
                return SequenceNext::Gone;
            if (!goOn || stopRequested_)
                return SequenceNext::Stop;
        }
        return SequenceNext::Go;
    };
    // The program's yield callback is where an Escape typed on the console is read.
    hooks.consoleKeys = bool(yieldCallback_);
    hooks.frame = [&](VIDEOHDR& header) -> SequenceNext {
        ++sequenceFrames_;
        sequenceElapsedMs_ = header.dwTimeCaptured;
        frameIsNew_ = true;
        if (videoCallback_)
            videoCallback_(hwnd, &header);
        return self ? SequenceNext::Go : SequenceNext::Gone;
    };
    const FrameSequenceResult result =
        RunFrameSequence(*driver, parms_.dwRequestMicroSecPerFrame, frame_, hooks);
    if (result.gone)
        return FALSE;

    qApp->removeEventFilter(this);
    capturing_ = false;
    sequenceElapsedMs_ = result.elapsedMs;
    sequenceEnd_ = result.end;
    if (disconnectPending_) {
        disconnectPending_ = false;
        disconnectDriver();
    }
    if (result.errorId) {
        showNoPicture(result.reason);
        // The last thing the sequence does: the callback may close the window.
        if (errorCallback_)
            errorCallback_(hwnd, result.errorId, result.reason.c_str());
        return FALSE;
    }
    return TRUE;
}

bool CaptureWindow::isAbortInput(QEvent* event) const
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride: {
        const int key = QtKeyForVirtualKey(parms_.vKeyAbort);
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        if (!key || keyEvent->key() != key)
            return false;
        const bool wantShift = parms_.vKeyAbort & kVkShiftBit;
        const bool wantControl = parms_.vKeyAbort & kVkControlBit;
        return wantShift == bool(keyEvent->modifiers() & Qt::ShiftModifier) &&
               wantControl == bool(keyEvent->modifiers() & Qt::ControlModifier);
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        return (parms_.fAbortLeftMouse && mouse->button() == Qt::LeftButton) ||
               (parms_.fAbortRightMouse && mouse->button() == Qt::RightButton);
    }
    default:
        return false;
    }
}

bool CaptureWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A menu or a box in front takes its own keys and clicks: Escape closes it and nothing more.
    const bool somethingInFront = QApplication::activePopupWidget() != nullptr ||
                                  QApplication::activeModalWidget() != nullptr;
    if (capturing_ && !somethingInFront && isAbortInput(event)) {
        userAbort_ = true;
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
