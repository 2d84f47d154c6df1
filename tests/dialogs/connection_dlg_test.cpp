// Connection Setup: what it shows on opening, the checks of its values, and OK logging in against
// a real server.
#include "ui/qamo_app.h"
#include "dialogs/connection_dlg.h"
#include "ftp/tls_stream.h"
#include "platform/ini_profile.h"
#include "tests/support/ftp_servers.h"
#include "tests/support/recorders.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <gtest/gtest.h>

namespace
{

class ConnectionDlg : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        theApp.FtpControl().Close();
        theApp.m_nTransferPort = 21;
        theApp.m_bPassive = FALSE;
        theApp.m_bTls = FALSE;
        theApp.FtpControl().SetOptions(FtpOptions{});
        for (std::string& name : theApp.m_strFileMRU)
            name.clear();
        CConnectionDlg::ForgetLastAttempt();
    }
    void TearDown() override { theApp.FtpControl().Close(); }

    MessageBoxRecorder boxes;
    TextsRecorder texts;
};

TEST_F(ConnectionDlg, OpensWithTheStoredPortAndTheRecentNames)
{
    {
        CConnectionDlg dlg(theApp, theApp.m_presenter);
        EXPECT_TRUE(dlg.standardPortBox()->isChecked());
        EXPECT_FALSE(dlg.portEdit()->isEnabled());
        EXPECT_EQ(dlg.portEdit()->text(), "21");
        EXPECT_EQ(dlg.passwordEdit()->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(dlg.serverEdit()->text().isEmpty());
        EXPECT_EQ(dlg.fileNameCombo()->count(), 0);
        EXPECT_TRUE(dlg.fileNameCombo()->currentText().isEmpty());
    }
    theApp.m_nTransferPort = 2121;
    theApp.m_strFileMRU[0] = "cam.jpg";
    theApp.m_strFileMRU[2] = "old.jpg"; // an empty entry in between is skipped
    theApp.m_session.setConnected(TRUE);
    CConnectionDlg dlg(theApp, theApp.m_presenter);
    EXPECT_FALSE(theApp.m_session.connected());
    EXPECT_FALSE(dlg.standardPortBox()->isChecked());
    EXPECT_TRUE(dlg.portEdit()->isEnabled());
    EXPECT_EQ(dlg.portEdit()->text(), "2121");
    ASSERT_EQ(dlg.fileNameCombo()->count(), 2);
    EXPECT_EQ(dlg.fileNameCombo()->itemText(1), "old.jpg");
    EXPECT_EQ(dlg.fileNameCombo()->currentText(), "cam.jpg");
    EXPECT_EQ(dlg.serverEdit()->maxLength(), 100);
    EXPECT_EQ(dlg.loginEdit()->maxLength(), 40);
    EXPECT_EQ(dlg.passwordEdit()->maxLength(), 40);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ConnectionDlg, StandardPortBoxPutsTwentyOneAndDisablesTheField)
{
    theApp.m_nTransferPort = 2121;
    CConnectionDlg dlg(theApp, theApp.m_presenter);
    QTest::mouseClick(dlg.standardPortBox(), Qt::LeftButton, {},
                      dlg.standardPortBox()->rect().center());
    EXPECT_TRUE(dlg.standardPortBox()->isChecked());
    EXPECT_EQ(dlg.portEdit()->text(), "21");
    EXPECT_EQ(dlg.m_nPort, 21u);
    EXPECT_FALSE(dlg.portEdit()->isEnabled());
    QTest::mouseClick(dlg.standardPortBox(), Qt::LeftButton, {},
                      dlg.standardPortBox()->rect().center());
    EXPECT_FALSE(dlg.standardPortBox()->isChecked());
    EXPECT_TRUE(dlg.portEdit()->isEnabled());
    EXPECT_EQ(dlg.portEdit()->text(), "21");
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ConnectionDlg, RefusedValuesKeepTheDialogOpenWithoutConnecting)
{
    const char* const kNoServer = "Please enter the server's name or address.";
    const struct {
        const char* server;
        const char* port;
        std::string fileName;
        std::string message;
    } cases[] = {
        {"127.0.0.1", "65536", "cam.jpg", "Please enter an integer between 0 and 65535."},
        {"127.0.0.1", "21a", "cam.jpg", "Please enter a positive integer."},
        {"127.0.0.1", "-1", "cam.jpg", "Please enter a positive integer."},
        {"127.0.0.1", "", "cam.jpg", "Please enter a positive integer."},
        {"127.0.0.1", "21", std::string(201, 'n'), "Please enter no more than 200 characters."},
        {"", "21", "cam.jpg", kNoServer},
        {"   ", "21", "cam.jpg", kNoServer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " " + c.port);
        theApp.m_nTransferPort = 2121;
        boxes.boxes.clear();
        CConnectionDlg dlg(theApp, theApp.m_presenter);
        dlg.show();
        dlg.serverEdit()->setText(c.server);
        dlg.portEdit()->setText(c.port);
        dlg.fileNameCombo()->setEditText(QString::fromStdString(c.fileName));
        QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, c.message);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Rejected); // not ended
        EXPECT_FALSE(theApp.FtpControl().IsOpen());
        EXPECT_EQ(theApp.m_nTransferPort, 2121); // nothing taken before the values pass
        EXPECT_TRUE(texts.statuses.empty());
        QWidget* field = c.message == kNoServer    ? static_cast<QWidget*>(dlg.serverEdit())
                         : c.fileName.size() > 200 ? static_cast<QWidget*>(dlg.fileNameCombo())
                                                   : dlg.portEdit();
        EXPECT_TRUE(dlg.focusWidget() == field || field->isAncestorOf(dlg.focusWidget()));
    }
    // 200 characters are still a name; every port up to 65535 is a port.
    CConnectionDlg dlg(theApp, theApp.m_presenter);
    dlg.fileNameCombo()->setEditText(QString(200, 'n'));
    boxes.boxes.clear();
    EXPECT_TRUE(dlg.UpdateData(TRUE));
    for (const char* port : {"0", "10000", "65535"}) {
        dlg.portEdit()->setText(port);
        EXPECT_TRUE(dlg.UpdateData(TRUE)) << port;
    }
    EXPECT_EQ(dlg.m_nPort, 65535u);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ConnectionDlg, ThePortFieldShowsFiveDigits)
{
    theApp.m_nTransferPort = 65535;
    CConnectionDlg dlg(theApp, theApp.m_presenter);
    dlg.show();
    QLineEdit* port = dlg.portEdit();
    ASSERT_EQ(port->text(), "65535");
    // The room for text as the line edit lays it out: inside its frame, less its own margin of 2
    // pixels each side and the cursor.
    QStyleOptionFrame option;
    option.initFrom(port);
    option.lineWidth = port->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, port);
    const QRect inside = port->style()->subElementRect(QStyle::SE_LineEditContents, &option, port);
    EXPECT_GE(inside.width() - 2 * 2 - 1, port->fontMetrics().horizontalAdvance("65535"))
        << "the number does not fit into its field of " << port->width() << " pixels";
}

TEST(RecentFileNames, NewNameGoesInFrontAndTheLastDropsOff)
{
    std::string recent[15];
    for (int i = 0; i < 15; ++i)
        recent[i] = "n" + std::to_string(i);
    AddRecentFileName(recent, "new.jpg");
    EXPECT_EQ(recent[0], "new.jpg");
    EXPECT_EQ(recent[1], "n0");
    EXPECT_EQ(recent[14], "n13");

    // The front name again changes nothing; one further down gets a copy in front.
    AddRecentFileName(recent, "new.jpg");
    EXPECT_EQ(recent[1], "n0");
    AddRecentFileName(recent, "n5");
    EXPECT_EQ(recent[0], "n5");
    EXPECT_EQ(recent[1], "new.jpg");
    EXPECT_EQ(recent[7], "n5");

    // Letter case counts; an empty entry keeps what was under it.
    std::string sparse[15] = {"a.jpg", "", "c.jpg"};
    AddRecentFileName(sparse, "A.JPG");
    EXPECT_EQ(sparse[0], "A.JPG");
    EXPECT_EQ(sparse[1], "a.jpg");
    EXPECT_EQ(sparse[2], "c.jpg");
    EXPECT_EQ(sparse[3], "c.jpg");
}

TEST_F(ConnectionDlg, OkLogsInAndRecordsTheName)
{
    PyftpdlibServer server; // on a port above 9999, as free ports are
    if (!server.start())
        GTEST_SKIP() << server.error();
    theApp.m_strFileMRU[0] = "old.jpg";
    CConnectionDlg dlg(theApp, theApp.m_presenter);
    dlg.show();
    QTest::mouseClick(dlg.standardPortBox(), Qt::LeftButton, {},
                      dlg.standardPortBox()->rect().center()); // clear it
    dlg.serverEdit()->setText("127.0.0.1");
    dlg.loginEdit()->setText(QString::fromStdString(server.user()));
    dlg.passwordEdit()->setText(QString::fromStdString(server.password()));
    dlg.portEdit()->setText(QString::number(server.port()));
    dlg.fileNameCombo()->setEditText("cam.jpg");
    QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
    ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(theApp.m_session.connected());
    EXPECT_TRUE(theApp.FtpControl().IsOpen());
    EXPECT_EQ(theApp.m_nTransferPort, server.port());
    EXPECT_EQ(theApp.m_strFileMRU[0], "cam.jpg");
    EXPECT_EQ(theApp.m_strFileMRU[1], "old.jpg");
    ASSERT_FALSE(texts.statuses.empty());
    EXPECT_EQ(texts.statuses.front(), "Connecting to Server");
    EXPECT_EQ(texts.statuses.back(), "Ready");
    const auto commands = server.commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], "USER " + server.user());
    EXPECT_EQ(commands[1], "PASS ****");
}

TEST_F(ConnectionDlg, RefusedLoginEndsWithFailureAndKeepsTheNames)
{
    PyftpdlibServer server("roof-camera-login", "cam pass 1");
    if (!server.start())
        GTEST_SKIP() << server.error();
    theApp.m_nTransferPort = server.port();
    theApp.m_strFileMRU[0] = "old.jpg";
    CConnectionDlg dlg(theApp, theApp.m_presenter);
    dlg.show();
    dlg.serverEdit()->setText("127.0.0.1");
    dlg.loginEdit()->setText(QString::fromStdString(server.user()));
    dlg.passwordEdit()->setText("wrong");
    dlg.fileNameCombo()->setEditText("cam.jpg");
    QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), CConnectionDlg::kConnectFailed);
    EXPECT_FALSE(theApp.m_session.connected());
    EXPECT_EQ(theApp.m_strFileMRU[0], "old.jpg");
    EXPECT_TRUE(theApp.m_strFileMRU[1].empty());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Login Error");

    // Opened again, it holds what was typed, but for the password; the profile learns nothing.
    theApp.m_strFileMRU[1] = "cam.jpg.old"; // begins with the name, and is not it
    TempDir dir;
    theApp.SetProfilePath(dir.file("qamo.INI"));
    {
        CConnectionDlg again(theApp, theApp.m_presenter);
        EXPECT_EQ(again.serverEdit()->text(), "127.0.0.1");
        EXPECT_EQ(again.loginEdit()->text().toStdString(), server.user());
        EXPECT_TRUE(again.passwordEdit()->text().isEmpty());
        EXPECT_EQ(again.fileNameCombo()->currentText(), "cam.jpg");
        EXPECT_EQ(again.portEdit()->text().toStdString(), std::to_string(server.port()));
    }
    theApp.SaveSettings();
    const std::string profile = ReadFile(dir.file("qamo.INI"));
    EXPECT_EQ(profile.find("127.0.0.1"), std::string::npos) << profile;
    EXPECT_EQ(profile.find(server.user()), std::string::npos) << profile;
    theApp.SetProfilePath("");
}

TEST_F(ConnectionDlg, PassiveAndTlsShowTheSettingsAndOkKeepsThemOnTheSession)
{
    PyftpdlibServer server;
    if (!server.start())
        GTEST_SKIP() << server.error();
    theApp.m_nTransferPort = server.port();
    theApp.m_bTls = TRUE;
    CConnectionDlg dlg(theApp, theApp.m_presenter);
    dlg.show();
    EXPECT_FALSE(dlg.passiveBox()->isChecked());
    EXPECT_TRUE(dlg.tlsBox()->isChecked());
    for (QCheckBox* box : {dlg.passiveBox(), dlg.tlsBox()})
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    dlg.serverEdit()->setText("127.0.0.1");
    dlg.loginEdit()->setText(QString::fromStdString(server.user()));
    dlg.passwordEdit()->setText(QString::fromStdString(server.password()));
    dlg.fileNameCombo()->setEditText("cam.jpg");
    QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
    ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(theApp.m_bPassive);
    EXPECT_FALSE(theApp.m_bTls);
    // A later login on the same session speaks the same way.
    EXPECT_TRUE(theApp.FtpControl().Options().passive);
    EXPECT_FALSE(theApp.FtpControl().Options().tls);
}

// With TLS, a certificate the system does not trust is shown with its fingerprint and the user
// is asked; yes keeps it for that server and logs in, no leaves nothing behind. When another
// certificate was trusted for the server, the question says that this one differs from it first.
TEST_F(ConnectionDlg, TheTrustQuestionShowsTheFingerprintAndYesLogsIn)
{
    if (const std::string why = VsftpdServer::cannotRunHere(); !why.empty())
        GTEST_SKIP() << why;
    TempDir dir;
    const TestCertificates certificates = MakeTestCertificates(dir.path());
    ASSERT_TRUE(certificates.error.empty()) << certificates.error;
    VsftpdServer server;
    server.setPort(FreeLowLoopbackPort());
    server.addConfig("ssl_enable=YES\nrsa_cert_file=" + certificates.selfSigned +
                     "\nrsa_private_key_file=" + certificates.selfSignedKey +
                     "\nforce_local_logins_ssl=YES\nforce_local_data_ssl=YES\n"
                     "require_ssl_reuse=YES\nssl_ciphers=HIGH\n");
    ASSERT_TRUE(server.start()) << server.error();
    const std::string profile = dir.file("qamo.INI");
    theApp.SetProfilePath(profile);

    const std::string another = NormalizeFingerprint(std::string(64, 'a'));
    const struct {
        const char* name;
        int answer;
        std::string trustedBefore;
    } cases[] = {
        {"another trusted, no", IDNO, another},
        {"none trusted, no", IDNO, ""},
        {"none trusted, yes", IDYES, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int answer = c.answer;
        if (!c.trustedBefore.empty())
            theApp.TrustServerCertificate("127.0.0.1", c.trustedBefore);
        MessageBoxRecorder answers(answer);
        theApp.m_nTransferPort = server.port();
        theApp.m_bTls = TRUE;
        CConnectionDlg dlg(theApp, theApp.m_presenter);
        dlg.show();
        dlg.serverEdit()->setText("127.0.0.1");
        dlg.loginEdit()->setText(QString::fromStdString(server.user()));
        dlg.passwordEdit()->setText(QString::fromStdString(server.password()));
        dlg.fileNameCombo()->setEditText("cam.jpg");
        QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
        ASSERT_EQ(answers.boxes.size(), 2u);
        EXPECT_NE(answers.boxes[0].text.find(certificates.selfSignedFingerprint), std::string::npos)
            << answers.boxes[0].text;
        const MessageBoxRequest& question = answers.boxes[1];
        EXPECT_EQ(question.flags, unsigned(MB_YESNO | MB_ICONQUESTION));
        EXPECT_NE(question.text.find(certificates.selfSignedFingerprint), std::string::npos)
            << question.text;
        EXPECT_NE(question.text.find("127.0.0.1"), std::string::npos) << question.text;
        const bool differs = !c.trustedBefore.empty();
        EXPECT_EQ(question.text.find("differs from the one trusted for it, which may mean that "
                                     "the connection is intercepted") != std::string::npos,
                  differs)
            << question.text;
        EXPECT_EQ(answers.boxes[0].text.find("differs from the one trusted") != std::string::npos,
                  differs)
            << answers.boxes[0].text;
        const std::string kept = IniProfile(profile).getString("TLS", "127.0.0.1", "");
        if (answer == IDYES) {
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
            EXPECT_TRUE(theApp.FtpControl().IsOpen());
            EXPECT_EQ(kept, certificates.selfSignedFingerprint);
        } else {
            EXPECT_EQ(dlg.result(), CConnectionDlg::kConnectFailed);
            EXPECT_EQ(kept, c.trustedBefore);
        }
        theApp.TrustServerCertificate("127.0.0.1", ""); // trusted by none for the next case
        theApp.FtpControl().Close();
    }
    theApp.SetProfilePath("");
}

} // namespace
