// The capture commands of the main frame, Help Contents, and the frame's side of the capture
// palette.
#include "ui/main_frame.h"

#include "ui/qamo_app.h"
#include "capture/capture_messages.h"
#include "ui/command_ids.h"
#include "ui/help_topics.h"
#include "ui/qamo_view.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTextBrowser>

namespace
{

// The driver's capabilities asked afresh; all zero when there is no capture window.
CAPDRIVERCAPS ReadDriverCaps()
{
    CAPDRIVERCAPS caps;
    capDriverGetCaps(theApp.m_hCapWnd, caps);
    return caps;
}

// The help page in a window of its own; Escape closes it, as it closes a dialog.
class HelpWindow : public QTextBrowser
{
  public:
    using QTextBrowser::QTextBrowser;

  protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
            close();
        else
            QTextBrowser::keyPressEvent(event);
    }
};

} // namespace

void CMainFrame::OnVideoSource()
{
    if (!ReadDriverCaps().fHasDlgVideoSource)
        return;
    capSendMessage(theApp.m_hCapWnd, WM_CAP_DLG_VIDEOSOURCE);
    // The first source that starts: the program gets what a driver connected at start-up gets.
    if (theApp.OnCaptureDriverConnected())
        GrowToShowPicture();
}

BOOL CMainFrame::SourceDialogWithoutSource() const
{
    return !(m_pDriverCaps && m_pDriverCaps->fCaptureInitialized) &&
           ReadDriverCaps().fHasDlgVideoSource;
}

void CMainFrame::OnVideoFormat()
{
    if (ReadDriverCaps().fHasDlgVideoFormat)
        capSendMessage(theApp.m_hCapWnd, WM_CAP_DLG_VIDEOFORMAT);
    // Whether or not the size changed, everything follows the frame size the driver now has.
    theApp.AllocImageBuffer();
    ResizeCaptureWindow(static_cast<int>(theApp.m_CapStatus.uiImageWidth),
                        static_cast<int>(theApp.m_CapStatus.uiImageHeight));
    if (theApp.m_bTextWindow)
        PositionTextWindow(FALSE);
    if (m_pView)
        m_pView->contents()->update();
    UpdateCaptureLayout();
    GrowToShowPicture();
}

void CMainFrame::OnVideoSetup()
{
    if (ReadDriverCaps().fHasDlgVideoDisplay)
        capSendMessage(theApp.m_hCapWnd, WM_CAP_DLG_VIDEODISPLAY);
}

void CMainFrame::OnViewPreview()
{
    capSendMessage(theApp.m_hCapWnd, WM_CAP_SET_PREVIEW, TRUE);
    m_nVideoMode = kVideoModePreview;
}

void CMainFrame::OnViewOverlay()
{
    // Without overlay the request is not made and the user's last choice stands.
    if (!ReadDriverCaps().fHasOverlay)
        return;
    capSendMessage(theApp.m_hCapWnd, WM_CAP_SET_OVERLAY, TRUE);
    m_nVideoMode = kVideoModeOverlay;
}

void CMainFrame::OnViewFreeze()
{
    capSendMessage(theApp.m_hCapWnd, WM_CAP_GRAB_FRAME);
    m_nVideoMode = kVideoModeFreeze;
}

void CMainFrame::OnHelpContents()
{
    auto* help = qobject_cast<QTextBrowser*>(m_pHelpWindow);
    if (!help) {
        // A window of its own, owned by the frame so it closes with it.
        help = new HelpWindow(this);
        help->setWindowFlags(Qt::Window);
        help->setObjectName("helpWindow");
        help->setWindowTitle("Qamo Help");
        help->setOpenExternalLinks(true);
        help->document()->setDocumentMargin(12);
        help->resize(640, 560);
        m_pHelpWindow = help;
    }
    help->setSource(HelpTopicUrl(kHelpContentsTopic));
    if (!help->isVisible())
        PlaceOverFrame(help);
    help->show();
    help->raise();
    help->activateWindow();
}

void CMainFrame::PlaceOverFrame(QWidget* window) const
{
    // Its frame will be as this one's is.
    const QSize decoration = frameGeometry().size() - size();
    QRect place(QPoint(), window->size() + decoration);
    place.moveCenter(frameGeometry().center());
    place = KeptOnScreen(place, AvailableScreenArea());
    window->resize(place.size() - decoration);
    window->move(place.topLeft());
}

void CMainFrame::OnVideoGeneratePalette()
{
    if (IsCaptureWindow(theApp.m_hCapWnd))
        capSendMessage(theApp.m_hCapWnd, WM_CAP_PAL_AUTOCREATE,
                       static_cast<WPARAM>(theApp.m_nSampleFrames), 256);
    m_pPalette = theApp.m_CapStatus.hPalCurrent;
    if (!m_pPalette)
        return;
    RealizeCapturePalette();
}

UINT CMainFrame::RealizeCapturePalette()
{
    // The display shows every colour as it is: realizing changes no entry, so nothing needs
    // repainting.
    return 0;
}

BOOL CMainFrame::OnQueryNewPalette()
{
    if (!m_pPalette)
        return FALSE;
    return RealizeCapturePalette() != 0;
}

void CMainFrame::OnPaletteChanged(QWidget* pFocusWnd)
{
    if (pFocusWnd == this || (pFocusWnd && isAncestorOf(pFocusWnd)))
        return;
    if (!m_pPalette)
        return;
    RealizeCapturePalette();
}

void CMainFrame::changeEvent(QEvent* event)
{
    // Coming to the front is when a palette would be realized in the foreground.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        OnQueryNewPalette();
    QMainWindow::changeEvent(event);
}
