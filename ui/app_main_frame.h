// What the application object needs of the main window, and how the program tells it which main
// window to make. The main window lives in ui/, above the application object; it implements
// AppMainFrame, and the program's main() hands the application object a MainWindowTemplate, as a
// document template tells the framework which frame to make.
#pragma once

#include "capture/capture_records.h"
#include "platform/types.h"

class QEvent;
class QWidget;

class AppMainFrame
{
  public:
    virtual ~AppMainFrame() = default;

    // The top-level window, which becomes the application's m_pMainWnd.
    virtual QWidget* GetWindow() = 0;
    virtual void ShowWindow() = 0;
    // The parent of the capture window: the active view, or null.
    virtual HWND GetCaptureParent() = 0;

    virtual void SetDriverCaps(CAPDRIVERCAPS* pCaps) = 0;
    // Creates (bCreate) and places the caption text window under the video.
    virtual void PositionTextWindow(BOOL bCreate) = 0;
    // Lays the view out around the capture window.
    virtual void UpdateCaptureLayout() = 0;
    // Resizes the capture window to the frame size without moving it.
    virtual void ResizeCaptureWindow(int width, int height) = 0;

    // The main frame's m_bTransferring: a transfer runs.
    virtual BOOL IsTransferring() const = 0;
    virtual void SetTransferring(BOOL bTransferring) = 0;
    // The application's upload tally changed (a frame went up or failed).
    virtual void UploadTallyChanged() {}
    // Before each frame is encoded: a caption with time codes, or from a file, is painted into
    // the strip again for the moment of this frame.
    virtual void PaintLiveCaption() {}
};

// capCreateCaptureWindowA, or another maker of capture windows.
using CaptureWindowMaker = HWND (*)(const char* lpszWindowName, DWORD dwStyle, int x, int y,
                                    int nWidth, int nHeight, HWND hwndParent, int nID);

struct MainWindowTemplate {
    // Makes the main frame with its bars and view, not yet shown; null when it cannot.
    AppMainFrame* (*createFrame)() = nullptr;
    // How the capture window inside the view is made. Without it there is no capture window and
    // the program runs without video.
    CaptureWindowMaker makeCaptureWindow = nullptr;
    // The start-up picture's switch, and its hook that sees every event first.
    void (*enableStartupPicture)(BOOL bEnable) = nullptr;
    BOOL (*startupPictureInput)(QEvent* event) = nullptr;
};
