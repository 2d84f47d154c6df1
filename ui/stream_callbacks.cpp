#include "ui/stream_callbacks.h"

#include "ui/qamo_app.h"
#include "app/outcome_texts.h"
#include "app/streamed_frame.h"
#include "app/window_texts.h"
#include "ui/window_transfer.h"
#include "capture/console_keyboard.h"
#include "platform/main_window_texts.h"
#include "platform/message_box.h"

#include <string>
#include <utility>

int g_nFrameNumber = 1;

LRESULT VideoStreamCallback(HWND, VIDEOHDR* lpVHdr)
{
    const bool goOn = windowTransfer().runFrame([lpVHdr] {
        const std::string title =
            theApp.m_session.title() + "  Capture Frame# " + std::to_string(g_nFrameNumber);
        ++g_nFrameNumber;
        mainWindowTexts().setTitle(title);
        if (AppMainFrame* frame = theApp.GetMainFrame())
            frame->PaintLiveCaption(); // the time codes at the moment of this frame
        return SendStreamedFrame(theApp, lpVHdr);
    });
    // A palette made for every frame ends its sequence after each one.
    if ((!goOn || theApp.m_bGenPal) && IsCaptureWindow(theApp.m_hCapWnd))
        capSendMessage(theApp.m_hCapWnd, WM_CAP_ABORT);
    return goOn ? TRUE : FALSE;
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
    if (nID == 0 || !lpszText)
        return TRUE;
    const std::string text = CaptureFailureText(nID, lpszText);
    // Keeping going, the source is started again after a wait; pane 0 says why. A palette made
    // for every frame runs sequences of its own, which end with the source.
    if (windowTransfer().keepsGoing() && !theApp.m_bGenPal)
        windowTransfer().sourceFailed(text);
    else
        ShowMessageBox(text, kAppTitle, MB_OK | MB_ICONERROR);
    return TRUE;
}
