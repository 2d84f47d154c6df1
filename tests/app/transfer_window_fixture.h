// The whole program on the test pattern against a real vsftpd on 127.0.0.1, driven as a user
// drives it: the dialogs answered where they open, the buttons clicked, what the server stored
// read back. The window's transfer tests share it.
#pragma once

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
#include "ui/qamo_app.h"
#include "ui/termination_signals.h"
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
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <string>
#include <vector>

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

    // Transfer Parameters from its menu item, the Video page changed as `change` says, then OK.
    void changeVideoPage(std::function<void(CVideoSetup&)> change)
    {
        whenShown<CVideo>([change](CVideo* sheet) {
            change(sheet->m_pageVideo);
            QTest::mouseClick(sheet->okButton(), Qt::LeftButton);
        });
        frame_->GetAction(ID_VIDEO_TRANSFER_PARAMETERS)->trigger();
    }

    // The server gets a free port the first time (most are above 9999, as the dialog takes
    // them), and keeps it when it is started again.
    void startServer()
    {
        bool started = false;
        for (int tries = 0; !started && tries < (portChosen_ ? 1 : 5); ++tries) {
            if (!portChosen_)
                server_.setPort(FreeLoopbackPort());
            started = server_.start();
        }
        portChosen_ = true;
        ASSERT_TRUE(started) << server_.error();
    }

    // The program as a user starts it, the strip off, a picture every 0.1 s, from `source`.
    void startProgram(const std::string& source = "test")
    {
        const std::string profile = dir_.file("qamo.INI");
        WriteFile(profile, "[TEXT]\nTextWindow=0\nWindowHeight=77\n"
                           "[VIDEO]\nCapRate=100000\n");
        WriteFile(dir_.file("qamo-capture.INI"), "[DRIVER]\nWidth=320\nHeight=240\n");
        theApp.SetProfilePath("");
        theApp.m_args = {"qamo", "--profile", profile, "-Embedding", "--source", source};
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
        theApp.FtpControl().Close();
        theApp.m_session.setConnected(FALSE);
        theApp.m_session.close();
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
        openConnectionTo(server_.port(), server_.user(), password);
    }
    void openConnectionTo(int port, const std::string& login, const std::string& password)
    {
        whenShown<CConnectionDlg>([port, login, password](CConnectionDlg* dlg) {
            dlg->serverEdit()->setText("127.0.0.1");
            dlg->loginEdit()->setText(QString::fromStdString(login));
            dlg->passwordEdit()->setText(QString::fromStdString(password));
            if (dlg->standardPortBox()->isChecked())
                QTest::mouseClick(dlg->standardPortBox(), Qt::LeftButton, {},
                                  dlg->standardPortBox()->rect().center());
            dlg->portEdit()->setText(QString::number(port));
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

    // Start Transfer from the videobar (or its menu item); `during` runs every 20 ms while the
    // transfer holds the program, until it answers true. Returns when the transfer has ended.
    void transfer(std::function<bool()> during, bool fromMenu = false)
    {
        ASSERT_EQ(button0(frame_->videoBar()), ID_VIDEO_START_TRANSFER);
        frame_->UpdateCommandUI(ID_VIDEO_START_TRANSFER);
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
        if (fromMenu)
            frame_->GetAction(ID_VIDEO_START_TRANSFER)->trigger();
        else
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

inline bool Contains(const std::vector<std::string>& list, const std::string& text)
{
    for (const std::string& item : list)
        if (item.find(text) != std::string::npos)
            return true;
    return false;
}

// What happened while a session of the window's kind (`protocol`, over plain HTTP where that
// applies) opened against a server that takes the connection and never says a word, with a hook
// set as the window sets it and a bound of 600 ms: the hook's calls and the threads they ran on,
// the ticks of a window's timer meanwhile, and where the opening's first step was told.
struct HookedOpening {
    DestinationOutcome outcome;
    int calls = 0, ticks = 0;
    std::set<std::thread::id> threads;
    std::vector<std::thread::id> told;
};

inline HookedOpening OpenSilentServerWithHook(TransferProtocol protocol)
{
    HookedOpening seen;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(::listen(listener, 1), 0);
    EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);

    // The hook first, as the window's main() sets it before any protocol is chosen.
    AppCore core;
    core.SetWaitHook([&] {
        ++seen.calls;
        seen.threads.insert(std::this_thread::get_id());
        QCoreApplication::processEvents();
    });
    SetProtocol(core, protocol);
    core.m_bHttps = FALSE;
    core.UseProtocolFor("127.0.0.1", "");
    auto bounded = [](auto& session) {
        SocketWaits waits = session.Waits();
        waits.timeoutMs = 600;
        session.SetWaits(waits);
    };
    Destination& destination = core.m_session.destination();
    if (auto* sftp = dynamic_cast<SftpDestination*>(&destination))
        bounded(sftp->session());
    else if (auto* http = dynamic_cast<HttpDestination*>(&destination))
        bounded(http->session());
    else
        ADD_FAILURE() << "no destination of its own for " << kProtocolNames[int(protocol)];
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++seen.ticks; });
    timer.start(20);

    struct : DestinationProgress {
        std::vector<std::thread::id>* told;
        void connecting() override { told->push_back(std::this_thread::get_id()); }
    } progress;
    progress.told = &seen.told;
    seen.outcome = core.m_session.open(
        {"127.0.0.1", ntohs(address.sin_port), "cam", {}, "cam.jpg", true}, progress);
    ::close(listener);
    return seen;
}
