// The main window on the test pattern: the text window under the picture, the state rules,
// the Video Format chain, the menus and the status bar.
#include "ui/window_transfer.h"
#include "ui/qamo_app.h"
#include "capture/capture_window.h"
#include "capture/video_format_dialog.h"
#include "capture/video_source_dialog.h"
#include "tests/app/app_test_support.h"
#include "tests/capture/capture_test_support.h"
#include "tests/support/recorders.h"
#include "tests/support/temp_dir.h"
#include "ui/caption_field.h"
#include "ui/command_ids.h"
#include "ui/elided_pane.h"
#include "ui/main_frame.h"
#include "ui/qamo_view.h"
#include "ui/text_window_dlg.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace
{

// Runs an event loop until a timer ends it; waiting for the timer, the loop goes idle.
void goIdle()
{
    QEventLoop loop;
    // The 20 ms timer bounds the wait. In between the loop has nothing left to handle, and that
    // pause is when the window's idle work gets its turn.
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
}

// The commands whose state depends on the capture driver. Tests loop over them and name the single
// exception: Video Source without a source, Overlay on the test pattern.
constexpr UINT kCaptureCommands[] = {ID_VIEW_PREVIEW,          ID_VIEW_OVERLAY, ID_VIEW_FREEZE,
                                     ID_VIDEO_SOURCE,          ID_VIDEO_FORMAT, ID_VIDEO_SETUP,
                                     ID_VIDEO_GENERATE_PALETTE};

// The program as start-up leaves it, on the test pattern at 320 x 240 with the text window on
// and a strip of 77 rows.
class MainFrameTest : public ::testing::Test
{
  protected:
    // Leaves frame_ set for the test. A fatal assertion in here ends only this helper, so tests
    // that need a picture also assert m_bCapConnected themselves.
    void start(const std::string& source = "test")
    {
        // Both settings files must exist before InitInstance. The geometry the tests expect is
        // worked out from these numbers: picture 320 x 240, strip 77.
        const std::string profile = dir_.file("qamo.INI");
        WriteFile(profile, "[TEXT]\nTextWindow=1\nWindowHeight=77\n");
        WriteFile(dir_.file("qamo-capture.INI"), "[DRIVER]\nWidth=320\nHeight=240\n");
        // theApp is one object shared by the tests of the program, so a path set earlier is
        // cleared before the arguments name this test's own profile.
        theApp.SetProfilePath("");
        theApp.m_args = {"qamo", "--profile", profile, "-Embedding", "--source", source};
        ASSERT_TRUE(theApp.InitInstance());
        frame_ = MainFrame();
        ASSERT_NE(frame_, nullptr);
    }
    void TearDown() override
    {
        // MainFrame() is asked instead of using frame_: a test may already have closed the window,
        // and frame_ would then point at a deleted object.
        if (MainFrame()) {
            MainFrame()->close();
            // Closing leaves the deletion to a DeferredDelete event. No event loop runs here to
            // deliver it, so it is sent by hand, before ExitInstance.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        theApp.ExitInstance();
        // These would otherwise carry over to the next test through theApp, which would then seem
        // connected to a capture window that no longer exists.
        theApp.m_hCapWnd = nullptr;
        theApp.m_bCapConnected = FALSE;
    }
    bool enabled(UINT id)
    {
        // The action shows the result of the last rule run, so the rule of this command runs
        // first. Reading the action alone could return an outdated state.
        frame_->UpdateCommandUI(id);
        return frame_->GetAction(id)->isEnabled();
    }
    bool checked(UINT id)
    {
        // Same order as in enabled(). The rule leaves the check of a disabled command alone, so
        // for such a command this returns the mark it had before.
        frame_->UpdateCommandUI(id);
        return frame_->GetAction(id)->isChecked();
    }
    // Only of use while a source is connected, as the handle is the capture window's.
    QWidget* capture() { return static_cast<QWidget*>(theApp.m_hCapWnd); }

    // Declared before cwd_, whose initializer needs its path. Members are destroyed in reverse
    // order, so cwd_ goes before the folder does.
    TempDir dir_;
    std::unique_ptr<ScopedCurrentDir> cwd_ = std::make_unique<ScopedCurrentDir>(dir_.path());
    MessageBoxRecorder boxes_;
    // Set by start() and not owned: the window is deleted through its close and the deferred
    // deletion.
    CMainFrame* frame_ = nullptr;
};

TEST_F(MainFrameTest, TheTextWindowSitsUnderThePictureWithItsButtonsBesideTheField)
{
    start();
    ASSERT_TRUE(theApp.m_bCapConnected);
    CTextWindowDlg* dlg = frame_->m_dlgTextWindow;
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->parentWidget(), capture()->parentWidget()) << "both in the view";
    // The strip begins at row 240, right below the picture. It is 100 wider than the picture to
    // hold the buttons: 320 + 100 = 420.
    EXPECT_EQ(dlg->geometry(), QRect(0, 240, 420, 77));
    EXPECT_TRUE(dlg->isVisible());
    // The field is as wide as the picture, so text in it lines up with the image above, and 5 rows
    // lower than the strip: 77 - 5 = 72.
    EXPECT_EQ(dlg->captionField()->geometry(), QRect(0, 0, 320, 72));
    // Both buttons start 15 to the right of the field: 320 + 15 = 335.
    EXPECT_EQ(dlg->updateButton()->pos(), QPoint(335, 9));
    EXPECT_EQ(dlg->clearButton()->pos(), QPoint(335, 40));

    // Switched off, the window stays made but hidden; switched on, it shows at once.
    theApp.m_bTextWindow = FALSE;
    // The test sets the flag directly, so PositionTextWindow is what has to carry it over to the
    // window, here and again below.
    frame_->PositionTextWindow(FALSE);
    EXPECT_FALSE(dlg->isVisible());
    theApp.m_bTextWindow = TRUE;
    frame_->PositionTextWindow(FALSE);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->pos(), QPoint(0, 240));
}

// Without a source that starts, Video Source is the one capture command there: its dialog says
// why nothing runs and what can, and a source chosen there gives the program what start-up gives
// a driver that connects.
TEST_F(MainFrameTest, WithoutASourceVideoSourceLeadsToOne)
{
    // No GStreamer element has the last name, so the pipeline cannot be built and the program
    // starts unconnected. The same name is looked for in the dialog's error text further down.
    start("videotestsrc num-buffers=0 ! fakesink-does-not-exist");
    ASSERT_FALSE(theApp.m_bCapConnected);
    EXPECT_EQ(frame_->m_pDriverCaps, nullptr);
    EXPECT_EQ(frame_->m_dlgTextWindow, nullptr);
    // Comparing two truth values checks both directions at once: Video Source must be enabled and
    // each other command of the list disabled.
    for (UINT id : kCaptureCommands)
        EXPECT_EQ(enabled(id), id == ID_VIDEO_SOURCE) << id;
    EXPECT_TRUE(frame_->GetAction(ID_HELP)->isEnabled());
    EXPECT_TRUE(frame_->GetAction(ID_APP_ABOUT)->isEnabled());

    QStringList offered;
    QString why;
    // The last function opens the dialog and does not return until it is closed. The one before it
    // works the dialog in the meantime.
    WithModalDialog(
        "VideoSourceDialog",
        [&](QDialog* d) {
            auto* dialog = static_cast<VideoSourceDialog*>(d);
            auto* list = dialog->findChild<QListWidget*>("sourceList");
            // The texts are copied out because the checks on them run after the dialog has closed.
            for (int row = 0; row < list->count(); ++row)
                offered << list->item(row)->text();
            why = dialog->errorText();
            dialog->choose("test");
            dialog->accept();
            if (dialog->isVisible())
                dialog->reject(); // refused: the test fails below, without a dialog left open
        },
        [&] {
            // Triggers the action instead of calling a handler, so the connection from the menu
            // item to the dialog is tested too.
            frame_->GetAction(ID_VIDEO_SOURCE)->trigger();
            return TRUE;
        });
    EXPECT_TRUE(offered.contains("Test pattern")) << offered.join(", ").toStdString();
    EXPECT_TRUE(offered.contains("GStreamer pipeline:")) << offered.join(", ").toStdString();
    EXPECT_TRUE(why.contains("fakesink-does-not-exist")) << why.toStdString();

    ASSERT_TRUE(theApp.m_bCapConnected);
    // The pointer was null without a source. It now points at the application's own capabilities,
    // which the command rules read.
    EXPECT_EQ(frame_->m_pDriverCaps, &theApp.m_CapDriverCaps);
    for (UINT id : kCaptureCommands)
        EXPECT_EQ(enabled(id), id != ID_VIEW_OVERLAY) << id;
    EXPECT_EQ(theApp.m_CapStatus.uiImageWidth, 320u);
    // The image buffer holds the picture with the text strip below it: 240 + 77 = 317 rows.
    EXPECT_EQ(theApp.m_nImageBufferRows, 240u + 77u);
    ASSERT_NE(frame_->m_dlgTextWindow, nullptr);
    EXPECT_EQ(frame_->m_dlgTextWindow->geometry(), QRect(0, 240, 420, 77));
    EXPECT_TRUE(frame_->m_dlgTextWindow->isVisible());
    // Frames arrive from the running pipeline some time after the connection, so the test waits
    // for the first one instead of reading it at once.
    EXPECT_TRUE(WaitUntil([&] {
        return !CaptureWindow::fromHandle(theApp.m_hCapWnd)->shownImage().isNull();
    })) << "the preview runs";
    EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(MainFrameTest, TheModeCommandsCheckTheLastChoiceAndOverlayNeedsTheDriversOverlay)
{
    start();
    ASSERT_TRUE(theApp.m_bCapConnected);
    // A precondition of what follows: with an overlay the mode would change below instead of being
    // kept.
    ASSERT_FALSE(theApp.m_CapDriverCaps.fHasOverlay);
    for (UINT id : kCaptureCommands)
        EXPECT_EQ(enabled(id), id != ID_VIEW_OVERLAY) << id;
    EXPECT_TRUE(checked(ID_VIEW_PREVIEW));
    EXPECT_FALSE(checked(ID_VIEW_FREEZE));

    frame_->OnViewFreeze();
    // The video mode is 1 for preview, 2 for overlay and 3 for freeze; the check marks are derived
    // from it.
    EXPECT_EQ(frame_->m_nVideoMode, 3);
    EXPECT_FALSE(ReadStatus(theApp.m_hCapWnd).fLiveWindow) << "a frozen frame";
    frame_->OnViewOverlay();
    EXPECT_EQ(frame_->m_nVideoMode, 3) << "no overlay: the mode is kept";
    EXPECT_FALSE(enabled(ID_VIEW_OVERLAY));
    EXPECT_TRUE(checked(ID_VIEW_FREEZE));
    EXPECT_FALSE(checked(ID_VIEW_PREVIEW));

    frame_->OnViewPreview();
    EXPECT_TRUE(ReadStatus(theApp.m_hCapWnd).fLiveWindow);
    // The actions are read directly after this call. Using checked() would run the rule itself and
    // so hide an idle pass that does nothing.
    frame_->OnIdleUpdateCmdUI();
    EXPECT_TRUE(frame_->GetAction(ID_VIEW_PREVIEW)->isChecked()) << "the videobar follows";
    EXPECT_FALSE(frame_->GetAction(ID_VIEW_FREEZE)->isChecked());
}

TEST_F(MainFrameTest, TheVisibleButtonsFollowTheRulesWhenTheProgramGoesIdle)
{
    start();
    // The idle pass asks only visible bars, so the window has to be on screen for the buttons to
    // follow.
    frame_->show();
    QAction* freeze = frame_->GetAction(ID_VIEW_FREEZE);
    QAction* preview = frame_->GetAction(ID_VIEW_PREVIEW);
    // Setting the mode directly, without the command's handler, leaves the idle pass as the one
    // thing that can move the check mark.
    frame_->m_nVideoMode = 3;
    goIdle();
    EXPECT_TRUE(freeze->isChecked());
    EXPECT_FALSE(preview->isChecked());

    // A hidden bar is not asked.
    frame_->videoBar()->hide();
    frame_->m_nVideoMode = 1;
    goIdle();
    // The mode is already 1, yet the old mark stays: the proof that the hidden bar's rules did not
    // run.
    EXPECT_TRUE(freeze->isChecked());
    frame_->videoBar()->show();
    goIdle();
    EXPECT_TRUE(preview->isChecked());
    EXPECT_FALSE(freeze->isChecked());
}

TEST(CaptureCommandRules, FollowTheDriversFlagsAndLeaveADisabledCheckAlone)
{
    // Needs no window: the rule function gets its capabilities and mode as arguments. Only two
    // flags are set, so Video Source counts as unsupported until its own flag follows below.
    CAPDRIVERCAPS caps;
    caps.fCaptureInitialized = TRUE;
    caps.fHasOverlay = TRUE;
    // Each call starts from a fresh CCmdUI, so what comes back was set by this one rule. The
    // expectation inside states that the id is one the function handles.
    auto rule = [&](UINT id, const CAPDRIVERCAPS* c, int mode) {
        CCmdUI ui;
        ui.m_nID = id;
        EXPECT_TRUE(UpdateCaptureCommandUI(ui, c, mode));
        return ui;
    };
    CCmdUI overlay = rule(ID_VIEW_OVERLAY, &caps, 2);
    // checkSet tells whether the rule touched the check at all, checked tells to what. Without the
    // first, an untouched check would look like a cleared one.
    EXPECT_TRUE(overlay.enabled && overlay.checkSet && overlay.checked);
    EXPECT_FALSE(rule(ID_VIDEO_SOURCE, &caps, 1).enabled);
    EXPECT_TRUE(rule(ID_VIDEO_SETUP, &caps, 1).enabled) << "every ready driver";
    caps.fHasDlgVideoSource = caps.fHasDlgVideoFormat = caps.fDriverSuppliesPalettes = TRUE;
    EXPECT_TRUE(rule(ID_VIDEO_SOURCE, &caps, 1).enabled);
    EXPECT_TRUE(rule(ID_VIDEO_FORMAT, &caps, 1).enabled);
    EXPECT_TRUE(rule(ID_VIDEO_GENERATE_PALETTE, &caps, 1).enabled);
    // The other flags are still TRUE, so this shows that an uninitialized driver overrides them
    // all.
    caps.fCaptureInitialized = FALSE;
    for (UINT id : kCaptureCommands) {
        CCmdUI ui = rule(id, &caps, 1);
        EXPECT_FALSE(ui.enabled) << id;
        EXPECT_FALSE(ui.checkSet) << "a disabled item keeps its check mark";
    }
    CCmdUI other;
    // For an id outside the capture commands the function returns FALSE and leaves the decision to
    // its caller.
    other.m_nID = ID_CONNECT_OPEN;
    EXPECT_FALSE(UpdateCaptureCommandUI(other, &caps, 1));
}

TEST_F(MainFrameTest, VideoFormatCarriesANewFrameSizeThroughBufferWindowTextWindowAndScrolling)
{
    start();
    ASSERT_TRUE(theApp.m_bCapConnected);
    // Video Format, its dialog answered with a frame size.
    auto videoFormat = [this](int width, int height) {
        // The handler blocks in its dialog, so size and OK are entered from the callback. It
        // copies width and height by value.
        return WithModalDialog(
            "VideoFormatDialog",
            [=](QDialog* d) {
                static_cast<VideoFormatDialog*>(d)->setFrameSize(width, height);
                d->accept();
            },
            [&] {
                frame_->OnVideoFormat();
                return TRUE;
            });
    };
    EXPECT_TRUE(videoFormat(160, 120));
    EXPECT_EQ(theApp.m_CapStatus.uiImageWidth, 160u);
    EXPECT_EQ(theApp.m_CapStatus.uiImageHeight, 120u);
    // The buffer follows the new height with the strip unchanged: 120 + 77 = 197 rows.
    EXPECT_EQ(theApp.m_nImageBufferRows, size_t(120 + 77));
    EXPECT_EQ(capture()->size(), QSize(160, 120));
    // The offsets from the picture stay the same at the new size: top 120, width 160 + 100 = 260,
    // buttons at 160 + 15 = 175.
    EXPECT_EQ(frame_->m_dlgTextWindow->geometry(), QRect(0, 120, 260, 77));
    EXPECT_EQ(frame_->m_dlgTextWindow->updateButton()->pos(), QPoint(175, 9));

    CQAMOView* view = frame_->GetActiveView();
    const QSize client = view->contents()->size();
    // A bar's range is the part that does not fit. With 150 rows in sight, 197 rows leave 47 to
    // scroll; with 300 in sight the range is 0, not negative.
    EXPECT_EQ(view->verticalScrollBar()->maximum(), std::max(0, 120 + 77 - client.height()));
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), std::max(0, 260 - client.width()));

    // A larger picture: the window grows to show it, as far as the screen allows, and the bars
    // offer what still does not fit, their thumbs as large as the part in sight.
    const QSize before = frame_->size();
    videoFormat(640, 480);
    ASSERT_EQ(theApp.m_CapStatus.uiImageWidth, 640u);
    const QRect screen = frame_->screen()->availableGeometry();
    // frameGeometry includes the title bar and borders, so the whole window has to stay on the
    // screen, not just its contents.
    EXPECT_TRUE(screen.contains(frame_->frameGeometry()));
    EXPECT_GT(frame_->width(), before.width());
    EXPECT_GT(frame_->height(), before.height());
    // Lets the pending resize and layout events run, as the expected ranges below are computed
    // from the final size of the contents.
    QCoreApplication::processEvents();
    // Picture plus button column and strip: 740 x 557.
    const QSize shown(640 + 100, 480 + 77);
    for (QScrollBar* bar : {view->horizontalScrollBar(), view->verticalScrollBar()}) {
        const bool across = bar->orientation() == Qt::Horizontal;
        const int inSight = across ? view->contents()->width() : view->contents()->height();
        const int needed = across ? shown.width() : shown.height();
        EXPECT_EQ(bar->maximum(), std::max(0, needed - inSight)) << across;
        EXPECT_EQ(bar->pageStep(), inSight) << across;
    }
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0) << "the screen is wide enough";
}

TEST_F(MainFrameTest, TheMenusCarryTheirItemsAndAltCThenXLeaves)
{
    start();
    QStringList titles;
    for (QAction* a : frame_->menuBar()->actions())
        titles << a->text();
    EXPECT_EQ(titles, QStringList({"&Connect", "Vie&w", "&Video", "&Help"}));
    // Finds a popup by its object name and writes a separator as "-", so one list comparison
    // covers texts, order and grouping.
    auto items = [&](const char* name) {
        QStringList texts;
        for (QAction* a : frame_->menuBar()->findChild<QMenu*>(name)->actions())
            texts << (a->isSeparator() ? QString("-") : a->text());
        return texts;
    };
    EXPECT_EQ(items("menuConnect"),
              QStringList({"&Open Connection", "&Close Connection", "-", "E&xit"}));
    EXPECT_EQ(items("menuView"),
              QStringList({"&Toolbar", "&Status Bar", "&Videobar", "-", "&Preview Video",
                           "&Overlay Video", "-", "&Freeze Video"}));
    EXPECT_EQ(items("menuVideo"), QStringList({"Video &Source", "Video &Format", "-",
                                               "Video &Setup", "&Transfer Parameters", "-",
                                               "Generate &Palette", "Start &Video Capture", "-"}));
    EXPECT_EQ(items("menuHelp"), QStringList({"Help Contents", "&About QAMO..."}));

    // Opening a popup runs the rules of its items: Toolbar hides only the main toolbar.
    auto* view = frame_->menuBar()->findChild<QMenu*>("menuView");
    frame_->GetAction(ID_VIEW_TOOLBAR)->trigger();
    EXPECT_FALSE(frame_->mainToolBar()->isVisible());
    EXPECT_TRUE(frame_->videoBar()->isVisible());
    // Sends the signal by hand, which runs the item rules as opening the popup would, without a
    // popup on screen.
    emit view->aboutToShow();
    EXPECT_FALSE(frame_->GetAction(ID_VIEW_TOOLBAR)->isChecked());
    EXPECT_TRUE(frame_->GetAction(ID_VIEW_VIDEOBAR)->isChecked());
    EXPECT_TRUE(frame_->GetAction(ID_VIEW_STATUS_BAR)->isChecked());
    frame_->GetAction(ID_VIEW_STATUS_BAR)->trigger();
    EXPECT_FALSE(frame_->statusBar()->isVisible());
    frame_->GetAction(ID_VIEW_TOOLBAR)->trigger();
    EXPECT_TRUE(frame_->mainToolBar()->isVisible());
    // Before a login: Open and Close Connection unchecked and enabled, Start Transfer disabled.
    for (UINT id : {ID_CONNECT_OPEN, ID_CONNECT_CLOSE})
        EXPECT_TRUE(enabled(id) && !checked(id)) << id;
    EXPECT_FALSE(enabled(ID_VIDEO_START_TRANSFER));
    EXPECT_FALSE(enabled(ID_EDIT_PASTE));

    // Alt+C opens the Connect popup; X in it is Exit, which closes the main window.
    QPointer<CMainFrame> alive(frame_);
    frame_->activateWindow();
    // The Alt key reaches the menu bar only in the active window, and activateWindow() is just a
    // request to the window system.
    QApplication::setActiveWindow(frame_);
    QTest::keyClick(frame_, Qt::Key_C, Qt::AltModifier);
    QMenu* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr) << "Alt+C opened no popup";
    EXPECT_EQ(popup->objectName(), "menuConnect");
    QTest::keyClick(popup, Qt::Key_X);
    // Delivers the deletion that Exit left pending; only then can the guarded pointer turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

TEST_F(MainFrameTest, PaneZeroShowsPromptsAndReadyAndTheBarsTheirButtons)
{
    start();
    QLabel* pane0 = frame_->statusPane(0);
    EXPECT_EQ(pane0->text(), "Ready");
    EXPECT_EQ(frame_->statusPane(1)->text(), "Video Status");
    // Qt sends such an event when the pointer rests on an action. An empty tip means the pointer
    // has left, and the pane returns to "Ready".
    QStatusTipEvent tip(frame_->GetAction(ID_VIDEO_SOURCE)->statusTip());
    QCoreApplication::sendEvent(frame_, &tip);
    EXPECT_EQ(pane0->text(), "Select Video Source");
    // The braces matter: with parentheses this line would declare a function instead of an event.
    QStatusTipEvent none{QString()};
    QCoreApplication::sendEvent(frame_, &none);
    EXPECT_EQ(pane0->text(), "Ready");
    EXPECT_EQ(frame_->GetAction(ID_VIEW_FREEZE)->toolTip(), "Freeze");

    // Each action carries its command id as data. A separator is listed as 0, so the lists below
    // also fix where the groups are divided.
    auto ids = [](QToolBar* bar) {
        std::vector<UINT> list;
        for (QAction* a : bar->actions())
            list.push_back(a->isSeparator() ? 0 : a->data().toUInt());
        return list;
    };
    // The extra parentheses around the vector keep the macro from taking the commas in the list
    // for its own.
    EXPECT_EQ(
        ids(frame_->mainToolBar()),
        (std::vector<UINT>{ID_CONNECT_OPEN, 0, ID_VIDEO_SOURCE, ID_VIDEO_FORMAT, ID_VIDEO_SETUP,
                           ID_VIDEO_TRANSFER_PARAMETERS, 0, ID_EDIT_PASTE, ID_APP_ABOUT}));
    EXPECT_EQ(ids(frame_->videoBar()),
              (std::vector<UINT>{ID_VIDEO_START_TRANSFER, ID_VIEW_FREEZE, ID_VIEW_OVERLAY,
                                 ID_VIEW_PREVIEW, 0, ID_VIDEO_GENERATE_PALETTE}));
    EXPECT_EQ(frame_->toolBarArea(frame_->mainToolBar()), Qt::TopToolBarArea);
    EXPECT_EQ(frame_->toolBarArea(frame_->videoBar()), Qt::LeftToolBarArea);
    for (QToolBar* bar : {frame_->mainToolBar(), frame_->videoBar()}) {
        EXPECT_EQ(bar->allowedAreas(), Qt::AllToolBarAreas);
        EXPECT_TRUE(bar->isFloatable() && bar->isMovable());
    }
    for (UINT id : {ID_VIEW_FREEZE, ID_VIEW_OVERLAY, ID_VIEW_PREVIEW, ID_CONNECT_OPEN,
                    ID_CONNECT_CLOSE, ID_VIDEO_START_TRANSFER, ID_VIDEO_STOP_TRANSFER})
        EXPECT_TRUE(frame_->GetAction(id)->isCheckable()) << id;
}

TEST_F(MainFrameTest, NewMakesTheInitializingTitleAgain)
{
    start();
    EXPECT_EQ(frame_->windowTitle(), "Qamo -- Connection not Established");
    frame_->GetAction(ID_FILE_NEW)->trigger();
    EXPECT_EQ(frame_->windowTitle(), "Initializing - Qamo -- Connection not Established");
}

TEST_F(MainFrameTest, TheHelpWindowOpensAtTheContentsOverTheWindowAndEscapeClosesIt)
{
    start();
    frame_->show();
    frame_->GetAction(ID_HELP)->trigger();
    auto* help = frame_->findChild<QTextBrowser*>("helpWindow");
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->source().fragment(), "topic100");
    EXPECT_FALSE(help->toPlainText().isEmpty());
    EXPECT_TRUE(frame_->screen()->availableGeometry().contains(help->frameGeometry()));
    // Centres are rounded to whole pixels, so one pixel of difference in each direction is
    // allowed.
    EXPECT_LE((help->frameGeometry().center() - frame_->frameGeometry().center()).manhattanLength(),
              2);
    QTest::keyClick(help, Qt::Key_Escape);
    EXPECT_FALSE(help->isVisible());
}

// A failure line too long for pane 0 of a window as wide as on a first run keeps what failed,
// the start of why and the wait whole, the empty lock panes giving way while it is cut;
// the line may quote a server, so its tool tip shows it as text. The uploads pane's tool tip says
// what it counts.
TEST_F(MainFrameTest, ANarrowPaneZeroKeepsTheReasonsStartAndTheWaitWhole)
{
    start();
    frame_->show();
    // The default window rectangle runs from left 10 to right 500. The width decides how much of
    // the line fits, so it is checked first.
    ASSERT_EQ(frame_->width(), 490) << "as on a first run";
    // The reason is too long for the pane and contains a tag, so one line serves both the
    // shortening and the tool tip checks.
    const std::string line = WindowTransfer::FailureText(
        "Upload",
        "The server refused \"STOR cam.tmp\": 553 <b>Could</b> not create the file, the "
        "disk of the server is full and so is the other one",
        std::chrono::seconds(8));
    frame_->setStatusText(line, true);
    goIdle(); // the bar lays itself out again, the lock panes first
    auto* pane = static_cast<ElidedPane*>(frame_->statusPane(0));
    const QString shown = pane->shownText();
    EXPECT_TRUE(shown.startsWith("Upload failed: The server")) << shown.toStdString();
    // The cut falls in the middle: an ellipsis takes the place of the reason's end, and the
    // waiting time stays after it.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026) + QString(" Next attempt in 8 s")))
        << shown.toStdString();
    EXPECT_LT(shown.size(), QString::fromStdString(line).size()) << "it was cut";

    QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), pane->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(pane, &tip);
    // A tool tip would render a tag as formatting; the escaped form shows the characters the
    // server sent.
    EXPECT_TRUE(QToolTip::text().contains("&lt;b&gt;Could")) << QToolTip::text().toStdString();
    EXPECT_FALSE(QToolTip::text().contains("<b>")) << QToolTip::text().toStdString();

    frame_->UploadTallyChanged();
    QLabel* uploads = frame_->statusPane(5);
    QHelpEvent uploadsTip(QEvent::ToolTip, QPoint(2, 2), uploads->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(uploads, &uploadsTip);
    EXPECT_TRUE(QToolTip::text().contains("of the running transfer, or of the last one"))
        << QToolTip::text().toStdString();

    // A short line again: the lock panes have their width back.
    const int capsWidth = frame_->statusPane(2)->fontMetrics().horizontalAdvance("CAP") + 12;
    EXPECT_LT(frame_->statusPane(2)->width(), capsWidth) << "an empty lock pane gave way";
    frame_->setStatusText("Transfer has Halted", true);
    goIdle();
    EXPECT_EQ(frame_->statusPane(2)->width(), capsWidth);
}

TEST_F(MainFrameTest, OnATrueColourDisplayRealizingChangesNothing)
{
    start();
    EXPECT_FALSE(frame_->OnQueryNewPalette()) << "no palette taken yet";
    // The palette taken is the one the last status read recorded.
    frame_->OnVideoGeneratePalette();
    EXPECT_EQ(frame_->m_pPalette, theApp.m_CapStatus.hPalCurrent);
    theApp.AllocImageBuffer();
    frame_->OnVideoGeneratePalette();
    EXPECT_NE(frame_->m_pPalette, nullptr);
    // The count is of changed display colours, which is 0 where the display needs no palette.
    EXPECT_EQ(frame_->RealizeCapturePalette(), 0u);
    EXPECT_FALSE(frame_->OnQueryNewPalette());
}

} // namespace
