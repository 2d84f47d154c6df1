// The capture window as a widget: the live windows behind the handles, and the picture painted.
#include "capture/capture_window.h"

#include "capture/gst_capture_driver.h"

#include <QApplication>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <unordered_map>

namespace
{

std::unordered_map<HWND, CaptureWindow*>& liveWindows()
{
    static std::unordered_map<HWND, CaptureWindow*> windows;
    return windows;
}

} // namespace

HWND capCreateCaptureWindowA(const char* lpszWindowName, DWORD dwStyle, int x, int y, int nWidth,
                             int nHeight, HWND hwndParent, int nID)
{
    // Widgets live on the thread of the application object only.
    if (!qApp || QThread::currentThread() != qApp->thread() || nWidth < 0 || nHeight < 0)
        return nullptr;
    auto* window = new CaptureWindow(std::make_unique<GstCaptureDriver>(),
                                     static_cast<QWidget*>(hwndParent), nID);
    window->setWindowTitle(QString::fromUtf8(lpszWindowName ? lpszWindowName : ""));
    window->setGeometry(x, y, nWidth, nHeight);
    if (dwStyle & WS_VISIBLE)
        window->show();
    return window->handle();
}

BOOL IsCaptureWindow(HWND hWnd)
{
    return CaptureWindow::fromHandle(hWnd) != nullptr;
}

CaptureDriver* GetCaptureDriver(HWND hWnd)
{
    CaptureWindow* window = CaptureWindow::fromHandle(hWnd);
    return window ? &window->driver() : nullptr;
}

CaptureWindow::CaptureWindow(std::unique_ptr<CaptureDriver> driver, QWidget* parent, int id)
    : QWidget(parent), driver_(std::move(driver)), id_(id), previewTimer_(new QTimer(this))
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

std::string CaptureWindow::sentence(std::string text)
{
    if (!text.empty() && text.back() != '.')
        text += '.';
    return text;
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
