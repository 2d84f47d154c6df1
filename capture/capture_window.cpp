// The capture window as a widget: how capCreateCaptureWindowA makes one over driver 0 (or another
// driver chosen), and the picture painted.
#include "capture/capture_window.h"

#include "capture/capture_driver_choice.h"
#include "capture/gst_capture_driver.h"
#include "capture/gst_capture_driver_dialogs.h"

#include <QApplication>
#include <QPainter>
#include <QThread>
#include <QTimer>

// Makes the driver, then its dialogs, then the window that owns both. A null handle means the call
// came off the application thread or with a negative size; a size of 0 by 0 passes.
HWND CreateCaptureWindowOver(CaptureDriverChoice choice, const char* lpszWindowName, DWORD dwStyle,
                             int x, int y, int nWidth, int nHeight, HWND hwndParent, int nID)
{
    // Widgets live on the thread of the application object only.
    if (!qApp || QThread::currentThread() != qApp->thread() || nWidth < 0 || nHeight < 0)
        return nullptr;
    std::unique_ptr<CaptureDriver> driver = MakeCaptureDriver(choice);
    // The GStreamer driver brings its dialogs; a driver without any leaves the window none.
    std::unique_ptr<CaptureDriverDialogs> dialogs;
    // The dialogs take a reference to the driver, which stays good when the pointer is moved into
    // the window below: the move changes the owner, not the object's address.
    if (auto* gst = dynamic_cast<GstCaptureDriver*>(driver.get()))
        dialogs = std::make_unique<GstCaptureDriverDialogs>(*gst);
    // A parent widget, when given, deletes this window with its other children.
    auto* window = new CaptureWindow(std::move(driver), std::move(dialogs),
                                     static_cast<QWidget*>(hwndParent), nID);
    window->setWindowTitle(QString::fromUtf8(lpszWindowName ? lpszWindowName : ""));
    window->setGeometry(x, y, nWidth, nHeight);
    // The one style bit acted on here; without it the window is made hidden.
    if (dwStyle & WS_VISIBLE)
        window->show();
    return window->handle();
}

HWND capCreateCaptureWindowA(const char* lpszWindowName, DWORD dwStyle, int x, int y, int nWidth,
                             int nHeight, HWND hwndParent, int nID)
{
    return CreateCaptureWindowOver(CaptureDriverChoice::GStreamer, lpszWindowName, dwStyle, x, y,
                                   nWidth, nHeight, hwndParent, nID);
}

CaptureDriver* GetCaptureDriver(HWND hWnd)
{
    CaptureWindow* window = CaptureWindow::fromHandle(hWnd);
    return window ? &window->driver() : nullptr;
}

CaptureWindow::CaptureWindow(std::unique_ptr<CaptureDriver> driver,
                             std::unique_ptr<CaptureDriverDialogs> dialogs, QWidget* parent, int id)
    : QWidget(parent), driver_(std::move(driver)), dialogs_(std::move(dialogs)), id_(id),
      previewTimer_(new QTimer(this))
{
    setObjectName("CaptureWindow");
    // Qt no longer clears the background before a paint, so paintEvent has to cover the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Qt's default coarse timer may be off by 5 percent, about 3 ms at the initial rate of 66 ms.
    previewTimer_->setTimerType(Qt::PreciseTimer);
    connect(previewTimer_, &QTimer::timeout, this, &CaptureWindow::onPreviewTimer);
    AddLiveCaptureWindow(handle(), this);
}

CaptureWindow::~CaptureWindow()
{
    // Taken off the list first, so that a message sent during the rest of the teardown finds no
    // window and returns 0.
    RemoveLiveCaptureWindow(handle());
    // A window can go in the middle of a sequence, and also after the application object, when
    // qApp is null.
    if (capturing_ && qApp)
        qApp->removeEventFilter(this);
    ReleaseCapturePalette(hPal_);
}

CaptureWindow* CaptureWindow::fromHandle(HWND hWnd)
{
    // Gives null for an unknown handle, and also for a live target that is not a CaptureWindow.
    return dynamic_cast<CaptureWindow*>(FindLiveCaptureWindow(hWnd));
}

void CaptureWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The picture is drawn unscaled from the top left corner, so a 320x240 picture in a 640x480
    // window leaves black to its right and below.
    painter.fillRect(rect(), Qt::black);
    if (!image_.isNull())
        painter.drawImage(0, 0, image_);
    // The reason is written over the last picture, if there is one, because showNoPicture leaves
    // image_ alone.
    if (!noPictureReason_.empty()) {
        painter.setPen(Qt::white);
        painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                         QString::fromStdString(AsSentence(noPictureReason_)));
    }
}
