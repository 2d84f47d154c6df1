#include "capture/capture_window.h"

#include "capture/gst_capture_driver.h"
#include "capture/median_cut_quantizer.h"
#include "capture/video_display_dialog.h"
#include "capture/video_format_dialog.h"
#include "capture/video_source_dialog.h"
#include "platform/message_box.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unordered_map>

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

std::unordered_map<HWND, CaptureWindow*>& liveWindows()
{
    static std::unordered_map<HWND, CaptureWindow*> windows;
    return windows;
}

CaptureMessageHook& messageHook()
{
    static CaptureMessageHook hook;
    return hook;
}

template <typename Record> Record* recordArg(WPARAM wParam, LPARAM lParam)
{
    return lParam && wParam >= sizeof(Record) ? reinterpret_cast<Record*>(lParam) : nullptr;
}

// A reason as the end of a sentence.
std::string sentence(std::string text)
{
    if (!text.empty() && text.back() != '.')
        text += '.';
    return text;
}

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

CaptureMessageHook SetCaptureMessageHook(CaptureMessageHook hook)
{
    CaptureMessageHook previous = std::move(messageHook());
    messageHook() = std::move(hook);
    return previous;
}

HWND capCreateCaptureWindowA(const char* lpszWindowName, DWORD dwStyle, int x, int y, int nWidth,
                             int nHeight, HWND hwndParent, int nID)
{
    // Widgets live on the thread of the application object only.
    if (!qApp || QThread::currentThread() != qApp->thread() || nWidth < 0 || nHeight < 0)
        return nullptr;
    auto* window = new CaptureWindow(static_cast<QWidget*>(hwndParent), nID);
    window->setWindowTitle(QString::fromUtf8(lpszWindowName ? lpszWindowName : ""));
    window->setGeometry(x, y, nWidth, nHeight);
    if (dwStyle & WS_VISIBLE)
        window->show();
    return window->handle();
}

LRESULT capSendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    CaptureWindow* window = CaptureWindow::fromHandle(hWnd);
    if (!window)
        return 0;
    if (messageHook())
        messageHook()(hWnd, msg, wParam, lParam);
    return window->handleMessage(msg, wParam, lParam);
}

BOOL IsCaptureWindow(HWND hWnd)
{
    return CaptureWindow::fromHandle(hWnd) != nullptr;
}

CaptureWindow::CaptureWindow(QWidget* parent, int id)
    : QWidget(parent), driver_(std::make_unique<GstCaptureDriver>()), id_(id),
      previewTimer_(new QTimer(this))
{
    setObjectName("CaptureWindow");
    setAttribute(Qt::WA_OpaquePaintEvent);
    previewTimer_->setTimerType(Qt::PreciseTimer);
    connect(previewTimer_, &QTimer::timeout, this, &CaptureWindow::onPreviewTimer);
    liveWindows().emplace(handle(), this);
}

CaptureWindow::~CaptureWindow()
{
    liveWindows().erase(handle());
    if (capturing_ && qApp)
        qApp->removeEventFilter(this);
    ReleaseCapturePalette(hPal_);
}

CaptureWindow* CaptureWindow::fromHandle(HWND hWnd)
{
    if (!hWnd)
        return nullptr;
    auto it = liveWindows().find(hWnd);
    return it == liveWindows().end() ? nullptr : it->second;
}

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
    std::fprintf(stderr, "qamo: %s\n", sentence(driver_->lastError()).c_str());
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
    if (!driver_->isConnected())
        return;
    caps.wDeviceIndex = 0;
    caps.fHasOverlay = FALSE;
    caps.fHasDlgVideoSource = TRUE;
    caps.fHasDlgVideoFormat = TRUE;
    caps.fHasDlgVideoDisplay = TRUE;
    caps.fCaptureInitialized = TRUE;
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
    case GstCaptureDriver::Pull::Frame:
        showFrame();
        break;
    case GstCaptureDriver::Pull::Ended:
        if (noPictureReason_.empty())
            showNoPicture(driver_->lastError());
        break;
    case GstCaptureDriver::Pull::NoFrame:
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
    if (!driver_->ensureRunning()) {
        showNoPicture(driver_->lastError());
        return FALSE;
    }
    if (driver_->pullFrame(frame_, driver_->stallTimeoutMs()) != GstCaptureDriver::Pull::Frame) {
        showNoPicture(driver_->lastError().empty() ? "no picture came" : driver_->lastError());
        return FALSE;
    }
    showFrame();
    return TRUE;
}

BOOL CaptureWindow::runDriverDialog(UINT msg)
{
    // A new source or size in the middle of a sequence would change the frames under the
    // callback's feet.
    if (!driver_->isConnected() || capturing_)
        return FALSE;
    QPointer<CaptureWindow> self(this);
    QWidget* parent = window();
    int result;
    if (msg == WM_CAP_DLG_VIDEOSOURCE) {
        VideoSourceDialog dialog(*driver_, parent);
        result = dialog.exec();
    } else if (msg == WM_CAP_DLG_VIDEOFORMAT) {
        VideoFormatDialog dialog(*driver_, parent);
        result = dialog.exec();
    } else {
        VideoDisplayDialog dialog(*driver_, parent);
        result = dialog.exec();
    }
    if (!self)
        return FALSE;
    if (result == QDialog::Accepted) {
        noPictureReason_.clear();
        frameIsNew_ = false;
        image_ = QImage();
        if (!preview_)
            grabFrame(); // a frozen picture follows the new choice
        update();
    }
    return TRUE;
}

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
    if (!driver_->ensureRunning()) {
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
        if (pulled == GstCaptureDriver::Pull::Ended) {
            failure = driver_->lastError();
            break;
        }
        if (pulled == GstCaptureDriver::Pull::NoFrame) {
            // Silent for the whole limit since this frame was due: with an interval longer than
            // the limit, the time since the last picture says nothing.
            if (now - std::max(lastPicture, next) > stallLimit) {
                failure = "no picture came for " +
                          DescribeDuration(static_cast<DWORD>(driver_->stallTimeoutMs()));
                driver_->markStalled(failure);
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

BOOL CaptureWindow::autoCreatePalette(int frames, int colours)
{
    if (frames < 1 || colours < 2 || colours > static_cast<int>(CapturePalette::kMaxEntries) ||
        !driver_->isConnected() || !driver_->ensureRunning())
        return FALSE;
    MedianCutQuantizer quantizer;
    std::vector<BYTE> sample;
    for (int i = 0; i < frames; ++i) {
        if (driver_->pullFrame(sample, driver_->stallTimeoutMs()) != GstCaptureDriver::Pull::Frame)
            return FALSE;
        quantizer.addPixels(sample.data(), sample.size() / 3);
    }
    std::vector<PALETTEENTRY> entries = quantizer.buildPalette(colours);
    if (entries.empty())
        return FALSE;
    takePalette(std::make_shared<CapturePalette>(std::move(entries)));
    return TRUE;
}

BOOL CaptureWindow::openPalette(const char* name)
{
    if (!name || !*name)
        return FALSE;
    auto palette = std::make_shared<CapturePalette>();
    if (!CapturePalette::load(ResolvePaletteFile(name, ExecutableDir()), *palette, nullptr))
        return FALSE;
    takePalette(std::move(palette));
    return TRUE;
}

BOOL CaptureWindow::savePalette(const char* name)
{
    if (!name || !*name || !palette_)
        return FALSE;
    return palette_->save(name, nullptr);
}

void CaptureWindow::takePalette(std::shared_ptr<const CapturePalette> palette)
{
    ReleaseCapturePalette(hPal_);
    palette_ = std::move(palette);
    hPal_ = RegisterCapturePalette(palette_);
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

void CaptureWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!image_.isNull())
        painter.drawImage(0, 0, image_);
    if (!noPictureReason_.empty()) {
        painter.setPen(Qt::white);
        painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                         QString::fromStdString(sentence(noPictureReason_)));
    }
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
