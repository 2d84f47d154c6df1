// The streaming sequence of WM_CAP_SEQUENCE_NOFILE: frames from the driver to the video-stream
// callback at the period asked for, with the program's events handled between frames so that
// Stop, the menus and the abort key get through.
#include "capture/capture_window.h"

#include "platform/message_box.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace
{

using Clock = std::chrono::steady_clock;

// How long one slice of waiting may hold the thread before events are looked at again.
constexpr std::chrono::milliseconds kSlice{5};
// The longest the sequence sleeps between two calls of the yield callback.
constexpr std::chrono::milliseconds kLongestWait{100};
constexpr UINT kVkShiftBit = 0x4000;
constexpr UINT kVkControlBit = 0x8000;
constexpr DWORD VHDR_DONE = 0x1;
constexpr DWORD VHDR_KEYFRAME = 0x8;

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
    if (!driver_->start()) {
        sequenceEnd_ = CAP_SEQUENCE_SOURCE_FAILED;
        showNoPicture(driver_->lastError());
        ShowMessageBox(sentence(driver_->lastError()) + "\nThe transfer cannot run.", kAppTitle,
                       MB_OK | MB_ICONERROR);
        return FALSE;
    }

    capturing_ = true;
    stopRequested_ = false;
    userAbort_ = false;
    qApp->installEventFilter(this);
    const bool windowWasVisible = window()->isVisible();
    const CAPTUREPARMS parms = parms_;
    const auto period = std::chrono::microseconds(parms.dwRequestMicroSecPerFrame);
    const auto stallLimit = std::chrono::milliseconds(driver_->stallTimeoutMs());
    const Clock::time_point start = Clock::now();
    Clock::time_point next = start;
    Clock::time_point lastPicture = start;
    DWORD end = CAP_SEQUENCE_STOPPED;
    std::string failure;

    for (;;) {
        // Stop Transfer, the menus and the abort key reach the program here, between frames.
        QCoreApplication::processEvents();
        if (!self)
            return FALSE;
        if (userAbort_ || (windowWasVisible && !window()->isVisible())) {
            end = CAP_SEQUENCE_USER_ABORT;
            break;
        }
        if (stopRequested_)
            break;
        if (yieldCallback_) {
            const bool goOn = yieldCallback_(hwnd);
            if (!self)
                return FALSE;
            if (!goOn || stopRequested_)
                break;
        }
        if (controlCallback_) {
            const bool goOn = controlCallback_(hwnd, CONTROLCALLBACK_CAPTURING);
            if (!self)
                return FALSE;
            if (!goOn || stopRequested_)
                break;
        }

        Clock::time_point now = Clock::now();
        if (now < next) {
            // Sleep in the event loop until the frame is due: input and Stop wake it at once,
            // and the yield callback still runs at least every kLongestWait.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
                std::min<Clock::duration>(next - now, kLongestWait));
            QTimer wake;
            wake.setSingleShot(true);
            wake.setTimerType(Qt::PreciseTimer);
            wake.start(wait);
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            continue;
        }
        const auto pulled = driver_->pullFrame(frame_, static_cast<int>(kSlice.count()));
        now = Clock::now();
        if (pulled == CaptureDriver::Pull::Ended) {
            failure = driver_->lastError();
            break;
        }
        if (pulled == CaptureDriver::Pull::NoFrame) {
            // Silent for the whole limit since this frame was due: with an interval longer than
            // the limit, the time since the last picture says nothing.
            if (now - std::max(lastPicture, next) > stallLimit) {
                failure = "no picture came for " +
                          DescribeDuration(static_cast<DWORD>(driver_->stallTimeoutMs()));
                driver_->stop(failure);
                break;
            }
            continue;
        }

        lastPicture = now;
        ++sequenceFrames_;
        frameIsNew_ = true;
        sequenceElapsedMs_ = static_cast<DWORD>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
        VIDEOHDR header;
        header.lpData = frame_.data();
        header.dwBufferLength = static_cast<DWORD>(frame_.size());
        header.dwBytesUsed = static_cast<DWORD>(frame_.size());
        header.dwTimeCaptured = sequenceElapsedMs_;
        header.dwFlags = VHDR_DONE | VHDR_KEYFRAME;
        if (videoCallback_) {
            videoCallback_(hwnd, &header);
            if (!self)
                return FALSE;
        }
        // Frames keep to the schedule set by the first one; one that comes late does not
        // make the next ones come early.
        next = (sequenceFrames_ == 1 ? now : next) + period;
        if (next < Clock::now())
            next = Clock::now();
    }

    qApp->removeEventFilter(this);
    capturing_ = false;
    sequenceElapsedMs_ = static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    if (!failure.empty())
        end = CAP_SEQUENCE_SOURCE_FAILED;
    sequenceEnd_ = end;
    if (disconnectPending_) {
        disconnectPending_ = false;
        disconnectDriver();
    }
    if (!failure.empty()) {
        showNoPicture(failure);
        ShowMessageBox("The video source stopped delivering pictures: " + sentence(failure) +
                           "\nThe transfer has ended.",
                       kAppTitle, MB_OK | MB_ICONERROR);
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
    if (capturing_ && isAbortInput(event)) {
        userAbort_ = true;
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
