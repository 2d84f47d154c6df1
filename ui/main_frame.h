// The main window: menu, the main toolbar and the videobar, the status bar and the view that
// holds the capture window and the caption text window. It keeps them laid out, carries the
// capture commands and the palette handlers, and keeps its rectangle between runs.
#pragma once

#include "ui/app_main_frame.h"
#include "capture/capture_records.h"
#include "image/caption_render.h"
#include "platform/main_window_texts.h"
#include "platform/types.h"
#include "ui/command_state.h"
#include "ui/qamo_doc.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <functional>
#include <map>

class QAction;
class QLabel;
class QTimer;
class QMenu;
class QToolBar;
class CQAMOView;
class CTextWindowDlg;

class CMainFrame : public QMainWindow, public AppMainFrame, public MainWindowTexts
{
    Q_OBJECT
  public:
    CMainFrame();
    ~CMainFrame() override;

    // Places the window from the application's m_rcWindow and builds it; FALSE when a part of
    // it cannot be made.
    BOOL Create();

    CQAMOView* GetActiveView() const { return m_pView; }
    CQAMODoc& GetDocument() { return m_doc; }

    // AppMainFrame
    QWidget* GetWindow() override { return this; }
    void ShowWindow() override { show(); }
    HWND GetCaptureParent() override;
    void SetDriverCaps(CAPDRIVERCAPS* pCaps) override { m_pDriverCaps = pCaps; }
    void PositionTextWindow(BOOL bCreate) override;
    void UpdateCaptureLayout() override;
    void ResizeCaptureWindow(int width, int height) override;
    BOOL IsTransferring() const override { return m_bTransferring; }
    void SetTransferring(BOOL bTransferring) override { m_bTransferring = bTransferring; }
    // The last pane: when the last picture went up, frames sent and failed, the mean rate.
    void UploadTallyChanged() override;
    void PaintLiveCaption() override;

    // MainWindowTexts
    void setTitle(const std::string& title) override;
    std::string title() const override;
    void setStatusText(const std::string& text, bool repaintNow) override;
    std::string statusText() const override;

    // The command's action (menu item and toolbar buttons share it); null for an unknown id.
    QAction* GetAction(UINT id) const;
    // Runs the state rule of one command, and of every visible toolbar button (as when the
    // program goes idle).
    void UpdateCommandUI(UINT id);
    // The rules of the commands that wait while a transfer sequence runs.
    void UpdateWaitingCommandUI();
    void OnIdleUpdateCmdUI();

    QToolBar* mainToolBar() const { return m_wndToolBar; }
    QToolBar* videoBar() const { return m_wndVideoBar; }
    QLabel* statusPane(int index) const;

    // Capture commands. Video Source is also there while no source runs, to choose one.
    void OnVideoSource();
    void OnVideoFormat();
    void OnVideoSetup();
    void OnViewPreview();
    void OnViewOverlay();
    void OnViewFreeze();
    void OnHelpContents();
    void OnViewVideobar();
    void OnFileNew();

    // Connection and transfer commands, and their state rules.
    void OnConnectOpen();
    void OnConnectClose();
    // Holds the program while the sequence runs; input is handled between frames.
    void OnVideoStartTransfer();
    void OnVideoStopTransfer();
    void OnVideoTransferParameters();
    void OnUpdateConnectOpen(CCmdUI& ui);
    void OnUpdateConnectClose(CCmdUI& ui);
    void OnUpdateVideoStartTransfer(CCmdUI& ui);
    void OnUpdateVideoStopTransfer(CCmdUI& ui);
    // Whether Start Transfer is inside its sequence now.
    BOOL IsSequenceRunning() const { return m_bSequenceRunning; }

    // Palette handling: on a true-colour display realizing changes no colour, so it returns 0
    // and nothing is repainted.
    void OnVideoGeneratePalette();
    UINT RealizeCapturePalette();
    BOOL OnQueryNewPalette();
    void OnPaletteChanged(QWidget* pFocusWnd);

    HPALETTE m_pPalette = nullptr;
    BOOL m_bTransferring = FALSE;
    CTextWindowDlg* m_dlgTextWindow = nullptr; // child of the view, made by PositionTextWindow
    CAPDRIVERCAPS* m_pDriverCaps = nullptr;
    BOOL m_bConnectionOpen = FALSE;
    int m_nVideoMode = kVideoModePreview;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

  private:
    using Rule = std::function<void(CCmdUI&)>;
    QAction* addCommand(UINT id, std::function<void()> handler, Rule rule, bool checkable = false);
    void buildMenus();
    void buildToolBars();
    BOOL buildStatusBar();
    void updateMenu(QMenu* menu);
    void applyRule(QAction* action);
    void updateLockPanes();
    void composeTitle(const QString& documentTitle);
    // Button 0 of `bar` carries command `id`, pressed or released.
    void SetBarButton(QToolBar* bar, UINT id, bool pressed);
    // The connection closed: flags, title, sockets and the Connect button, pane 0 left alone.
    void CloseConnectionState();
    // After the failure path of an upload (its box answered): the connection state follows
    // what became of the control connection.
    void AfterFailedUpload();
    // No transfer runs: the flag cleared and button 0 of the videobar back to Start Transfer.
    void EndTransferState();
    // The sequence ended without Stop: by Escape, a failed frame or the source.
    void EndedByItself();
    // Button 0 of the videobar as Stop Transfer, the item checked, pane 1 "Capture".
    void ShowCapturing(CCmdUI& ui);
    // The streaming sequence of Start Transfer; keeping going, a camera that stopped delivering
    // is started again after a wait, and the page told meanwhile.
    void RunTransferSequence();
    CaptionLook OfflinePictureLook() const;
    // No source runs and the capture window offers its Source dialog all the same.
    BOOL SourceDialogWithoutSource() const;
    // Makes the window large enough to show the picture and the text window whole, as far as
    // the screen allows; it never shrinks.
    void GrowToShowPicture();
    // Places a window that has no stored place: in the middle of the screen.
    void CentreOnScreen();
    // Places a window of the program's own (the help) over the middle of this one.
    void PlaceOverFrame(QWidget* window) const;
    // The part of this window's screen that windows may take; empty without a screen.
    QRect AvailableScreenArea() const;
    // `place` moved (and made smaller if it must) to lie wholly inside `area`.
    static QRect KeptOnScreen(QRect place, const QRect& area);
    // The uploads pane as the tally stands now.
    void ShowUploadTally();
    // While a sequence runs, closing waits for it: TRUE when the close was put off.
    bool StopTransferBeforeClosing(QCloseEvent* event);

    BOOL m_bSequenceRunning = FALSE;
    // Keeping going, the transfer waits to start a camera that stopped delivering.
    BOOL m_bAwaitingSource = FALSE;
    BOOL m_bCloseAfterTransfer = FALSE;

    CQAMODoc m_doc;
    CQAMOView* m_pView = nullptr;
    QToolBar* m_wndToolBar = nullptr;
    QToolBar* m_wndVideoBar = nullptr;
    QLabel* m_panes[6] = {};
    QTimer* m_tallyTimer = nullptr; // a change of the tally waiting to be shown
    QElapsedTimer m_tallyShown;     // since the uploads pane was last set
    std::map<UINT, QAction*> m_actions;
    std::map<QAction*, Rule> m_rules;
    QWidget* m_pHelpWindow = nullptr;
    MainWindowTexts* m_previousTexts = nullptr;
};
