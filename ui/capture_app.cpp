// The application object's side of the capture window: creating it and connecting driver 0,
// the streaming parameters and the palette-per-frame loop.
#include "ui/qamo_app.h"

#include "ui/stream_callbacks.h"
#include "capture/capture_messages.h"
#include "capture/console_keyboard.h"


BOOL CQAMOApp::AllocImageBuffer()
{
    // The frame size may have changed in the driver's format dialog.
    if (IsCaptureWindow(m_hCapWnd)) {
        capCaptureGetSetup(m_hCapWnd, m_CaptureParms);
        capGetStatus(m_hCapWnd, m_CapStatus);
    }
    return AppCore::AllocImageBuffer();
}

void CQAMOApp::CreateCaptureWindow()
{
    AppMainFrame* frame = GetMainFrame();
    const HWND parent = frame ? frame->GetCaptureParent() : nullptr;
    m_hCapWnd = m_docTemplate.makeCaptureWindow
                    ? m_docTemplate.makeCaptureWindow(" ", WS_CHILD | WS_VISIBLE | WS_DLGFRAME, 0,
                                                      0, 320, 240, parent, 0)
                    : nullptr;
    if (!m_hCapWnd) {
        m_bCapConnected = FALSE;
        return;
    }

    CaptureDriverOptions options = GetCaptureDriverOptions();
    if (!capDriverConnect(m_hCapWnd, 0, options)) {
        m_bCapConnected = FALSE;
        return;
    }
    TakeConnectedDriver();
}

void CQAMOApp::TakeConnectedDriver()
{
    capDriverGetCaps(m_hCapWnd, m_CapDriverCaps);
    capSetCallbackOnVideoStream(m_hCapWnd, VideoStreamCallback);
    capSetCallbackOnYield(m_hCapWnd, YieldCallback);
    capSetCallbackOnCapControl(m_hCapWnd, CapControlCallback);
    capSetCallbackOnError(m_hCapWnd, ErrorCallback);
    capSendMessage(m_hCapWnd, WM_CAP_SET_PREVIEWRATE, static_cast<WPARAM>(m_nFrameRate));
    capSendMessage(m_hCapWnd, WM_CAP_SET_PREVIEW, 1);
    m_bCapConnected = TRUE;
}

void CQAMOApp::PrepareConnectedCapture(AppMainFrame& frame)
{
    capGetStatus(m_hCapWnd, m_CapStatus);
    frame.ResizeCaptureWindow(static_cast<int>(m_CapStatus.uiImageWidth),
                              static_cast<int>(m_CapStatus.uiImageHeight));
    PrepareCaptureParms();
    frame.SetDriverCaps(&m_CapDriverCaps);
    if (m_bInitPalette)
        capSendMessage(m_hCapWnd, WM_CAP_PAL_AUTOCREATE, static_cast<WPARAM>(m_nSampleFrames), 256);
    else
        capPaletteOpen(m_hCapWnd, "bw.pal");
    frame.PositionTextWindow(TRUE);
}

BOOL CQAMOApp::OnCaptureDriverConnected()
{
    AppMainFrame* frame = GetMainFrame();
    if (m_bCapConnected || !frame || !IsCaptureWindow(m_hCapWnd))
        return FALSE;
    CAPDRIVERCAPS caps;
    capDriverGetCaps(m_hCapWnd, caps);
    if (!caps.fCaptureInitialized)
        return FALSE;
    // What start-up does for a driver that connects, done now.
    TakeConnectedDriver();
    PrepareConnectedCapture(*frame);
    AllocImageBuffer();
    frame->UpdateCaptureLayout();
    return TRUE;
}

void CQAMOApp::PrepareCaptureParms()
{
    capCaptureGetSetup(m_hCapWnd, m_CaptureParms);
    m_CaptureParms.dwRequestMicroSecPerFrame = static_cast<DWORD>(m_nCapRate);
    m_CaptureParms.fCaptureAudio = FALSE;
    m_CaptureParms.vKeyAbort = kEscapeKey;
    m_CaptureParms.fAbortLeftMouse = FALSE;
    m_CaptureParms.fAbortRightMouse = FALSE;
    capCaptureSetSetup(m_hCapWnd, m_CaptureParms);
}

void CQAMOApp::RunGenPalCapture()
{
    for (;;) {
        AppMainFrame* frame = GetMainFrame();
        if (!frame || !frame->IsTransferring())
            return;
        int key = ReadConsoleKey();
        if (key != kEscapeKey)
            key = ReadConsoleKey();
        if (key == kEscapeKey) {
            frame->SetTransferring(FALSE);
            capSendMessage(m_hCapWnd, WM_CAP_ABORT);
            return;
        }
        // Without a capture window nothing could ever clear the flag: the loop would spin.
        if (!IsCaptureWindow(m_hCapWnd)) {
            frame->SetTransferring(FALSE);
            return;
        }
        capSendMessage(m_hCapWnd, WM_CAP_PAL_AUTOCREATE, 1, 256);
        capSendMessage(m_hCapWnd, WM_CAP_SEQUENCE_NOFILE);
        // Only a sequence ended by the callback (or Stop) leads to the next pass; the abort key,
        // a closed window or a source that stopped delivering end the loop, as they would
        // otherwise repeat once a pass without end.
        CAPSTATUS status;
        capGetStatus(m_hCapWnd, status);
        frame = GetMainFrame();
        if (status.dwReturn != CAP_SEQUENCE_STOPPED) {
            if (frame)
                frame->SetTransferring(FALSE);
            return;
        }
    }
}
