// The main frame's connection and transfer commands, their state rules, Transfer Parameters, and
// what closing the window does while a transfer runs.
#include "ui/main_frame.h"

#include "ui/qamo_app.h"
#include "ui/window_transfer.h"
#include "app/window_texts.h"
#include "capture/capture_messages.h"
#include "dialogs/connection_dlg.h"
#include "dialogs/video_sheet.h"
#include "ui/caption_field.h"
#include "ui/command_ids.h"
#include "ui/text_window_dlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <chrono>

namespace
{

bool CapturingNow()
{
    CAPSTATUS status;
    capGetStatus(theApp.m_hCapWnd, status);
    return status.fCapturingNow != FALSE;
}

void StopCapture()
{
    if (IsCaptureWindow(theApp.m_hCapWnd))
        capSendMessage(theApp.m_hCapWnd, WM_CAP_STOP);
}

} // namespace

void CMainFrame::SetBarButton(QToolBar* bar, UINT id, bool pressed)
{
    QAction* wanted = GetAction(id);
    const QList<QAction*> actions = bar->actions();
    if (!wanted || actions.isEmpty())
        return;
    QAction* current = actions.front();
    if (current != wanted) {
        bar->insertAction(current, wanted);
        bar->removeAction(current);
    }
    if (wanted->isCheckable())
        wanted->setChecked(pressed);
}

void CMainFrame::OnConnectOpen()
{
    if (m_bConnectionOpen)
        return;
    int result = 0;
    {
        CConnectionDlg dlg(theApp, theApp.m_presenter, this);
        result = dlg.exec();
    }
    m_panes[0]->setText(result == QDialog::Accepted ? kConnectedText : kConnectionCancelledText);
    m_bConnectionOpen = theApp.m_session.connected();
    if (!m_bConnectionOpen)
        SetBarButton(m_wndToolBar, ID_CONNECT_OPEN, false);
}

void CMainFrame::OnConnectClose()
{
    if (!m_bConnectionOpen)
        return;
    CloseConnectionState();
}

void CMainFrame::CloseConnectionState()
{
    m_bConnectionOpen = FALSE;
    // Closing forgets the password too; the next connection asks for it again.
    theApp.m_session.close();
    setWindowTitle(kNotConnectedTitle);
    for (UINT id : {ID_CONNECT_OPEN, ID_CONNECT_CLOSE, ID_VIDEO_START_TRANSFER})
        UpdateCommandUI(id);
}

void CMainFrame::AfterFailedUpload()
{
    // A failure that left the control connection closed closes the connection with it, so that
    // the buttons, the menu and Start Transfer say what the title says. One that left it open
    // keeps it, and the title says so again now that the box has been answered.
    Destination& destination = theApp.m_session.destination();
    if (!destination.isOpen() || destination.droppedByPeer())
        CloseConnectionState();
    else if (m_bConnectionOpen)
        setWindowTitle(QString::fromStdString(theApp.m_session.title()));
}

void CMainFrame::EndTransferState()
{
    m_bTransferring = FALSE;
    SetBarButton(m_wndVideoBar, ID_VIDEO_START_TRANSFER, false);
    if (QAction* start = GetAction(ID_VIDEO_START_TRANSFER))
        start->setChecked(false);
}

void CMainFrame::OnVideoStartTransfer()
{
    if (m_bTransferring) {
        StopCapture();
        m_bTransferring = FALSE;
        setStatusText(kTransferHaltedText, true);
        return;
    }
    // A sequence still winding down after a stop: the rules bring the button back once it ends.
    if (m_bSequenceRunning || CapturingNow())
        return;
    // The idle connection may have been closed since the login; a login refused now takes the
    // failure path before anything starts. Keeping going, the first frame logs in again, and a
    // server that is not back yet is waited for like one lost during the transfer.
    const bool keepGoingOn = theApp.m_bKeepGoing && theApp.m_session.lastLogin().known;
    if (!keepGoingOn) {
        DestinationOutcome reopened;
        if (theApp.m_session.reopenIfDropped(theApp.m_presenter, reopened) ==
            UploadSession::Reopen::Failed) {
            theApp.m_presenter.ReportReopenFailure(reopened);
            AfterFailedUpload();
            return;
        }
    }

    m_bTransferring = TRUE;
    theApp.m_uploadTally.beginTransfer();
    UploadTallyChanged();
    SetBarButton(m_wndVideoBar, ID_VIDEO_STOP_TRANSFER, true);
    setStatusText(kTransferInProgressText, true);
    m_wndVideoBar->repaint();

    // Input reaches the window between frames: the commands that must not run inside the
    // sequence are off until it has ended.
    m_bSequenceRunning = TRUE;
    UpdateWaitingCommandUI();
    windowTransfer().begin(keepGoingOn,
                      std::chrono::milliseconds(std::max(theApp.m_nCapRate, 0) / 1000));
    if (theApp.m_bGenPal)
        theApp.RunGenPalCapture();
    else
        RunTransferSequence();
    windowTransfer().end();
    m_bSequenceRunning = FALSE;
    // Stop and Start cleared the flag themselves; a sequence still flagged ended on its own.
    // Every way of ending leaves the same state.
    const bool endedByItself = m_bTransferring;
    EndTransferState();
    if (endedByItself)
        EndedByItself();
    UpdateWaitingCommandUI();
    ShowUploadTally();

    if (m_bCloseAfterTransfer) {
        m_bCloseAfterTransfer = FALSE;
        // From the event loop, once this handler has returned.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void CMainFrame::RunTransferSequence()
{
    while (IsCaptureWindow(theApp.m_hCapWnd)) {
        capSendMessage(theApp.m_hCapWnd, WM_CAP_SEQUENCE_NOFILE);
        if (!windowTransfer().keepsGoing() || !m_bTransferring || !IsCaptureWindow(theApp.m_hCapWnd))
            return;
        CAPSTATUS status;
        capGetStatus(theApp.m_hCapWnd, status);
        if (status.dwReturn != CAP_SEQUENCE_SOURCE_FAILED)
            return;
        // The camera is gone: the page says so while the source is started again after a wait.
        windowTransfer().tellCameraOffline(OfflinePictureLook());
        // No sequence runs meanwhile, yet the transfer does: the state rules must see it so.
        m_bAwaitingSource = TRUE;
        const bool goOn = windowTransfer().waitForNextAttempt([this] { return !m_bTransferring; });
        m_bAwaitingSource = FALSE;
        if (!goOn)
            return;
    }
}

void CMainFrame::PaintLiveCaption()
{
    if (m_dlgTextWindow)
        m_dlgTextWindow->PaintCaptionForFrame();
}

CaptionLook CMainFrame::OfflinePictureLook() const
{
    if (m_dlgTextWindow)
        return m_dlgTextWindow->captionField()->look();
    // Without a text window the field follows the frame, as the window would place it.
    return CaptionLook();
}

void CMainFrame::EndedByItself()
{
    CAPSTATUS status;
    capGetStatus(theApp.m_hCapWnd, status);
    // A failed frame stopped it: the failure path has said so and what became of the
    // connection follows. Escape, or a source that stopped, end it as Stop does.
    if (status.dwReturn == CAP_SEQUENCE_STOPPED)
        AfterFailedUpload();
    else
        setStatusText(kTransferHaltedText, true);
}

void CMainFrame::OnVideoStopTransfer()
{
    StopCapture();
    m_bTransferring = FALSE;
    setStatusText(kTransferHaltedText, true);
}

void CMainFrame::OnVideoTransferParameters()
{
    const BOOL stripWas = theApp.m_bTextWindow;
    const int heightWas = theApp.m_nWindowHeight;
    {
        CaptionFontAccess font;
        font.get = [this](QFont& f) {
            if (!m_dlgTextWindow)
                return false;
            f = m_dlgTextWindow->GetCaptionFont();
            return true;
        };
        font.set = [this](const QFont& f) {
            if (m_dlgTextWindow)
                m_dlgTextWindow->SetCaptionFont(f);
        };
        CVideo sheet("Transfer Parameters", this, 0, theApp, font);
        sheet.exec();
    }
    if (theApp.m_bTextWindow)
        PositionTextWindow(FALSE);
    // A strip switched on or made higher is shown whole, as a new frame size is.
    if (theApp.m_bTextWindow && (!stripWas || theApp.m_nWindowHeight > heightWas))
        GrowToShowPicture();
}

void CMainFrame::OnUpdateConnectOpen(CCmdUI& ui)
{
    if (m_bConnectionOpen) {
        SetBarButton(m_wndToolBar, ID_CONNECT_CLOSE, true);
        ui.SetCheck(1);
    } else {
        ui.SetCheck(0);
    }
}

void CMainFrame::OnUpdateConnectClose(CCmdUI& ui)
{
    if (m_bConnectionOpen) {
        ui.SetCheck(1);
    } else {
        SetBarButton(m_wndToolBar, ID_CONNECT_OPEN, false);
        ui.SetCheck(0);
    }
}

void CMainFrame::ShowCapturing(CCmdUI& ui)
{
    SetBarButton(m_wndVideoBar, ID_VIDEO_STOP_TRANSFER, true);
    ui.SetCheck(1);
    if (m_panes[1]->text() != kCapturePaneText) {
        m_panes[1]->setText(kCapturePaneText);
        statusBar()->repaint();
    }
}

void CMainFrame::OnUpdateVideoStartTransfer(CCmdUI& ui)
{
    const bool ready =
        m_pDriverCaps && m_pDriverCaps->fCaptureInitialized && theApp.m_session.connected();
    ui.Enable(ready);
    if (!ready)
        return;
    if (CapturingNow() || m_bAwaitingSource) {
        ShowCapturing(ui);
    } else {
        SetBarButton(m_wndVideoBar, ID_VIDEO_START_TRANSFER, false);
        ui.SetCheck(0);
    }
}

void CMainFrame::OnUpdateVideoStopTransfer(CCmdUI& ui)
{
    ui.Enable(TRUE);
    if (CapturingNow() || m_bAwaitingSource) {
        ShowCapturing(ui);
    } else {
        m_bTransferring = FALSE;
        SetBarButton(m_wndVideoBar, ID_VIDEO_START_TRANSFER, false);
        ui.SetCheck(0);
    }
}

bool CMainFrame::StopTransferBeforeClosing(QCloseEvent* event)
{
    if (!m_bSequenceRunning)
        return false;
    // The frame in flight goes up; the window closes when the sequence has returned.
    m_bCloseAfterTransfer = TRUE;
    OnVideoStopTransfer();
    event->ignore();
    return true;
}
