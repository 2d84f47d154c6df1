#include "app/stream_callbacks.h"

#include "app/qamo_app.h"
#include "app/streamed_frame.h"
#include "app/window_texts.h"
#include "capture/console_keyboard.h"
#include "platform/main_window_texts.h"
#include "platform/message_box.h"

#include <string>

int g_nFrameNumber = 1;

LRESULT VideoStreamCallback(HWND, VIDEOHDR* lpVHdr)
{
    switch (ReopenIfClosedByPeer(theApp.m_ControlSocket, theApp.m_lastLogin)) {
    case Reopen::Failed:
        if (IsCaptureWindow(theApp.m_hCapWnd))
            capSendMessage(theApp.m_hCapWnd, WM_CAP_ABORT);
        return FALSE;
    case Reopen::Reopened:
        if (AppMainFrame* frame = theApp.GetMainFrame(); frame && frame->IsTransferring())
            mainWindowTexts().setStatusText(kTransferInProgressText, true);
        break;
    case Reopen::StillOpen:
        break;
    }
    const std::string title =
        theApp.m_ControlSocket.GetTitle() + "  Capture Frame# " + std::to_string(g_nFrameNumber);
    ++g_nFrameNumber;
    mainWindowTexts().setTitle(title);

    if (!SendStreamedFrame(theApp, lpVHdr)) {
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
