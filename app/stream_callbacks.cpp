#include "app/stream_callbacks.h"

#include "app/qamo_app.h"
#include "capture/console_keyboard.h"
#include "platform/main_window_texts.h"
#include "platform/message_box.h"

#include <string>

int g_nFrameNumber = 1;

LRESULT VideoStreamCallback(HWND, VIDEOHDR* lpVHdr)
{
    const std::string title =
        theApp.m_ControlSocket.GetTitle() + "  Capture Frame# " + std::to_string(g_nFrameNumber);
    ++g_nFrameNumber;
    mainWindowTexts().setTitle(title);

    // A frame smaller than the size the buffer was made for would be read past its end.
    const size_t W = theApp.m_CapStatus.uiImageWidth;
    const size_t H = theApp.m_CapStatus.uiImageHeight;
    const bool whole = lpVHdr && lpVHdr->lpData && lpVHdr->dwBytesUsed >= W * H * 3;

    BOOL sent = FALSE;
    if (!whole) {
        ShowMessageBox("The capture driver delivered a frame of another size than expected.",
                       std::string(), MB_ICONERROR);
    } else if (theApp.m_bTranslate) {
        if (theApp.m_pImageBuffer && theApp.m_nImageBufferRows >= H) {
            theApp.FlipImageRows(lpVHdr->lpData, theApp.m_pImageBuffer, static_cast<int>(H),
                                 static_cast<int>(W));
            sent = theApp.EncodeAndSendFrame(theApp.m_pImageBuffer);
        } else if (theApp.m_nImageType == 0) {
            // Only a failed allocation leaves a JPEG picture without a buffer: say so, or the
            // transfer would stop without a word. (Other image types are never sent.)
            ShowMessageBox("There is not enough memory for a " + std::to_string(W) + " x " +
                               std::to_string(H) + " picture.",
                           std::string(), MB_ICONERROR);
        }
    } else {
        sent = theApp.EncodeAndSendFrame(lpVHdr->lpData);
    }

    if (!sent) {
        if (IsCaptureWindow(theApp.m_hCapWnd))
            capSendMessage(theApp.m_hCapWnd, WM_CAP_ABORT);
        return FALSE;
    }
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

LRESULT ErrorCallback(HWND, int nID, const char* lpszText)
{
    if (nID != 0 && lpszText)
        ShowMessageBox(lpszText, kAppTitle, MB_OK | MB_ICONERROR);
    return TRUE;
}
