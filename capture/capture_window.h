// The capture window: a widget that shows the driver's pictures and carries out the WM_CAP_...
// messages on top of its driver. Its handle (HWND) is the widget's address; capSendMessage checks
// every handle against the live capture windows (capture_window_handles.h) before it is used.
//
// Its code is split by what it does: capture_window.cpp the widget, capture_window_messages.cpp
// the messages and the driver, capture_window_preview.cpp what is shown,
// capture_window_sequence.cpp the streaming sequence (its loop is frame_sequence.h's),
// capture_window_palette.cpp the current palette.
#pragma once

#include "capture/capture_driver.h"
#include "capture/capture_driver_choice.h"
#include "capture/capture_driver_dialogs.h"
#include "capture/capture_palette.h"
#include "capture/capture_records.h"
#include "capture/capture_window_handles.h"

#include <QImage>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

class QTimer;

class CaptureWindow : public QWidget, public CaptureMessageTarget
{
    Q_OBJECT
  public:
    // A window over that driver (not yet connected) and its dialogs (none: the window offers no
    // dialog). capCreateCaptureWindowA gives it driver 0.
    CaptureWindow(std::unique_ptr<CaptureDriver> driver,
                  std::unique_ptr<CaptureDriverDialogs> dialogs = nullptr,
                  QWidget* parent = nullptr, int id = 0);
    ~CaptureWindow() override;

    HWND handle() { return static_cast<QWidget*>(this); }
    // The live capture window with that handle, or null.
    static CaptureWindow* fromHandle(HWND hWnd);

    LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    CaptureDriver& driver() { return *driver_; }
    // The picture on screen, top row first (null before the first one).
    const QImage& shownImage() const { return image_; }
    // Why no picture is shown, or empty.
    const std::string& noPictureReason() const { return noPictureReason_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    LRESULT connectDriver(WPARAM index, const CaptureDriverOptions* options);
    void disconnectDriver();
    void fillCaps(CAPDRIVERCAPS& caps) const;
    void fillStatus(CAPSTATUS& status) const;
    BOOL setPreview(bool on);
    void setPreviewRate(UINT ms);
    int previewIntervalMs() const;
    void onPreviewTimer();
    BOOL grabFrame();
    bool hasDialog(CaptureDialog dialog) const;
    BOOL runDriverDialog(UINT msg);
    LRESULT runSequence();
    BOOL autoCreatePalette(int frames, int colours);
    BOOL openPalette(const char* name);
    BOOL savePalette(const char* name);
    void takePalette(std::shared_ptr<const CapturePalette> palette);
    void showFrame();
    void showNoPicture(const std::string& reason);
    bool isAbortInput(QEvent* event) const;

    // Shared with a running driver dialog: a window closed meanwhile leaves them to it.
    std::shared_ptr<CaptureDriver> driver_;
    std::shared_ptr<CaptureDriverDialogs> dialogs_;
    int id_;
    CAPVIDEOCALLBACK videoCallback_ = nullptr;
    CAPYIELDCALLBACK yieldCallback_ = nullptr;
    CAPCONTROLCALLBACK controlCallback_ = nullptr;
    CAPERRORCALLBACK errorCallback_ = nullptr;
    CAPTUREPARMS parms_;

    QTimer* previewTimer_;
    UINT previewRateMs_ = 66;
    bool preview_ = false;

    std::vector<BYTE> frame_; // the newest frame as the callbacks get it: top row first
    bool frameIsNew_ = false; // not yet on screen
    QImage image_;
    std::string noPictureReason_;

    // The running sequence.
    bool capturing_ = false;
    bool stopRequested_ = false;
    bool userAbort_ = false;
    bool disconnectPending_ = false;
    DWORD sequenceEnd_ = CAP_SEQUENCE_NONE;
    DWORD sequenceFrames_ = 0;
    DWORD sequenceElapsedMs_ = 0;

    std::shared_ptr<const CapturePalette> palette_;
    HPALETTE hPal_ = nullptr;
};

// capCreateCaptureWindowA over the driver chosen (capCreateCaptureWindowA: GStreamer). A test
// hands a MainWindowTemplate a maker that calls this to run the program on another driver.
HWND CreateCaptureWindowOver(CaptureDriverChoice choice, const char* lpszWindowName, DWORD dwStyle,
                             int x, int y, int nWidth, int nHeight, HWND hwndParent, int nID);

// The driver behind a live capture window, or null.
CaptureDriver* GetCaptureDriver(HWND hWnd);
