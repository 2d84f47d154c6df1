// The main frame's menu, bars and status bar, and how each command's state rule reaches its
// menu item and its buttons.
#include "ui/main_frame.h"

#include "ui/window_transfer.h"
#include "ui/qamo_app.h"
#include "app/window_texts.h"
#include "ui/command_ids.h"
#include "ui/elided_pane.h"
#include "ui/lock_indicators.h"
#include "ui/toolbar_icons.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <utility>
#include <vector>

namespace
{

constexpr QSize kButtonPicture(20, 20);

// What the uploads pane's figures count.
constexpr const char* kUploadsPaneDescription =
    "When the last picture went up; the pictures sent and failed, and the mean rate, of the "
    "running transfer, or of the last one once it has ended.";

// Commands that a transfer could never reach while it held the program: they open dialogs that
// change the connection, the frame size, the buffer or the palette under the running sequence,
// so they wait until it has ended.
bool WaitsForTheTransfer(UINT id)
{
    switch (id) {
    case ID_CONNECT_OPEN:
    case ID_CONNECT_CLOSE:
    case ID_VIDEO_TRANSFER_PARAMETERS:
    case ID_VIDEO_SOURCE:
    case ID_VIDEO_FORMAT:
    case ID_VIDEO_SETUP:
    case ID_VIDEO_GENERATE_PALETTE:
    case ID_FILE_NEW:
        return true;
    default:
        return false;
    }
}

QToolBar* MakeToolBar(QWidget* parent, const char* name, const QString& title)
{
    auto* bar = new QToolBar(title, parent);
    bar->setObjectName(name);
    bar->setIconSize(kButtonPicture);
    bar->setMovable(true);
    bar->setFloatable(true);
    bar->setAllowedAreas(Qt::AllToolBarAreas);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return bar;
}

} // namespace

QAction* CMainFrame::addCommand(UINT id, std::function<void()> handler, Rule rule, bool checkable)
{
    const CommandStrings* strings = FindCommandStrings(id);
    auto* action = new QAction(this);
    action->setObjectName(QString("command%1").arg(id));
    action->setData(id);
    if (strings && strings->menuText)
        action->setText(strings->menuText);
    if (strings && strings->prompt)
        action->setStatusTip(strings->prompt);
    if (strings && strings->toolTip)
        action->setToolTip(strings->toolTip);
    if (HasToolbarPicture(id))
        action->setIcon(ToolbarIcon(id));
    // Pictures belong to the toolbar; menu items carry their check marks instead.
    action->setIconVisibleInMenu(false);
    action->setCheckable(checkable);
    if (handler)
        connect(action, &QAction::triggered, this, [this, id, handler] {
            if (!(m_bSequenceRunning && WaitsForTheTransfer(id)))
                handler();
        });
    m_actions[id] = action;
    if (rule)
        m_rules[action] = std::move(rule);
    return action;
}

QAction* CMainFrame::GetAction(UINT id) const
{
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::buildMenus()
{
    auto capture = [this](UINT id) {
        return [this, id](CCmdUI& ui) {
            UpdateCaptureCommandUI(ui, m_pDriverCaps, m_nVideoMode);
            // With no source running, the Source dialog is the way to one.
            if (id == ID_VIDEO_SOURCE && !ui.enabled)
                ui.Enable(SourceDialogWithoutSource());
        };
    };
    addCommand(
        ID_CONNECT_OPEN, [this] { OnConnectOpen(); },
        [this](CCmdUI& ui) { OnUpdateConnectOpen(ui); }, true);
    addCommand(
        ID_CONNECT_CLOSE, [this] { OnConnectClose(); },
        [this](CCmdUI& ui) { OnUpdateConnectClose(ui); }, true);
    addCommand(
        ID_APP_EXIT, [this] { close(); }, nullptr);
    addCommand(
        ID_VIEW_TOOLBAR, [this] { m_wndToolBar->setVisible(m_wndToolBar->isHidden()); },
        [this](CCmdUI& ui) { ui.SetCheck(!m_wndToolBar->isHidden()); }, true);
    addCommand(
        ID_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(statusBar()->isHidden()); },
        [this](CCmdUI& ui) { ui.SetCheck(!statusBar()->isHidden()); }, true);
    addCommand(
        ID_VIEW_VIDEOBAR, [this] { OnViewVideobar(); },
        [this](CCmdUI& ui) { ui.SetCheck(!m_wndVideoBar->isHidden()); }, true);
    addCommand(
        ID_VIEW_PREVIEW, [this] { OnViewPreview(); }, capture(ID_VIEW_PREVIEW), true);
    addCommand(
        ID_VIEW_OVERLAY, [this] { OnViewOverlay(); }, capture(ID_VIEW_OVERLAY), true);
    addCommand(
        ID_VIEW_FREEZE, [this] { OnViewFreeze(); }, capture(ID_VIEW_FREEZE), true);
    addCommand(
        ID_VIDEO_SOURCE, [this] { OnVideoSource(); }, capture(ID_VIDEO_SOURCE));
    addCommand(
        ID_VIDEO_FORMAT, [this] { OnVideoFormat(); }, capture(ID_VIDEO_FORMAT));
    addCommand(
        ID_VIDEO_SETUP, [this] { OnVideoSetup(); }, capture(ID_VIDEO_SETUP));
    addCommand(
        ID_VIDEO_TRANSFER_PARAMETERS, [this] { OnVideoTransferParameters(); }, nullptr);
    addCommand(
        ID_VIDEO_GENERATE_PALETTE, [this] { OnVideoGeneratePalette(); },
        capture(ID_VIDEO_GENERATE_PALETTE));
    addCommand(
        ID_VIDEO_START_TRANSFER, [this] { OnVideoStartTransfer(); },
        [this](CCmdUI& ui) { OnUpdateVideoStartTransfer(ui); }, true);
    addCommand(
        ID_VIDEO_STOP_TRANSFER, [this] { OnVideoStopTransfer(); },
        [this](CCmdUI& ui) { OnUpdateVideoStopTransfer(ui); }, true);
    addCommand(
        ID_HELP, [this] { OnHelpContents(); }, nullptr);
    addCommand(
        ID_APP_ABOUT, [] { theApp.OnAppAbout(); }, nullptr);
    // Nothing handles Paste, so its button is always shown disabled.
    addCommand(ID_EDIT_PASTE, nullptr, [](CCmdUI& ui) { ui.Enable(FALSE); });

    // Of the accelerators only New reaches a handler here; keys that reach none are left to the
    // caption field, where Ctrl+C, Ctrl+V and the like do what the user expects.
    QAction* fileNew = addCommand(
        ID_FILE_NEW, [this] { OnFileNew(); }, nullptr);
    fileNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    fileNew->setShortcutContext(Qt::WindowShortcut);
    addAction(fileNew);

    QMenuBar* bar = menuBar();
    bar->setObjectName("IDR_MAINFRAME");
    auto popup = [&](const char* title, std::initializer_list<UINT> items) {
        QMenu* menu = bar->addMenu(title);
        for (UINT id : items) {
            if (id == 0)
                menu->addSeparator();
            else
                menu->addAction(GetAction(id));
        }
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { updateMenu(menu); });
        return menu;
    };
    popup("&Connect", {ID_CONNECT_OPEN, ID_CONNECT_CLOSE, 0, ID_APP_EXIT})
        ->setObjectName("menuConnect");
    popup("Vie&w", {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_VIEW_VIDEOBAR, 0, ID_VIEW_PREVIEW,
                    ID_VIEW_OVERLAY, 0, ID_VIEW_FREEZE})
        ->setObjectName("menuView");
    popup("&Video",
          {ID_VIDEO_SOURCE, ID_VIDEO_FORMAT, 0, ID_VIDEO_SETUP, ID_VIDEO_TRANSFER_PARAMETERS, 0,
           ID_VIDEO_GENERATE_PALETTE, ID_VIDEO_START_TRANSFER, 0})
        ->setObjectName("menuVideo");
    popup("&Help", {ID_HELP, ID_APP_ABOUT})->setObjectName("menuHelp");
}

void CMainFrame::buildToolBars()
{
    m_wndToolBar = MakeToolBar(this, "m_wndToolBar", "Toolbar");
    for (UINT id : {ID_CONNECT_OPEN, 0u, ID_VIDEO_SOURCE, ID_VIDEO_FORMAT, ID_VIDEO_SETUP,
                    ID_VIDEO_TRANSFER_PARAMETERS, 0u, ID_EDIT_PASTE, ID_APP_ABOUT}) {
        if (id == 0)
            m_wndToolBar->addSeparator();
        else
            m_wndToolBar->addAction(GetAction(id));
    }
    m_wndVideoBar = MakeToolBar(this, "m_wndVideoBar", "Videobar");
    for (UINT id : {ID_VIDEO_START_TRANSFER, ID_VIEW_FREEZE, ID_VIEW_OVERLAY, ID_VIEW_PREVIEW, 0u,
                    ID_VIDEO_GENERATE_PALETTE}) {
        if (id == 0)
            m_wndVideoBar->addSeparator();
        else
            m_wndVideoBar->addAction(GetAction(id));
    }
}

namespace
{
// Keeps pane 0 whole where it can: whenever the bar lays itself out, the uploads pane may take
// only what pane 0's line and the other panes leave, or nothing; a line cut all the same (a
// failure with its wait) gets the room the lock panes keep while their lock is off, too.
// Otherwise the lock panes keep the width of their text, shown or not, so nothing jumps.
class StatusPaneFitter : public QObject
{
  public:
    // panes: message, video status, the three locks, uploads; locks: their texts.
    StatusPaneFitter(QStatusBar* bar, QLabel* const* panes, const char* const* locks)
        : QObject(bar), bar_(bar), panes_(panes, panes + 6)
    {
        for (int i = 0; i < 3; ++i)
            lockWidths_[i] = panes[2 + i]->fontMetrics().horizontalAdvance(locks[i]) + 12;
        bar->installEventFilter(this);
        fit();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == bar_ && (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Resize))
            fit();
        return false;
    }

  private:
    void fit()
    {
        QLabel* message = panes_[0];
        QLabel* uploads = panes_[5];
        int room = bar_->contentsRect().width() - 24; // margins and the size grip
        room -= message->fontMetrics().horizontalAdvance(message->text()) + 16;
        room -= panes_[1]->sizeHint().width() + 8;
        for (int width : lockWidths_)
            room -= width + 8;
        for (int i = 0; i < 3; ++i) {
            QLabel* lock = panes_[2 + i];
            const int width = room < 0 && lock->text().isEmpty() ? 0 : lockWidths_[i];
            if (lock->minimumWidth() != width) {
                lock->setMinimumWidth(width);
                lock->setMaximumWidth(width ? QWIDGETSIZE_MAX : 0);
            }
        }
        if (uploads->isHidden())
            return;
        // Where not even its shortest fits beside pane 0's line, it gives way entirely: what
        // failed and when the next attempt comes matter more than the tally.
        const int width = room >= uploads->minimumSizeHint().width() ? room : 0;
        if (uploads->maximumWidth() != width)
            uploads->setMaximumWidth(width);
    }

    QStatusBar* bar_;
    std::vector<QLabel*> panes_;
    int lockWidths_[3] = {};
};
} // namespace

BOOL CMainFrame::buildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName("m_wndStatusBar");
    const char* names[6] = {"paneMessage", "paneVideoStatus", "paneCaps",
                            "paneNum",     "paneScroll",      "paneUploads"};
    for (int i = 0; i < 6; ++i) {
        if (i == 0)
            m_panes[i] = new ElidedPane(bar, Qt::ElideMiddle, QStringLiteral("Transfer\u2026"),
                                        bar->fontMetrics().horizontalAdvance(QString(40, 'x')));
        else if (i == 5)
            m_panes[i] = new ElidedPane(bar, Qt::ElideRight, QStringLiteral("Last upload\u2026"));
        else
            m_panes[i] = new QLabel(bar);
        m_panes[i]->setObjectName(names[i]);
        m_panes[i]->setTextFormat(Qt::PlainText);
    }
    static_cast<ElidedPane*>(m_panes[5])->setDescription(kUploadsPaneDescription);
    m_panes[0]->setText(kIdleMessage);
    m_panes[1]->setText(kVideoStatusPaneText);
    bar->addWidget(m_panes[0], 1);
    for (int i = 1; i < 6; ++i) {
        m_panes[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        m_panes[i]->setAlignment(Qt::AlignCenter);
        bar->addPermanentWidget(m_panes[i]);
    }
    m_panes[1]->setMinimumWidth(m_panes[1]->sizeHint().width());
    // Nothing to say before the first transfer.
    m_panes[5]->hide();
    const char* locks[3] = {"CAP", "NUM", "SCRL"};
    new StatusPaneFitter(bar, m_panes, locks);
    updateLockPanes();
    return TRUE;
}

QLabel* CMainFrame::statusPane(int index) const
{
    return index >= 0 && index < 6 ? m_panes[index] : nullptr;
}

void CMainFrame::UploadTallyChanged()
{
    // Set for every frame, the pane would be laid out and painted hundreds of times a second,
    // a good part of each frame's time, and nobody reads it that fast: it follows the tally
    // within a quarter of a second, and the end of a transfer shows it at once.
    constexpr int kRefreshMs = 250;
    if (!m_tallyTimer) {
        m_tallyTimer = new QTimer(this);
        m_tallyTimer->setSingleShot(true);
        connect(m_tallyTimer, &QTimer::timeout, this, &CMainFrame::ShowUploadTally);
    }
    if (m_tallyTimer->isActive())
        return;
    const qint64 since = m_tallyShown.isValid() ? m_tallyShown.elapsed() : kRefreshMs;
    if (since >= kRefreshMs)
        ShowUploadTally();
    else
        m_tallyTimer->start(int(kRefreshMs - since));
}

void CMainFrame::ShowUploadTally()
{
    if (m_tallyTimer)
        m_tallyTimer->stop();
    m_tallyShown.start();
    const QString text =
        QString::fromStdString(theApp.m_uploadTally.paneText(UploadTally::WallClock::now()));
    m_panes[5]->setText(text);
    m_panes[5]->show();
}

void CMainFrame::applyRule(QAction* action)
{
    const UINT id = action->data().toUInt();
    auto it = m_rules.find(action);
    if (it == m_rules.end() && !WaitsForTheTransfer(id))
        return;
    CCmdUI ui;
    ui.m_nID = id;
    if (it != m_rules.end())
        it->second(ui);
    if (m_bSequenceRunning && WaitsForTheTransfer(id))
        ui.enabled = false;
    // Qt repaints a button only when its state changes; repainting it each idle pass would
    // wake the event loop again at once.
    action->setEnabled(ui.enabled);
    if (ui.checkSet && action->isCheckable())
        action->setChecked(ui.checked);
}

void CMainFrame::UpdateWaitingCommandUI()
{
    for (const auto& [id, action] : m_actions)
        if (WaitsForTheTransfer(id))
            applyRule(action);
}

void CMainFrame::UpdateCommandUI(UINT id)
{
    if (QAction* action = GetAction(id))
        applyRule(action);
}

void CMainFrame::updateMenu(QMenu* menu)
{
    for (QAction* action : menu->actions())
        applyRule(action);
}

void CMainFrame::OnIdleUpdateCmdUI()
{
    for (QToolBar* bar : {m_wndToolBar, m_wndVideoBar}) {
        if (!bar || !bar->isVisible())
            continue;
        for (QAction* action : bar->actions())
            applyRule(action);
    }
    updateLockPanes();
}

void CMainFrame::updateLockPanes()
{
    const LockStates locks = ReadLockStates();
    auto show = [](QLabel* pane, bool on, const char* text) {
        const QString wanted = on ? QString(text) : QString();
        if (pane->text() != wanted)
            pane->setText(wanted);
    };
    show(m_panes[2], locks.known && locks.caps, "CAP");
    show(m_panes[3], locks.known && locks.num, "NUM");
    show(m_panes[4], locks.known && locks.scroll, "SCRL");
}

void CMainFrame::OnViewVideobar()
{
    m_wndVideoBar->setVisible(m_wndVideoBar->isHidden());
}

bool CMainFrame::event(QEvent* event)
{
    // A command's prompt stands in pane 0 while its item or button is pointed at; "Ready" when
    // the pointer leaves it.
    if (event->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        // While a transfer runs, the pane comes back to saying so, or to the wait it is in.
        QString idle = kIdleMessage;
        if (m_bSequenceRunning) {
            const std::string waiting = windowTransfer().waitText();
            idle = QString::fromStdString(waiting.empty() ? kTransferInProgressText : waiting);
        }
        if (m_panes[0])
            m_panes[0]->setText(tip.isEmpty() ? idle : tip);
        return true;
    }
    return QMainWindow::event(event);
}
