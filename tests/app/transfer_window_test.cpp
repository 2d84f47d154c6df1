// Broadcasting from the main window, as a user does it: the whole program on the test pattern
// against a real vsftpd on 127.0.0.1, the dialogs answered where they open, the buttons clicked,
// and what the server stored decoded.
#include "tests/app/transfer_window_fixture.h"
#include "ui/qamo_view.h"

#include <QPointer>
#include <QScrollBar>
#include <algorithm>
#include <csignal>
#include <thread>

namespace
{

TEST_F(TransferWindow, ConnectCaptionStripStartAndStopPutsTheCaptionedPictureUp)
{
    startServer();
    startProgram();
    goIdle();
    EXPECT_FALSE(frame_->GetAction(ID_VIDEO_START_TRANSFER)->isEnabled()) << "before a login";

    openConnection(server_.password());
    ASSERT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
    EXPECT_EQ(pane(0), "Connected to Server");
    goIdle();
    EXPECT_EQ(button0(frame_->mainToolBar()), ID_CONNECT_CLOSE);
    EXPECT_TRUE(frame_->GetAction(ID_CONNECT_CLOSE)->isChecked());
    EXPECT_TRUE(frame_->GetAction(ID_VIDEO_START_TRANSFER)->isEnabled());
    // Open Connection from the menu while one is open does nothing: no dialog comes up.
    bool dialogCameUp = false;
    whenShown<CConnectionDlg>([&](CConnectionDlg* dlg) {
        dialogCameUp = true;
        dlg->reject();
    });
    frame_->GetAction(ID_CONNECT_OPEN)->trigger();
    goIdle();
    EXPECT_FALSE(dialogCameUp);
    delete timers_.findChild<QTimer*>(); // nothing for it to answer now

    // The strip on in Transfer Parameters, then a caption in it.
    changeVideoPage([](CVideoSetup& page) { page.enableTextWindowBox()->setChecked(true); });
    ASSERT_TRUE(theApp.m_bTextWindow);
    ASSERT_NE(frame_->m_dlgTextWindow, nullptr);
    EXPECT_TRUE(frame_->m_dlgTextWindow->isVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(frame_->GetActiveView()->verticalScrollBar()->maximum(), 0)
        << "the window grew to show the strip";
    frame_->m_dlgTextWindow->captionField()->setPlainText("ROOF CAMERA NORTH");
    QTest::mouseClick(frame_->m_dlgTextWindow->updateButton(), Qt::LeftButton);

    std::vector<bool> heldWhileRunning;
    bool stopWasButton0 = false;
    transfer([&] {
        if (!std::filesystem::exists(finalPath()) || !Contains(titles_, "Capture Frame# 3"))
            return false;
        // While the sequence holds the program, what could change it under the sequence is off.
        for (UINT id : {ID_CONNECT_CLOSE, ID_VIDEO_TRANSFER_PARAMETERS, ID_VIDEO_FORMAT,
                        ID_VIDEO_SOURCE, ID_VIDEO_GENERATE_PALETTE, ID_FILE_NEW})
            heldWhileRunning.push_back(!frame_->GetAction(id)->isEnabled());
        for (UINT id : {ID_HELP, ID_APP_ABOUT, ID_VIEW_VIDEOBAR, ID_VIEW_TOOLBAR})
            heldWhileRunning.push_back(frame_->GetAction(id)->isEnabled());
        EXPECT_EQ(pane(0), "Transfer is in Progress");
        EXPECT_EQ(pane(1), "Capture");
        stopWasButton0 = button0(frame_->videoBar()) == ID_VIDEO_STOP_TRANSFER;
        clickButton0(frame_->videoBar());
        return true;
    });
    EXPECT_TRUE(stopWasButton0);
    EXPECT_EQ(std::count(heldWhileRunning.begin(), heldWhileRunning.end(), false), 0);
    EXPECT_EQ(pane(0), "Transfer has Halted");
    ASSERT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
    goIdle();
    EXPECT_EQ(button0(frame_->videoBar()), ID_VIDEO_START_TRANSFER);
    EXPECT_FALSE(frame_->m_bTransferring);
    EXPECT_TRUE(frame_->GetAction(ID_VIDEO_TRANSFER_PARAMETERS)->isEnabled());

    const DecodedJpeg picture = DecodeJpeg([&] {
        const std::string bytes = ReadFile(finalPath());
        return std::vector<BYTE>(bytes.begin(), bytes.end());
    }());
    ASSERT_TRUE(picture.error.empty()) << picture.error;
    EXPECT_EQ(picture.width, 320u);
    EXPECT_EQ(picture.height, 240u + 77u - 8u);
    int dark = 0;
    for (unsigned y = 240; y < picture.height; ++y)
        for (unsigned x = 0; x < picture.width; ++x)
            dark += picture.pixel(x, y)[0] < 80 && picture.pixel(x, y)[1] < 80;
    EXPECT_GT(dark, 50) << "the caption's letters are in the strip";
    EXPECT_FALSE(std::filesystem::exists(server_.rootDir() + "/cam.jpg.tmp"));
    EXPECT_TRUE(Contains(titles_, "Capture Frame# 1"));
}

TEST_F(TransferWindow, AServerThatGoesAwayTakesTheFailurePathOnceAndTheProgramGoesOn)
{
    startServer();
    startProgram();
    openConnection(server_.password());
    ASSERT_TRUE(frame_->m_bConnectionOpen);
    goIdle();

    transfer([&] {
        if (!uploaded())
            return false;
        server_.stop();
        return true;
    });
    // The next frame found the server gone and ended the transfer by itself; the connection
    // went with the server, and everything says so.
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].caption, "Socket Error");
    EXPECT_EQ(frame_->windowTitle().toStdString(), kNotConnectedTitle);
    EXPECT_EQ(pane(0), "Ready");
    EXPECT_FALSE(frame_->m_bConnectionOpen);
    EXPECT_EQ(button0(frame_->mainToolBar()), ID_CONNECT_OPEN);
    goIdle();
    EXPECT_EQ(button0(frame_->videoBar()), ID_VIDEO_START_TRANSFER);
    EXPECT_FALSE(frame_->GetAction(ID_VIDEO_START_TRANSFER)->isEnabled());

    // Once the server is back: Open and Start again.
    std::filesystem::remove(finalPath());
    startServer();
    openConnection(server_.password());
    ASSERT_EQ(boxes_.boxes.size(), 1u) << boxes_.boxes.back().text;
    goIdle();
    transferOnePicture();
    EXPECT_TRUE(uploaded());
    EXPECT_EQ(boxes_.boxes.size(), 1u);
}

TEST_F(TransferWindow, AnIdleConnectionTheServerClosedIsLoggedInAgainForTheFirstFrame)
{
    server_.idleSessionTimeout = 1;
    startServer();
    startProgram();
    openConnection(server_.password());
    ASSERT_TRUE(frame_->m_bConnectionOpen);
    ASSERT_TRUE(QTest::qWaitFor([] { return theApp.FtpControl().HasBeenClosedByPeer(); }, 15000))
        << "vsftpd did not close the idle connection";
    goIdle();

    transferOnePicture();
    EXPECT_TRUE(uploaded());
    EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
    int logins = 0;
    for (const std::string& command : server_.commands())
        logins += command.rfind("USER ", 0) == 0;
    EXPECT_EQ(logins, 2);
}

TEST_F(TransferWindow, ARefusedLoginLeavesTheConnectionClosedAndTransferOff)
{
    startServer();
    startProgram();
    openConnection("not the password");
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].caption, "Login Error");
    EXPECT_EQ(pane(0), "Connection to server was cancelled");
    EXPECT_FALSE(frame_->m_bConnectionOpen);
    goIdle();
    EXPECT_EQ(button0(frame_->mainToolBar()), ID_CONNECT_OPEN);
    EXPECT_FALSE(frame_->GetAction(ID_CONNECT_OPEN)->isChecked());
    EXPECT_FALSE(frame_->GetAction(ID_VIDEO_START_TRANSFER)->isEnabled());
    // Close Connection with none open does nothing.
    frame_->GetAction(ID_CONNECT_CLOSE)->trigger();
    EXPECT_EQ(pane(0), "Connection to server was cancelled");
}

// Stop, Start Video Capture again and Escape (with the videobar shown or hidden) end a transfer
// in one and the same state, and the uploads pane counts that transfer alone.
TEST_F(TransferWindow, EveryWayOfStoppingEndsInTheSameState)
{
    startServer();
    startProgram();
    openConnection(server_.password());
    goIdle();
    struct Way {
        const char* name;
        bool videobarShown;
        std::function<void()> stop;
    };
    const Way ways[] = {
        {"Stop Transfer", true, [this] { clickButton0(frame_->videoBar()); }},
        {"Start Video Capture again", true,
         [this] { frame_->GetAction(ID_VIDEO_START_TRANSFER)->trigger(); }},
        {"Escape", true, [this] { QTest::keyClick(frame_, Qt::Key_Escape); }},
        {"Escape, the videobar hidden", false, [this] { QTest::keyClick(frame_, Qt::Key_Escape); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        std::filesystem::remove(finalPath());
        frame_->videoBar()->setVisible(way.videobarShown);
        const size_t before = titles_.size();
        // Escape in an open menu closes the menu and nothing else.
        bool menuClosed = false;
        size_t framesWhenMenuClosed = 0;
        std::string paneAfterMenu;
        transfer(
            [&] {
                if (!uploaded())
                    return false;
                if (!menuClosed) {
                    frame_->activateWindow();
                    QApplication::setActiveWindow(frame_);
                    QTest::keyClick(frame_, Qt::Key_V, Qt::AltModifier);
                    QWidget* popup = QApplication::activePopupWidget();
                    if (!popup)
                        return false;
                    QTest::keyClick(popup, Qt::Key_Escape);
                    menuClosed = QApplication::activePopupWidget() == nullptr;
                    framesWhenMenuClosed = titles_.size();
                    QStatusTipEvent none{QString()};
                    QCoreApplication::sendEvent(frame_, &none);
                    paneAfterMenu = pane(0);
                    return false;
                }
                if (titles_.size() < framesWhenMenuClosed + 2)
                    return false;
                way.stop();
                return true;
            },
            !way.videobarShown);
        EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
        EXPECT_TRUE(menuClosed);
        EXPECT_EQ(paneAfterMenu, "Transfer is in Progress");
        EXPECT_GE(titles_.size(), framesWhenMenuClosed + 2)
            << "the transfer went on after the menu";

        EXPECT_FALSE(frame_->m_bTransferring);
        EXPECT_EQ(pane(0), "Transfer has Halted");
        EXPECT_EQ(button0(frame_->videoBar()), ID_VIDEO_START_TRANSFER);
        frame_->UpdateCommandUI(ID_VIDEO_START_TRANSFER);
        EXPECT_TRUE(frame_->GetAction(ID_VIDEO_START_TRANSFER)->isEnabled());
        EXPECT_FALSE(frame_->GetAction(ID_VIDEO_START_TRANSFER)->isChecked());
        EXPECT_TRUE(frame_->GetAction(ID_VIDEO_TRANSFER_PARAMETERS)->isEnabled());
        // Every frame of this transfer went up, and the pane counts them and no others.
        const auto frames =
            std::count_if(titles_.begin() + long(before), titles_.end(), [](const std::string& t) {
                return t.find("Capture Frame# ") != std::string::npos;
            });
        EXPECT_NE(pane(5).find(" \u00b7 " + std::to_string(frames) + " sent \u00b7 0 failed"),
                  std::string::npos)
            << pane(5) << ", " << frames << " frames";
    }
}

TEST_F(TransferWindow, ClosingTheWindowDuringATransferStopsItAndThenCloses)
{
    startServer();
    startProgram();
    openConnection(server_.password());
    goIdle();
    QPointer<CMainFrame> alive(frame_);
    transfer([&] {
        if (!uploaded())
            return false;
        frame_->close();
        return true;
    });
    EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
    EXPECT_FALSE(std::filesystem::exists(server_.rootDir() + "/cam.jpg.tmp"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000))
        << "the window stayed after its transfer stopped";
}

// A failed upload, keeping going off: when the failure closed the control connection the
// connection closes with it, so that the Connect button, the menu's check marks and Start
// Transfer say what the title says; when it left it open, the title says so again once the box
// has been answered. A scripted server fails the first picture.
class FailedUploadWindow : public TransferWindow
{
  protected:
    void SetUp() override {} // no vsftpd needed
};

TEST_F(FailedUploadWindow, TheConnectionStateFollowsWhatTheFailureLeft)
{
    struct Case {
        const char* name;
        FakeFtpServer::Handler stor;
        bool stillOpen;
    };
    const Case cases[] = {
        {"the server closes",
         [](FakeFtpServer::Session& session, const std::string&) {
             session.reply("421 Service not available, closing control connection.");
             session.close();
         },
         false},
        {"the server refuses the picture",
         [](FakeFtpServer::Session& session, const std::string&) {
             session.reply("553 Could not create file.");
         },
         true},
    };
    startProgram();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server;
        server.on("STOR", c.stor);
        boxes_.boxes.clear();
        openConnectionTo(server.port(), "qamo", "secret");
        ASSERT_TRUE(frame_->m_bConnectionOpen);
        goIdle();
        titles_.clear();
        transfer([] { return true; });
        ASSERT_EQ(boxes_.boxes.size(), 1u);
        EXPECT_TRUE(Contains(titles_, kNotConnectedTitle)) << "the failure path's title first";
        EXPECT_EQ(pane(0), "Ready");
        EXPECT_FALSE(frame_->m_bTransferring);
        EXPECT_EQ(button0(frame_->videoBar()), ID_VIDEO_START_TRANSFER);
        for (UINT id : {ID_CONNECT_OPEN, ID_CONNECT_CLOSE, ID_VIDEO_START_TRANSFER})
            frame_->UpdateCommandUI(id);
        EXPECT_EQ(bool(frame_->m_bConnectionOpen), c.stillOpen);
        EXPECT_EQ(bool(theApp.m_session.connected()), c.stillOpen);
        EXPECT_EQ(button0(frame_->mainToolBar()), c.stillOpen ? ID_CONNECT_CLOSE : ID_CONNECT_OPEN);
        EXPECT_EQ(frame_->GetAction(ID_CONNECT_OPEN)->isChecked(), c.stillOpen);
        EXPECT_EQ(frame_->GetAction(ID_CONNECT_CLOSE)->isChecked(), c.stillOpen);
        EXPECT_EQ(frame_->GetAction(ID_VIDEO_START_TRANSFER)->isEnabled(), c.stillOpen);
        EXPECT_EQ(frame_->windowTitle().toStdString(),
                  c.stillOpen ? "Qamo -- Connected to: 127.0.0.1" : kNotConnectedTitle);
        frame_->GetAction(ID_CONNECT_CLOSE)->trigger();
        EXPECT_FALSE(frame_->m_bConnectionOpen);
    }
}

// A server that stops answering in the middle of a frame, and the program asked to end: the wait
// is cut short, the box that follows does not hold the end up, and the window closes.
TEST(TransferWindowEnding, ATerminationSignalDuringAStalledUploadClosesTheWindowSoon)
{
    FakeFtpServer server;
    server.on("PORT", [](FakeFtpServer::Session&, const std::string&) {}); // never answered
    TempDir dir;
    ScopedCurrentDir cwd(dir.path());
    MessageBoxRecorder boxes;
    WriteFile(dir.file("qamo.INI"), "[TEXT]\nTextWindow=0\n");
    WriteFile(dir.file("qamo-capture.INI"), "[DRIVER]\nWidth=160\nHeight=120\n");
    theApp.SetProfilePath("");
    theApp.m_args = {"qamo", "--profile", dir.file("qamo.INI"), "-Embedding", "--source", "test"};
    ASSERT_TRUE(theApp.InitInstance());
    QPointer<CMainFrame> frame(MainFrame());
    ASSERT_TRUE(frame);
    frame->show();
    CatchTerminationSignals();
    CloseOnTerminationSignals(frame);
    // Without the cut, the wait for the reply would last ten minutes.
    SocketWaits waits = theApp.FtpControl().Waits();
    waits.timeoutMs = 600000;
    theApp.FtpControl().SetWaits(waits);
    FtpOutcome outcome;
    ASSERT_TRUE(OpenServerConnection(theApp.FtpControl(), "127.0.0.1", server.port(), "qamo",
                                     "secret", "cam.jpg", outcome));
    theApp.m_session.setConnected(TRUE);
    frame->m_bConnectionOpen = TRUE;
    frame->UpdateCommandUI(ID_VIDEO_START_TRANSFER);

    std::thread terminator([&server] {
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < end) {
            for (const std::string& command : server.commands())
                if (command.rfind("PORT ", 0) == 0) {
                    ::kill(::getpid(), SIGTERM);
                    return;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    frame->GetAction(ID_VIDEO_START_TRANSFER)->trigger();
    terminator.join();
    EXPECT_TRUE(TerminationRequested());
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.isNull(); }, 5000))
        << "the window stayed after the signal";
    EXPECT_EQ(boxes.boxes.size(), 1u);
    theApp.ExitInstance();
    theApp.FtpControl().Close();
    theApp.m_hCapWnd = nullptr;
    theApp.m_bCapConnected = FALSE;
}

} // namespace
