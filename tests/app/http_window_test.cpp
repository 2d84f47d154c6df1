// The window over WebDAV, S3 and the receiver script: transfers against Debian's nginx, s3rver
// and PHP's own server that put up a picture which decodes, and the window's wait hook running
// while a request of the HTTP session waits.
#include "tests/app/transfer_window_fixture.h"
#include "tests/receiver/php_receiver.h"
#include "tests/support/nginx_dav_server.h"
#include "tests/support/s3rver_server.h"

namespace
{

class HttpTransferWindow : public TransferWindow
{
  protected:
    void SetUp() override {}
    void TearDown() override
    {
        theApp.SetWaitHook(nullptr);
        TransferWindow::TearDown();
        SetProtocol(theApp, TransferProtocol::Ftp);
    }

    // The program started with the window's wait hook, as its main() sets it.
    void startWithWaitHook()
    {
        startProgram();
        theApp.SetWaitHook([] {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                            QEventLoop::ExcludeSocketNotifiers);
        });
    }

    // Connection Setup filled in for `protocol` over plain HTTP (`fill` adds the rest), then OK.
    void connectOverHttp(TransferProtocol protocol, const std::string& server, int port,
                         const std::string& login, const std::string& password,
                         const std::string& fileName, std::function<void(CConnectionDlg*)> fill)
    {
        whenShown<CConnectionDlg>([=](CConnectionDlg* dlg) {
            dlg->protocolCombo()->setCurrentIndex(int(protocol));
            if (dlg->httpsBox()->isChecked())
                QTest::mouseClick(dlg->httpsBox(), Qt::LeftButton, {},
                                  dlg->httpsBox()->rect().center());
            dlg->serverEdit()->setText(QString::fromStdString(server));
            dlg->loginEdit()->setText(QString::fromStdString(login));
            dlg->passwordEdit()->setText(QString::fromStdString(password));
            if (dlg->standardPortBox()->isChecked()) {
                EXPECT_EQ(dlg->portEdit()->text(), "80");
                QTest::mouseClick(dlg->standardPortBox(), Qt::LeftButton, {},
                                  dlg->standardPortBox()->rect().center());
            }
            dlg->portEdit()->setText(QString::number(port));
            dlg->fileNameCombo()->setEditText(QString::fromStdString(fileName));
            fill(dlg);
            QTest::mouseClick(dlg->okButton(), Qt::LeftButton);
        });
        clickButton0(frame_->mainToolBar());
        ASSERT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
        EXPECT_EQ(pane(0), "Connected to Server");
        EXPECT_TRUE(Contains(titles_, server));
    }

    // A transfer stopped once `stored` gives bytes; they are a whole picture of the test
    // pattern's size.
    void transferOneDecodingPicture(std::function<std::string()> stored)
    {
        transfer([&] {
            if (stored().empty())
                return false;
            clickButton0(frame_->videoBar());
            return true;
        });
        ASSERT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
        EXPECT_EQ(pane(0), "Transfer has Halted");
        const std::string bytes = stored();
        const DecodedJpeg picture = DecodeJpeg(std::vector<BYTE>(bytes.begin(), bytes.end()));
        ASSERT_TRUE(picture.error.empty()) << picture.error;
        EXPECT_TRUE(picture.complete);
        EXPECT_EQ(picture.width, 320u);
        EXPECT_EQ(picture.height, 240u);
    }
};

TEST_F(HttpTransferWindow, ATransferOverWebDavPutsUpAPictureThatDecodes)
{
    if (const std::string why = NginxDavServer::cannotRunHere(); !why.empty())
        GTEST_SKIP() << why;
    NginxDavServer dav;
    ASSERT_TRUE(dav.start()) << dav.error();
    startWithWaitHook();
    connectOverHttp(TransferProtocol::WebDav, "127.0.0.1", dav.port(), dav.user(), dav.password(),
                    "cam.jpg", [](CConnectionDlg*) {});
    ASSERT_NE(dynamic_cast<HttpDestination*>(&theApp.m_session.destination()), nullptr);
    EXPECT_FALSE(theApp.m_session.destination().protectsLogin());

    const std::string published = dav.rootDir() + "/cam.jpg";
    transferOneDecodingPicture([&] { return ReadFile(published); });
    EXPECT_FALSE(std::filesystem::exists(published + ".tmp"));
    EXPECT_TRUE(Contains(dav.commands(), "MOVE /cam.jpg.tmp 20"));
}

// The bucket in the host name and in the path, as the dialog's box says.
TEST_F(HttpTransferWindow, ATransferOverS3PutsUpAPictureThatDecodes)
{
    if (const std::string why = S3rverServer::cannotRunHere(); !why.empty())
        GTEST_SKIP() << why;
    S3rverServer store;
    ASSERT_TRUE(store.start()) << store.error();
    startWithWaitHook();
    for (const bool pathStyle : {false, true}) {
        SCOPED_TRACE(pathStyle ? "path style" : "virtual-hosted");
        if (pathStyle) {
            frame_->GetAction(ID_CONNECT_CLOSE)->trigger();
            goIdle();
        }
        const std::string key = pathStyle ? "path/cam.jpg" : "hosted/cam.jpg";
        connectOverHttp(TransferProtocol::S3, S3rverServer::kEndpoint, store.port(), store.user(),
                        store.password(), key, [pathStyle](CConnectionDlg* dlg) {
                            dlg->bucketEdit()->setText(S3rverServer::kBucket);
                            dlg->regionEdit()->clear();
                            if (dlg->pathStyleBox()->isChecked() != pathStyle)
                                QTest::mouseClick(dlg->pathStyleBox(), Qt::LeftButton, {},
                                                  dlg->pathStyleBox()->rect().center());
                        });
        // The secret only signs.
        EXPECT_TRUE(theApp.m_session.destination().protectsLogin());
        transferOneDecodingPicture([&] { return store.object(key); });
    }
}

// The receiver takes no login: the shared secret signs each picture, which the script stores
// under the name after its path.
TEST_F(HttpTransferWindow, ATransferThroughTheReceiverScriptPutsUpAPictureThatDecodes)
{
    if (const std::string why = PhpReceiver::cannotRunHere(); !why.empty())
        GTEST_SKIP() << why;
    PhpReceiver receiver;
    ASSERT_TRUE(receiver.installScript("qamo-receiver.php", receiver.configuration()));
    ASSERT_TRUE(receiver.start()) << receiver.error();
    startWithWaitHook();
    connectOverHttp(TransferProtocol::Receiver, "127.0.0.1", receiver.port(), "",
                    PhpReceiver::kSecret, "/qamo-receiver.php/cam.jpg",
                    [](CConnectionDlg* dlg) { EXPECT_FALSE(dlg->loginEdit()->isVisible()); });
    ASSERT_NE(dynamic_cast<HttpDestination*>(&theApp.m_session.destination()), nullptr);
    const std::string published = receiver.target() + "/cam.jpg";
    transferOneDecodingPicture([&] { return ReadFile(published); });
}

// While the HTTP session waits for a server that accepted the connection and says nothing, the
// hook the window gives runs every few tens of milliseconds, and the window's timers with it,
// until the session's bound ends the wait.
TEST(HttpWaitHook, RunsWhileARequestWaits)
{
    const HookedOpening seen = OpenSilentServerWithHook(TransferProtocol::WebDav);
    ASSERT_NE(seen.outcome.http(), nullptr);
    EXPECT_EQ(seen.outcome.http()->problem, HttpProblem::NoReply);
    EXPECT_GE(seen.calls, 5);
    EXPECT_EQ(seen.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_GE(seen.ticks, 3) << "the window's timers ran during the wait";
}

} // namespace
