/*
 * Callbacks that drive a capture through theApp: one sends each frame and aborts the capture when
 * sending fails, one aborts on Escape, and one agrees to every state.
 */
#include "capture/stream_callbacks.h"

#include "app/qamo_app.h"
#include "capture/console_keyboard.h"
#include "platform/main_window_texts.h"

#include <string>

int g_nFrameNumber = 1;

LRESULT VideoStreamCallback(HWND, VIDEOHDR* lpVHdr)
{
    const std::string title =
        theApp.m_ControlSocket.GetTitle() + "  Capture Frame# " + std::to_string(g_nFrameNumber);
    // Counts calls, not sent frames: it advances even when the send below fails.
    ++g_nFrameNumber;
    mainWindowTexts().setTitle(title);

    // Stays FALSE when the header or the flip buffer is missing, so that ends the capture just as
    // a failed send does.
    BOOL sent = FALSE;
    if (theApp.m_bTranslate) {
        if (theApp.m_pImageBuffer && lpVHdr) {
            theApp.FlipImageRows(lpVHdr->lpData, theApp.m_pImageBuffer,
                                 static_cast<int>(theApp.m_CapStatus.uiImageHeight),
                                 static_cast<int>(theApp.m_CapStatus.uiImageWidth));
            sent = theApp.EncodeAndSendFrame(theApp.m_pImageBuffer);
        }
    } else if (lpVHdr) {
        sent = theApp.EncodeAndSendFrame(lpVHdr->lpData);
    }

    if (!sent) {
        if (IsCaptureWindow(theApp.m_hCapWnd))
            capSendMessage(theApp.m_hCapWnd, WM_CAP_ABORT);
        return FALSE;
    }
    // With m_bGenPal set, one sent frame is enough: the capture is aborted, yet the frame still
    // counts as handled.
    if (theApp.m_bGenPal && IsCaptureWindow(theApp.m_hCapWnd))
        capSendMessage(theApp.m_hCapWnd, WM_CAP_ABORT);
    return TRUE;
}

LRESULT YieldCallback(HWND hWnd)
{
    if (ReadConsoleKey() == kEscapeKey && IsCaptureWindow(hWnd))
        capSendMessage(hWnd, WM_CAP_ABORT);
    return TRUE;
}

LRESULT CapControlCallback(HWND, int)
{
    return TRUE;
}
