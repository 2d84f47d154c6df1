#include "ui/main_frame.h"

#include "app/live_caption.h"
#include "ui/qamo_app.h"
#include "app/window_texts.h"
#include "capture/capture_messages.h"
#include "ui/caption_field.h"
#include "ui/qamo_view.h"
#include "ui/splash_wnd.h"
#include "ui/text_window_dlg.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <algorithm>

namespace
{

// The capture window's status as it stands now; all zero when the handle is not a window.
CAPSTATUS ReadCaptureStatus()
{
    CAPSTATUS status;
    capGetStatus(theApp.m_hCapWnd, status);
    return status;
}

QWidget* CaptureWidget()
{
    return IsCaptureWindow(theApp.m_hCapWnd) ? static_cast<QWidget*>(theApp.m_hCapWnd) : nullptr;
}

// The text window is as wide as the picture plus the column of its two buttons.
constexpr int kButtonColumn = 100;

} // namespace

CMainFrame::CMainFrame()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("CMainFrame");
    m_previousTexts = SetMainWindowTexts(this);
    m_doc.onTitleChanged = [this](const QString& title) { composeTitle(title); };
}

CMainFrame::~CMainFrame()
{
    SetMainWindowTexts(m_previousTexts);
    if (theApp.GetMainFrame() == this)
        theApp.SetMainFrame(nullptr);
}

BOOL CMainFrame::Create()
{
    m_pPalette = nullptr;

    const RECT& rc = theApp.m_rcWindow;
    resize(rc.right - rc.left, rc.bottom - rc.top);
    // A first run opens in the middle of the screen; later ones where the window was left.
    if (theApp.HasStoredWindowPlace())
        move(rc.left, rc.top);
    else
        CentreOnScreen();

    m_pView = new CQAMOView(this);
    setCentralWidget(m_pView);

    buildMenus();
    buildToolBars();
    if (!buildStatusBar())
        return FALSE;

    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
    addToolBar(Qt::TopToolBarArea, m_wndToolBar);
    addToolBar(Qt::LeftToolBarArea, m_wndVideoBar);

    // Command state follows the program whenever it has nothing else to do.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &CMainFrame::OnIdleUpdateCmdUI);

    CSplashWnd::ShowStartupPicture(this);

    m_doc.OnNewDocument();

    m_pPalette = theApp.m_CapStatus.hPalCurrent;
    if (m_pPalette)
        RealizeCapturePalette();
    return TRUE;
}

HWND CMainFrame::GetCaptureParent()
{
    // Capture windows take their parent as a widget: the part of the view that scrolls.
    return m_pView ? static_cast<QWidget*>(m_pView->contents()) : nullptr;
}

void CMainFrame::ResizeCaptureWindow(int width, int height)
{
    if (QWidget* capture = CaptureWidget())
        capture->resize(width, height);
}

void CMainFrame::PositionTextWindow(BOOL bCreate)
{
    if (!theApp.m_hCapWnd)
        return;
    QWidget* capture = CaptureWidget();
    const int Wc = capture ? capture->frameGeometry().width() : 0;
    const CAPSTATUS status = ReadCaptureStatus();
    const int W = static_cast<int>(status.uiImageWidth);
    const int H = static_cast<int>(status.uiImageHeight);
    const int S = theApp.m_nWindowHeight;

    // Made on the heap as the view's child: the view deletes it when it goes.
    const bool created = bCreate && !m_dlgTextWindow && m_pView;
    if (created) {
        m_dlgTextWindow = new CTextWindowDlg(m_pView->contents());
        // A panel of its own under the picture, not buttons floating on the view's ground.
        m_dlgTextWindow->setBackgroundRole(QPalette::Window);
        m_dlgTextWindow->setAutoFillBackground(true);
    }

    if (CTextWindowDlg* dlg = m_dlgTextWindow) {
        dlg->setGeometry(0, H, W + kButtonColumn, qMax(0, S));
        dlg->raise();
        dlg->setVisible(theApp.m_bTextWindow);
        dlg->captionField()->setGeometry(0, 0, Wc, qMax(0, S - LiveCaption::kStripInsetRows));
        dlg->captionField()->show();
        for (QPushButton* button : {dlg->updateButton(), dlg->clearButton()}) {
            button->move(W + 15, button == dlg->updateButton() ? 9 : 40);
            button->lower();
            button->show();
        }
    }
    UpdateCaptureLayout();
    // The first time the picture is there: a window without a stored place is sized to it.
    if (created && !theApp.HasStoredWindowPlace()) {
        GrowToShowPicture();
        CentreOnScreen();
    }
}

void CMainFrame::UpdateCaptureLayout()
{
    if (!theApp.m_hCapWnd || !m_pView)
        return;
    const CAPSTATUS status = ReadCaptureStatus();
    const int H = static_cast<int>(status.uiImageHeight);
    if (theApp.m_bTextWindow && m_dlgTextWindow) {
        m_dlgTextWindow->move(-m_pView->m_nHScrollPos, H - m_pView->m_nVScrollPos);
        m_dlgTextWindow->show();
    }
    m_pView->UpdateScrollRanges();
}

QRect CMainFrame::AvailableScreenArea() const
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QRect CMainFrame::KeptOnScreen(QRect place, const QRect& area)
{
    if (area.isEmpty())
        return place;
    place.setSize(place.size().boundedTo(area.size()));
    place.moveRight(std::min(place.right(), area.right()));
    place.moveBottom(std::min(place.bottom(), area.bottom()));
    place.moveLeft(std::max(place.left(), area.left()));
    place.moveTop(std::max(place.top(), area.top()));
    return place;
}

void CMainFrame::CentreOnScreen()
{
    const QRect area = AvailableScreenArea();
    if (area.isEmpty())
        return;
    QRect place(QPoint(), frameGeometry().size());
    place.moveCenter(area.center());
    move(KeptOnScreen(place, area).topLeft());
}

void CMainFrame::GrowToShowPicture()
{
    if (!m_pView || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    // Once everything fits the scroll bars go, so the view's whole area is what must hold it;
    // on a screen too small for it, the bar that stays takes room across.
    const QSize decoration = frameGeometry().size() - size();
    const QSize largest = AvailableScreenArea().size() - decoration - (size() - m_pView->size());
    QSize needed = m_pView->shownExtent();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    if (needed.height() > largest.height())
        needed.rwidth() += bar;
    if (needed.width() > largest.width())
        needed.rheight() += bar;
    const QSize missing = (needed - m_pView->size()).expandedTo(QSize(0, 0));
    if (missing.width() == 0 && missing.height() == 0)
        return;
    // A window that grows past the screen's edge moves back in, as far as the screen is large.
    const QRect frame = KeptOnScreen(
        QRect(frameGeometry().topLeft(), size() + missing + decoration), AvailableScreenArea());
    resize(frame.size() - decoration);
    move(frame.topLeft());
}

void CMainFrame::composeTitle(const QString& documentTitle)
{
    setWindowTitle(documentTitle + " - " + kNotConnectedTitle);
}

void CMainFrame::OnFileNew()
{
    m_doc.OnNewDocument();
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
    m_panes[0]->setText(QString::fromStdString(text));
    if (repaintNow)
        statusBar()->repaint();
}

std::string CMainFrame::statusText() const
{
    return m_panes[0]->text().toStdString();
}

void CMainFrame::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    UpdateCaptureLayout();
}

void CMainFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    UpdateCaptureLayout();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (StopTransferBeforeClosing(event))
        return;
    // A minimized or maximized window is stored where it stands when restored: a minimized
    // window's rectangle would open the next run with a window nobody can find.
    QRect frame(pos(), size());
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) {
        const QRect normal = normalGeometry();
        if (normal.isValid()) {
            const QPoint margin = geometry().topLeft() - pos();
            frame = QRect(normal.topLeft() - margin, normal.size());
        }
    }
    RECT& rc = theApp.m_rcWindow;
    rc.left = frame.x();
    rc.top = frame.y();
    rc.right = frame.x() + frame.width();
    rc.bottom = frame.y() + frame.height();
    QMainWindow::closeEvent(event);
}
