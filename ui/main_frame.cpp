#include "ui/main_frame.h"

#include "app/qamo_app.h"
#include "app/window_texts.h"
#include "ui/qamo_view.h"

#include <QCloseEvent>
#include <QLabel>
#include <QStatusBar>
#include <QWidget>

CMainFrame::CMainFrame()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("CMainFrame");
    m_previousTexts = SetMainWindowTexts(this);
}

CMainFrame::~CMainFrame()
{
    SetMainWindowTexts(m_previousTexts);
    if (theApp.GetMainFrame() == this)
        theApp.SetMainFrame(nullptr);
}

BOOL CMainFrame::Create()
{
    const RECT& rc = theApp.m_rcWindow;
    move(rc.left, rc.top);
    resize(rc.right - rc.left, rc.bottom - rc.top);

    m_pPalette = nullptr;
    m_pView = new CQAMOView(this);
    setCentralWidget(m_pView);

    m_paneMessage = new QLabel(kReadyText);
    m_paneMessage->setObjectName("paneMessage");
    m_paneVideoStatus = new QLabel("Video Status");
    m_paneVideoStatus->setObjectName("paneVideoStatus");
    statusBar()->addWidget(m_paneMessage, 1);
    statusBar()->addPermanentWidget(m_paneVideoStatus);

    // The document's title until start-up sets the connection title.
    setWindowTitle(QString("Initializing - ") + kNotConnectedTitle);
    return TRUE;
}

HWND CMainFrame::GetCaptureParent()
{
    // Capture windows take their parent as a widget.
    return static_cast<QWidget*>(m_pView);
}

void CMainFrame::ResizeCaptureWindow(int width, int height)
{
    if (auto* capture =
            static_cast<QWidget*>(IsCaptureWindow(theApp.m_hCapWnd) ? theApp.m_hCapWnd : nullptr))
        capture->resize(width, height);
}

void CMainFrame::PositionTextWindow(BOOL)
{
    if (!theApp.m_hCapWnd)
        return;
    UpdateCaptureLayout();
}

void CMainFrame::UpdateCaptureLayout()
{
    if (!theApp.m_hCapWnd || !m_pView)
        return;
    m_pView->UpdateScrollRanges();
}

void CMainFrame::setTitle(const std::string& title)
{
    setWindowTitle(QString::fromStdString(title));
}

std::string CMainFrame::title() const
{
    return windowTitle().toStdString();
}

void CMainFrame::setStatusText(const std::string& text, bool repaintNow)
{
    m_paneMessage->setText(QString::fromStdString(text));
    if (repaintNow)
        statusBar()->repaint();
}

std::string CMainFrame::statusText() const
{
    return m_paneMessage->text().toStdString();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    RECT& rc = theApp.m_rcWindow;
    rc.left = x();
    rc.top = y();
    rc.right = x() + width();
    rc.bottom = y() + height();
    QMainWindow::closeEvent(event);
}
