#include "app/stream_callbacks.h"

#include "app/keep_going.h"
#include "app/qamo_app.h"
#include "app/streamed_frame.h"
#include "app/window_texts.h"
#include "capture/console_keyboard.h"
#include "ftp/socket_wait.h"
#include "platform/main_window_texts.h"
#include "platform/message_box.h"

#include <string>
#include <utility>

int g_nFrameNumber = 1;

namespace
{
constexpr int kFrameInFlightGraceMs = 10000;

std::function<void()>& framePainter()
{
    static std::function<void()> painter;
    return painter;
}
} // namespace

void SetFrameCaptionPainter(std::function<void()> painter)
{
    framePainter() = std::move(painter);
}

namespace
{
void TallyChanged()
{
    if (AppMainFrame* frame = theApp.GetMainFrame())
        frame->UploadTallyChanged();
}

// The end of the sequence after a failed frame, unless the transfer keeps going.
LRESULT FrameFailed(UploadTally::WallClock::time_point taken)
{
    if (keepGoing().active()) {
        theApp.m_uploadTally.frameFailed(taken, keepGoing().frameFailed());
        TallyChanged();
        return TRUE;
    }
    // The box has said why.
    theApp.m_uploadTally.frameFailed(taken, std::string());
    TallyChanged();
    if (IsCaptureWindow(theApp.m_hCapWnd))
        capSendMessage(theApp.m_hCapWnd, WM_CAP_ABORT);
    return FALSE;
}
} // namespace

LRESULT VideoStreamCallback(HWND, VIDEOHDR* lpVHdr)
{
    // Waiting for the next attempt after a failure, the frame is passed over.
    if (keepGoing().active() && !keepGoing().readyForFrame())
        return TRUE;
    const UploadTally::WallClock::time_point taken = UploadTally::WallClock::now();
    switch (ReopenIfClosedByPeer(theApp.m_ControlSocket, theApp.m_lastLogin)) {
    case Reopen::Failed:
        return FrameFailed(taken);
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

    // Asked to end while this frame goes up, it may still take a while to finish.
    SetSocketStopGraceMs(kFrameInFlightGraceMs);
    if (framePainter())
        framePainter()(); // the time codes at the moment of this frame
    const BOOL sent = SendStreamedFrame(theApp, lpVHdr);
    SetSocketStopGraceMs(0);
    if (!sent)
        return FrameFailed(taken);
    theApp.m_uploadTally.frameSent(taken);
    TallyChanged();
    if (keepGoing().active())
        keepGoing().frameSent();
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
    // Keeping going, the source is started again after a wait; pane 0 says why. A palette made
    // for every frame runs sequences of its own, which end with the source.
    if (nID != 0 && lpszText && keepGoing().active() && !theApp.m_bGenPal)
        keepGoing().sourceFailed(lpszText);
    else if (nID != 0 && lpszText)
        ShowMessageBox(lpszText, kAppTitle, MB_OK | MB_ICONERROR);
    return TRUE;
}
