// The window over SFTP: a transfer against Debian's sshd that puts a picture up which decodes,
// and the window's wait hook running while a call of the SSH session waits.
#include "tests/app/transfer_window_fixture.h"
#include "tests/support/sshd_server.h"

namespace
{

class SftpTransferWindow : public TransferWindow
{
  protected:
    void SetUp() override
    {
        if (const std::string why = SshdServer::cannotRunHere(); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(sshd_.start()) << sshd_.error();
    }
    void TearDown() override
    {
        theApp.SetWaitHook(nullptr);
        TransferWindow::TearDown();
        theApp.m_strKnownHostsFile.clear();
    }

    SshdServer sshd_;
};

TEST_F(SftpTransferWindow, ATransferOverSftpPutsUpAPictureThatDecodes)
{
    startProgram();
    theApp.m_strKnownHostsFile = sshd_.writeKnownHosts();
    // As the program's main() sets it.
    theApp.SetWaitHook([] {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::ExcludeSocketNotifiers);
    });
    // SFTP names a file from the user's home folder: the server's folder is named whole.
    const std::string published = sshd_.rootDir() + "/cam.jpg";
    whenShown<CConnectionDlg>([this, published](CConnectionDlg* dlg) {
        dlg->protocolCombo()->setCurrentIndex(int(TransferProtocol::Sftp));
        EXPECT_EQ(dlg->portEdit()->text(), "22");
        dlg->serverEdit()->setText("127.0.0.1");
        dlg->loginEdit()->setText(QString::fromStdString(sshd_.user()));
        dlg->identityEdit()->setText(QString::fromStdString(sshd_.clientKey()));
        QTest::mouseClick(dlg->standardPortBox(), Qt::LeftButton, {},
                          dlg->standardPortBox()->rect().center());
        dlg->portEdit()->setText(QString::number(sshd_.port()));
        dlg->fileNameCombo()->setEditText(QString::fromStdString(published));
        QTest::mouseClick(dlg->okButton(), Qt::LeftButton);
    });
    clickButton0(frame_->mainToolBar());
    ASSERT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
    EXPECT_EQ(pane(0), "Connected to Server");
    EXPECT_TRUE(Contains(titles_, "127.0.0.1"));
    ASSERT_TRUE(theApp.m_session.destination().protectsLogin());

    transfer([&] {
        if (!std::filesystem::exists(published))
            return false;
        clickButton0(frame_->videoBar());
        return true;
    });
    ASSERT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
    EXPECT_EQ(pane(0), "Transfer has Halted");
    const std::string bytes = ReadFile(published);
    const DecodedJpeg picture = DecodeJpeg(std::vector<BYTE>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(picture.error.empty()) << picture.error;
    EXPECT_TRUE(picture.complete);
    EXPECT_EQ(picture.width, 320u);
    EXPECT_EQ(picture.height, 240u);
    EXPECT_FALSE(std::filesystem::exists(published + ".tmp"));
}

// While the SSH session waits for a server that accepted the connection and says nothing, the
// hook the window gives runs on the window's own thread every few tens of milliseconds, and the
// window's timers with it, until the session's bound ends the wait.
TEST(SftpWaitHook, RunsOnTheCallersThreadWhileTheKeyExchangeWaits)
{
    const HookedOpening seen = OpenSilentServerWithHook(TransferProtocol::Sftp);
    ASSERT_NE(seen.outcome.sftp(), nullptr);
    EXPECT_EQ(seen.outcome.sftp()->problem, SftpProblem::NoReply);
    EXPECT_GE(seen.calls, 5);
    EXPECT_EQ(seen.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_GE(seen.ticks, 3) << "the window's timers ran during the wait";
    // The opening's steps are told on the caller's thread too, where they may paint.
    EXPECT_EQ(seen.told, std::vector<std::thread::id>{std::this_thread::get_id()});
}

} // namespace
