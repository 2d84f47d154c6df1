// Broadcasting from the main window, as a user does it: the whole program on the test pattern
// against a real vsftpd on 127.0.0.1, the dialogs answered where they open, the buttons clicked,
// and what the server stored decoded.
#include "app/qamo_app.h"
#include "app/termination_signals.h"
#include "app/transfer_presenter.h"
#include "app/window_texts.h"
#include "dialogs/connection_dlg.h"
#include "dialogs/video_sheet.h"
#include "ftp/socket_wait.h"
#include "tests/app/app_test_support.h"
#include "tests/image/jpeg_test_support.h"
#include "tests/support/fake_ftp_server.h"
#include "tests/support/ftp_servers.h"
#include "tests/support/recorders.h"
#include "tests/support/temp_dir.h"
#include "ui/caption_field.h"
#include "ui/command_ids.h"
#include "ui/main_frame.h"
#include "ui/text_window_dlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusTipEvent>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;

class TransferWindow : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (const std::string why = VsftpdServer::cannotRunHere(); !why.empty())
            GTEST_SKIP() << why;
    }

    // Calls `step` every 20 ms from the event loop until it answers true, or for at most `most`.
    // What the loop runs in between (a dialog's exec, the transfer) is what the step acts on.
    // The timers end with the test.
    void repeatedly(std::function<bool()> step,
                    std::chrono::seconds most = std::chrono::seconds(30))
    {
        auto* timer = new QTimer(&timers_);
        const Clock::time_point end = Clock::now() + most;
        QObject::connect(timer, &QTimer::timeout, [timer, step, end] {
            if (step() || Clock::now() > end) {
                timer->stop();
                timer->deleteLater();
            }
        });
        timer->start(20);
    }

    // Acts on the next modal dialog of type T once it is up.
    template <class T> void whenShown(std::function<void(T*)> act)
    {
        repeatedly([act] {
            auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
            if (dialog && dialog->isVisible())
                act(dialog);
            return dialog != nullptr;
        });
    }

    // The dialog takes ports up to 9999: the server gets a free one there the first time, and
    // keeps it when it is started again.
    void startServer()
    {
        bool started = false;
        for (int tries = 0; !started && tries < (portChosen_ ? 1 : 5); ++tries) {
            if (!portChosen_)
                server_.setPort(FreeLowLoopbackPort());
            started = server_.start();
        }
        portChosen_ = true;
        ASSERT_TRUE(started) << server_.error();
    }

    // The program as a user starts it, the strip off, a picture every 0.1 s.
    void startProgram()
    {
        const std::string profile = dir_.file("qamo.INI");
        WriteFile(profile, "[TEXT]\nTextWindow=0\nWindowHeight=77\n"
                           "[VIDEO]\nCapRate=100000\n");
        WriteFile(dir_.file("qamo-capture.INI"), "[DRIVER]\nWidth=320\nHeight=240\n");
        theApp.SetProfilePath("");
        theApp.m_args = {"qamo", "--profile", profile, "-Embedding", "--source", "test"};
        ASSERT_TRUE(theApp.InitInstance());
        frame_ = MainFrame();
        ASSERT_NE(frame_, nullptr);
        frame_->show();
        QObject::connect(frame_, &QWidget::windowTitleChanged,
                         [this](const QString& title) { titles_.push_back(title.toStdString()); });
    }

    void TearDown() override
    {
        if (MainFrame()) {
            MainFrame()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        theApp.ExitInstance();
        theApp.m_ControlSocket.Close();
        theApp.m_bConnected = FALSE;
        theApp.m_lastLogin = ServerLogin();
        theApp.m_hCapWnd = nullptr;
        theApp.m_bCapConnected = FALSE;
    }

    // An event loop that waits for a timer goes idle, where the state rules run.
    void goIdle()
    {
        QEventLoop loop;
        QTimer::singleShot(30, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // Open Connection from the main toolbar's button 0, the dialog filled in as a user would.
    void openConnection(const std::string& password)
    {
        whenShown<CConnectionDlg>([this, password](CConnectionDlg* dlg) {
            dlg->serverEdit()->setText("127.0.0.1");
            dlg->loginEdit()->setText(QString::fromStdString(server_.user()));
            dlg->passwordEdit()->setText(QString::fromStdString(password));
            if (dlg->standardPortBox()->isChecked())
                QTest::mouseClick(dlg->standardPortBox(), Qt::LeftButton, {},
                                  dlg->standardPortBox()->rect().center());
            dlg->portEdit()->setText(QString::number(server_.port()));
            dlg->fileNameCombo()->setEditText("cam.jpg");
            QTest::mouseClick(dlg->okButton(), Qt::LeftButton);
        });
        clickButton0(frame_->mainToolBar());
    }

    UINT button0(QToolBar* bar) { return bar->actions().front()->data().toUInt(); }
    void clickButton0(QToolBar* bar)
    {
        QWidget* button = bar->widgetForAction(bar->actions().front());
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Start Transfer from the videobar; `during` runs every 20 ms while the transfer holds the
    // program, until it answers true. Returns when the transfer has ended.
    void transfer(std::function<bool()> during)
    {
        ASSERT_EQ(button0(frame_->videoBar()), ID_VIDEO_START_TRANSFER);
        ASSERT_TRUE(frame_->GetAction(ID_VIDEO_START_TRANSFER)->isEnabled());
        repeatedly(during);
        // A transfer that nothing ends is stopped after a while, and the test fails.
        bool stoppedByTheBound = false;
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, [&] {
            stoppedByTheBound = true;
            frame_->OnVideoStopTransfer();
        });
        bound.start(60000);
        clickButton0(frame_->videoBar());
        EXPECT_FALSE(stoppedByTheBound) << "the transfer did not end";
    }

    // A transfer stopped from the videobar once a picture is up.
    void transferOnePicture()
    {
        transfer([this] {
            if (!uploaded())
                return false;
            clickButton0(frame_->videoBar());
            return true;
        });
    }

    std::string finalPath() const { return server_.rootDir() + "/cam.jpg"; }
    bool uploaded() const { return std::filesystem::exists(finalPath()); }
    std::string pane(int index) const { return frame_->statusPane(index)->text().toStdString(); }

    QObject timers_;
    VsftpdServer server_;
    bool portChosen_ = false;
    TempDir dir_;
    std::unique_ptr<ScopedCurrentDir> cwd_ = std::make_unique<ScopedCurrentDir>(dir_.path());
    MessageBoxRecorder boxes_;
    CMainFrame* frame_ = nullptr;
    std::vector<std::string> titles_;
};

bool Contains(const std::vector<std::string>& list, const std::string& text)
{
    for (const std::string& item : list)
        if (item.find(text) != std::string::npos)
            return true;
    return false;
}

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
    whenShown<CVideo>([](CVideo* sheet) {
        sheet->m_pageVideo.enableTextWindowBox()->setChecked(true);
        QTest::mouseClick(sheet->okButton(), Qt::LeftButton);
    });
    frame_->GetAction(ID_VIDEO_TRANSFER_PARAMETERS)->trigger();
    ASSERT_TRUE(theApp.m_bTextWindow);
    ASSERT_NE(frame_->m_dlgTextWindow, nullptr);
    EXPECT_TRUE(frame_->m_dlgTextWindow->isVisible());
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
    EXPECT_FALSE(std::filesystem::exists(server_.rootDir() + "/cam.tmp"));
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
    // The next frame found the server gone and ended the transfer by itself.
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].caption, "Socket Error");
    EXPECT_EQ(frame_->windowTitle().toStdString(), kNotConnectedTitle);
    EXPECT_EQ(pane(0), "Ready");
    goIdle();
    EXPECT_EQ(button0(frame_->videoBar()), ID_VIDEO_START_TRANSFER);

    // Once the server is back: Close, Open and Start again.
    std::filesystem::remove(finalPath());
    startServer();
    frame_->GetAction(ID_CONNECT_CLOSE)->trigger();
    EXPECT_EQ(frame_->windowTitle().toStdString(), kNotConnectedTitle);
    goIdle();
    EXPECT_EQ(button0(frame_->mainToolBar()), ID_CONNECT_OPEN);
    EXPECT_FALSE(frame_->GetAction(ID_VIDEO_START_TRANSFER)->isEnabled());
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
    ASSERT_TRUE(QTest::qWaitFor([] { return theApp.m_ControlSocket.HasBeenClosedByPeer(); }, 15000))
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

TEST_F(TransferWindow, EscapeEndsTheSequenceAndTheFlagWaitsForTheVideobar)
{
    startServer();
    startProgram();
    openConnection(server_.password());
    goIdle();
    frame_->videoBar()->hide();
    // Escape in an open menu closes the menu and nothing else; on the window it ends the
    // sequence.
    bool menuClosed = false;
    size_t framesWhenMenuClosed = 0;
    std::string paneAfterMenu;
    repeatedly([&] {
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
        QTest::keyClick(frame_, Qt::Key_Escape);
        return true;
    });
    frame_->GetAction(ID_VIDEO_START_TRANSFER)->trigger();
    EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
    EXPECT_TRUE(menuClosed);
    EXPECT_GE(titles_.size(), framesWhenMenuClosed + 2) << "the transfer went on after the menu";
    EXPECT_EQ(paneAfterMenu, "Transfer is in Progress");
    goIdle();
    // Nobody asked the hidden bar: the transfer state stands until the next Start stops it.
    EXPECT_TRUE(frame_->m_bTransferring);
    EXPECT_EQ(pane(0), "Transfer is in Progress");
    frame_->GetAction(ID_VIDEO_START_TRANSFER)->trigger();
    EXPECT_FALSE(frame_->m_bTransferring);
    EXPECT_EQ(pane(0), "Transfer has Halted");
    // Commands that waited for the sequence are back although the flag was set meanwhile.
    EXPECT_TRUE(frame_->GetAction(ID_VIDEO_TRANSFER_PARAMETERS)->isEnabled());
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
    EXPECT_FALSE(std::filesystem::exists(server_.rootDir() + "/cam.tmp"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000))
        << "the window stayed after its transfer stopped";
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
    SetSocketTimeoutMs(600000);
    FtpOutcome outcome;
    ASSERT_TRUE(OpenServerConnection(theApp.m_ControlSocket, "127.0.0.1", server.port(), "qamo",
                                     "secret", "cam.jpg", outcome));
    theApp.m_bConnected = TRUE;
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
    theApp.m_ControlSocket.Close();
    theApp.m_hCapWnd = nullptr;
    theApp.m_bCapConnected = FALSE;
}

} // namespace
