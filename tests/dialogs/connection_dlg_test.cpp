// Connection Setup: what it shows on opening, the checks of its values, and OK logging in against
// a real server.
#include "dialogs/connection_dlg.h"
#include "ftp/tls_stream.h"
#include "platform/ini_profile.h"
#include "tests/support/ftp_servers.h"
#include "tests/support/nginx_dav_server.h"
#include "tests/support/recorders.h"
#include "tests/support/sshd_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"
#include "ui/qamo_app.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <gtest/gtest.h>
#include <tuple>

namespace
{

// Drives the Connection Setup dialog as a user would, by filling fields and clicking, then reads
// the outcome from the dialog's result, the recorded boxes and status texts, the application's
// state and the profile. theApp outlives the single test, so the fixtures reset its settings
// before each one and close its connection afterwards. Two further fixtures build on this one for
// certificates and host keys: they add a profile in a temporary folder and a connect() that fills
// in the dialog and presses OK. Logins go to real local servers, and a test skips itself where its
// server cannot run.
class ConnectionDlg : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A connection left open by an earlier test would make the IsOpen checks meaningless, so
        // it is closed before anything else. The settings after it are what the dialog starts
        // from: a port or protocol left behind would change which fields it shows.
        theApp.FtpControl().Close();
        theApp.m_nTransferPort = 21;
        theApp.m_bPassive = FALSE;
        theApp.m_bTls = FALSE;
        theApp.m_bSftp = FALSE;
        theApp.m_nHttp = 0;
        theApp.m_bHttps = TRUE;
        theApp.FtpControl().SetOptions(FtpOptions{});
        for (std::string& name : theApp.m_strFileMRU)
            name.clear();
        // The dialog remembers the values of a failed attempt and shows them when it is next
        // opened. Without this, the server and login name of one test would stand in the fields of
        // the next.
        CConnectionDlg::ForgetLastAttempt();
    }
    void TearDown() override
    {
        theApp.m_session.close();
        theApp.FtpControl().Close();
    }

    // These record message boxes and status texts in place of showing them, so no test waits for a
    // person. A test that has a question to answer makes a MessageBoxRecorder of its own, given
    // the answer, and that one then receives the boxes.
    MessageBoxRecorder boxes;
    TextsRecorder texts;
};

// Looks at the opening state twice: with the defaults, and with another port, two recent names and
// a session marked as connected. The first dialog has a block of its own so that it is gone before
// the settings change.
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
    // Making the dialog is enough to clear the connected flag that was set just before; nothing
    // has been clicked yet.
    EXPECT_FALSE(theApp.m_session.connected());
    EXPECT_FALSE(dlg.standardPortBox()->isChecked());
    EXPECT_TRUE(dlg.portEdit()->isEnabled());
    EXPECT_EQ(dlg.portEdit()->text(), "2121");
    // Slots 0 and 2 are filled and slot 1 is empty, so the list has two rows, and old.jpg from
    // slot 2 stands in row 1.
    ASSERT_EQ(dlg.fileNameCombo()->count(), 2);
    EXPECT_EQ(dlg.fileNameCombo()->itemText(1), "old.jpg");
    EXPECT_EQ(dlg.fileNameCombo()->currentText(), "cam.jpg");
    EXPECT_EQ(dlg.serverEdit()->maxLength(), 100);
    EXPECT_EQ(dlg.loginEdit()->maxLength(), 40);
    EXPECT_EQ(dlg.passwordEdit()->maxLength(), 40);
    EXPECT_TRUE(boxes.boxes.empty());
}

// With 2121 stored the box opens clear, so the first click ticks it: the field shows 21, m_nPort
// follows without waiting for OK, and the field is locked. The second click only unlocks the
// field; 2121 does not come back.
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

// Each case has a fresh dialog and one bad value, and must end with exactly one message, the field
// to mend in focus and nothing opened. Port errors are of two kinds: 65536 is a number out of
// range, while "21a", "-1" and an empty field are not positive integers at all. A server name of
// blanks counts as none.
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
        // None of the typed ports is 2121, so finding 2121 still stored after OK shows that a
        // refused value, or a good port beside a refused value, was not written back.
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
        // A QDialog that has not finished also reports Rejected, as a cancelled one does. It takes
        // the visibility check above to tell that this one is still waiting for a better value.
        EXPECT_EQ(dlg.result(), QDialog::Rejected); // not ended
        EXPECT_FALSE(theApp.FtpControl().IsOpen());
        EXPECT_EQ(theApp.m_nTransferPort, 2121); // nothing taken before the values pass
        EXPECT_TRUE(texts.statuses.empty());
        // The expected field follows from the case: the missing-server message points to the
        // server field, a name longer than 200 characters to the file name box, and what is left
        // to the port.
        QWidget* field = c.message == kNoServer    ? static_cast<QWidget*>(dlg.serverEdit())
                         : c.fileName.size() > 200 ? static_cast<QWidget*>(dlg.fileNameCombo())
                                                   : dlg.portEdit();
        // An editable combo box hands its focus to the line edit inside it, so a child of the
        // expected field counts as the field itself.
        EXPECT_TRUE(dlg.focusWidget() == field || field->isAncestorOf(dlg.focusWidget()));
    }
    // 200 characters are still a name; every port up to 65535 is a port.
    CConnectionDlg dlg(theApp, theApp.m_presenter);
    dlg.fileNameCombo()->setEditText(QString(200, 'n'));
    boxes.boxes.clear();
    // UpdateData(TRUE) reads the fields into the dialog's members and checks them without the
    // login that OK would go on to. That lets the limits be tried with no server; after the loop
    // m_nPort holds the last port typed, 65535.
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
    // Showing the dialog lays it out. Before that the port field would not have its final width,
    // and the measurement below would say nothing.
    dlg.show();
    QLineEdit* port = dlg.portEdit();
    ASSERT_EQ(port->text(), "65535");
    // The room for text as the line edit lays it out: inside its frame, less its own margin of 2
    // pixels each side and the cursor.
    QStyleOptionFrame option;
    option.initFrom(port);
    // initFrom fills in only what all widgets share, such as the rectangle and the state. The
    // frame width has to be set by hand, or the style would work out the inside as if there were
    // no frame.
    option.lineWidth = port->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, port);
    const QRect inside = port->style()->subElementRect(QStyle::SE_LineEditContents, &option, port);
    // The margins take 2 pixels on each side and the cursor 1, so contents 45 pixels wide would
    // leave 40 for the digits. Measuring with the field's own font keeps the check valid whatever
    // font the system uses.
    EXPECT_GE(inside.width() - 2 * 2 - 1, port->fontMetrics().horizontalAdvance("65535"))
        << "the number does not fit into its field of " << port->width() << " pixels";
}

// The list has a fixed 15 slots with the newest name in front. Adding one moves the rest down by a
// slot: n0 goes to slot 1, n13 to slot 14, and n14, which was last, is lost.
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
    // n5 stood in slot 6 after the first addition. The shift takes it to slot 7 while its copy
    // goes to slot 0, so the list now holds the name twice: only the front slot is compared with
    // the new name.
    AddRecentFileName(recent, "n5");
    EXPECT_EQ(recent[0], "n5");
    EXPECT_EQ(recent[1], "new.jpg");
    EXPECT_EQ(recent[7], "n5");

    // Letter case counts; an empty entry keeps what was under it.
    std::string sparse[15] = {"a.jpg", "", "c.jpg"};
    // The shift copies a.jpg to slot 1 and c.jpg to slot 3, but the empty slot 1 is not copied
    // over slot 2. So c.jpg stays where it was and also appears one further down.
    AddRecentFileName(sparse, "A.JPG");
    EXPECT_EQ(sparse[0], "A.JPG");
    EXPECT_EQ(sparse[1], "a.jpg");
    EXPECT_EQ(sparse[2], "c.jpg");
    EXPECT_EQ(sparse[3], "c.jpg");
}

// The full path of a login that works: fields typed, OK clicked, then the dialog, the session, the
// stored port, the recent names, the status texts and the server's own record are compared with
// each other.
TEST_F(ConnectionDlg, OkLogsInAndRecordsTheName)
{
    PyftpdlibServer server; // on a port above 9999, as free ports are
    if (!server.start())
        GTEST_SKIP() << server.error();
    theApp.m_strFileMRU[0] = "old.jpg";
    CConnectionDlg dlg(theApp, theApp.m_presenter);
    dlg.show();
    // The settings hold port 21, so the dialog opens with this box ticked and the port field
    // locked. A user has to clear it before another port can be typed.
    QTest::mouseClick(dlg.standardPortBox(), Qt::LeftButton, {},
                      dlg.standardPortBox()->rect().center()); // clear it
    dlg.serverEdit()->setText("127.0.0.1");
    dlg.loginEdit()->setText(QString::fromStdString(server.user()));
    dlg.passwordEdit()->setText(QString::fromStdString(server.password()));
    dlg.portEdit()->setText(QString::number(server.port()));
    dlg.fileNameCombo()->setEditText("cam.jpg");
    // The click returns only when the login is over, because the dialog connects while handling
    // it. The results can therefore be read at once, with no waiting.
    QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
    ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(theApp.m_session.connected());
    EXPECT_TRUE(theApp.FtpControl().IsOpen());
    EXPECT_EQ(theApp.m_nTransferPort, server.port());
    // The typed name goes to the front only because the login worked, and it pushes old.jpg to
    // slot 1. The next test shows that a refused login leaves the list as it was.
    EXPECT_EQ(theApp.m_strFileMRU[0], "cam.jpg");
    EXPECT_EQ(theApp.m_strFileMRU[1], "old.jpg");
    ASSERT_FALSE(texts.statuses.empty());
    // Only the first and the last text are fixed, so the steps reported in between may change
    // without breaking this test. Ending on "Ready" shows that the status line is not left at
    // connecting.
    EXPECT_EQ(texts.statuses.front(), "Connecting to Server");
    EXPECT_EQ(texts.statuses.back(), "Ready");
    const auto commands = server.commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], "USER " + server.user());
    // The server's record masks the password, so this proves the order, USER and then PASS, and
    // not the value sent. That the value was right follows from the accepted login.
    EXPECT_EQ(commands[1], "PASS ****");
}

TEST_F(ConnectionDlg, RefusedLoginEndsWithFailureAndKeepsTheNames)
{
    // The profile is searched for this login name further down, so it has to be one that would not
    // turn up there by chance.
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
    // A failed login has a result of its own, apart from Accepted and Rejected, so a caller can
    // tell it from a cancelled dialog. Unlike a bad value, it ends the dialog.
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
        // The list now holds old.jpg and cam.jpg.old but not cam.jpg, since the failed login did
        // not record it. The name must come back as plain text, not as the entry that begins the
        // same way.
        EXPECT_EQ(again.fileNameCombo()->currentText(), "cam.jpg");
        EXPECT_EQ(again.portEdit()->text().toStdString(), std::to_string(server.port()));
    }
    // Saved on purpose before the search: without it the file might lack the server and the login
    // name merely because nothing had been written yet.
    theApp.SaveSettings();
    const std::string profile = ReadFile(dir.file("qamo.INI"));
    EXPECT_EQ(profile.find("127.0.0.1"), std::string::npos) << profile;
    EXPECT_EQ(profile.find(server.user()), std::string::npos) << profile;
    theApp.SetProfilePath("");
}

TEST_F(ConnectionDlg, PassiveAndProtocolShowTheSettingsAndOkKeepsThemOnTheSession)
{
    PyftpdlibServer server;
    if (!server.start())
        GTEST_SKIP() << server.error();
    theApp.m_nTransferPort = server.port();
    // TLS starts on and passive off, and the test turns both round. So each is seen to pass from
    // the settings into the dialog, and from there back through OK.
    theApp.m_bTls = TRUE;
    CConnectionDlg dlg(theApp, theApp.m_presenter);
    dlg.show();
    EXPECT_FALSE(dlg.passiveBox()->isChecked());
    EXPECT_EQ(dlg.protocolCombo()->currentText(), "FTPS");
    QTest::mouseClick(dlg.passiveBox(), Qt::LeftButton, {}, dlg.passiveBox()->rect().center());
    // The row in the combo box is the number of the protocol in TransferProtocol, so the rows and
    // the enum have to keep the same order.
    dlg.protocolCombo()->setCurrentIndex(int(TransferProtocol::Ftp));
    dlg.serverEdit()->setText("127.0.0.1");
    dlg.loginEdit()->setText(QString::fromStdString(server.user()));
    dlg.passwordEdit()->setText(QString::fromStdString(server.password()));
    dlg.fileNameCombo()->setEditText("cam.jpg");
    QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
    ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(theApp.m_bPassive);
    EXPECT_FALSE(theApp.m_bTls);
    EXPECT_FALSE(theApp.m_bSftp);
    // A later login on the same session speaks the same way.
    EXPECT_TRUE(theApp.FtpControl().Options().passive);
    EXPECT_FALSE(theApp.FtpControl().Options().tls);
}

// Servers with a certificate that signs itself, and a profile of the test's own.
class CertificateConnectionDlg : public ConnectionDlg
{
  protected:
    void SetUp() override
    {
        // The base goes first because it resets the settings and closes old connections. Only then
        // is the profile moved to the temporary folder, so what the tests choose to trust is not
        // written to the user's own profile.
        ConnectionDlg::SetUp();
        certificates = MakeTestCertificates(dir.path());
        ASSERT_TRUE(certificates.error.empty()) << certificates.error;
        profile = dir.file("qamo.INI");
        theApp.SetProfilePath(profile);
    }
    void TearDown() override
    {
        theApp.m_session.close();
        // The trusted fingerprint is held by theApp, which outlives the fixture, so it has to be
        // withdrawn by hand. This comes before the profile path is reset, since trusting and
        // withdrawing also write to the profile that is current.
        theApp.TrustServerCertificate("127.0.0.1", "");
        theApp.SetProfilePath("");
        SetProtocol(theApp, TransferProtocol::Ftp);
        ConnectionDlg::TearDown();
    }

    // The dialog filled in for `server` with the protocol the settings hold, then OK.
    int connect(const FtpServer& server)
    {
        // The port and the protocol are not typed here: the dialog takes both from the settings
        // when it is made. A caller must therefore set the protocol before calling.
        theApp.m_nTransferPort = server.port();
        CConnectionDlg dlg(theApp, theApp.m_presenter);
        dlg.show();
        dlg.serverEdit()->setText("127.0.0.1");
        dlg.loginEdit()->setText(QString::fromStdString(server.user()));
        dlg.passwordEdit()->setText(QString::fromStdString(server.password()));
        dlg.fileNameCombo()->setEditText("cam.jpg");
        QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
        return dlg.result();
    }

    TempDir dir;
    TestCertificates certificates;
    std::string profile;
};

// With TLS, a certificate the system does not trust is shown with its fingerprint and the user
// is asked; yes keeps it for that server and logs in, no leaves nothing behind. When another
// certificate was trusted for the server, the question says that this one differs from it first.
TEST_F(CertificateConnectionDlg, TheTrustQuestionShowsTheFingerprintAndYesLogsIn)
{
    if (const std::string why = VsftpdServer::cannotRunHere(); !why.empty())
        GTEST_SKIP() << why;
    VsftpdServer server;
    server.setPort(FreeLowLoopbackPort());
    // Logins and data are both forced to TLS, and a data connection must reuse the TLS session of
    // the control connection. A client that fell back to plain FTP would be refused, so an
    // accepted login also proves that TLS was used.
    server.addConfig("ssl_enable=YES\nrsa_cert_file=" + certificates.selfSigned +
                     "\nrsa_private_key_file=" + certificates.selfSignedKey +
                     "\nforce_local_logins_ssl=YES\nforce_local_data_ssl=YES\n"
                     "require_ssl_reuse=YES\nssl_ciphers=HIGH\n");
    ASSERT_TRUE(server.start()) << server.error();

    // A SHA-256 fingerprint has 64 hex digits, so this is a well-formed one that belongs to
    // another certificate. Normalizing it gives the spelling the application stores, and the
    // comparison with the profile below needs exactly that.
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
        theApp.m_bTls = TRUE;
        const int result = connect(server);
        // Two boxes come in a fixed order: the report of the certificate, then the yes/no
        // question. Both are recorded with the same answer, but only the second one asks for a
        // decision.
        ASSERT_EQ(answers.boxes.size(), 2u);
        EXPECT_NE(answers.boxes[0].text.find(certificates.selfSignedFingerprint), std::string::npos)
            << answers.boxes[0].text;
        const MessageBoxRequest& question = answers.boxes[1];
        EXPECT_EQ(question.flags, unsigned(MB_YESNO | MB_ICONQUESTION));
        EXPECT_NE(question.text.find(certificates.selfSignedFingerprint), std::string::npos)
            << question.text;
        EXPECT_NE(question.text.find("127.0.0.1"), std::string::npos) << question.text;
        const bool differs = !c.trustedBefore.empty();
        // Compared with differs in both directions: the warning has to be there when another
        // certificate was trusted, and has to be absent when none was, or a first contact would
        // look like an interception.
        EXPECT_EQ(question.text.find("differs from the one trusted for it, which may mean that "
                                     "the connection is intercepted") != std::string::npos,
                  differs)
            << question.text;
        EXPECT_EQ(answers.boxes[0].text.find("differs from the one trusted") != std::string::npos,
                  differs)
            << answers.boxes[0].text;
        // Read from the file through a new IniProfile and not from theApp, so it shows what was
        // really written.
        const std::string kept = IniProfile(profile).getString("TLS", "127.0.0.1", "");
        if (answer == IDYES) {
            EXPECT_EQ(result, QDialog::Accepted);
            EXPECT_TRUE(theApp.FtpControl().IsOpen());
            EXPECT_EQ(kept, certificates.selfSignedFingerprint);
        } else {
            EXPECT_EQ(result, CConnectionDlg::kConnectFailed);
            // A no leaves the entry as it was before: the earlier fingerprint stays trusted in the
            // first case, and the second still has none.
            EXPECT_EQ(kept, c.trustedBefore);
        }
        theApp.TrustServerCertificate("127.0.0.1", ""); // trusted by none for the next case
        theApp.FtpControl().Close();
    }
}

// Over HTTPS a certificate the system does not trust is asked about as over FTPS, by its
// fingerprint: no sends nothing of the login; yes keeps it under [TLS] for that server and logs
// in, and the next login asks nothing, in this run and, from the profile alone, in the next.
TEST_F(CertificateConnectionDlg, AnUntrustedCertificateOverHttpsIsAskedAboutAndYesKeepsIt)
{
    if (const std::string why = NginxDavServer::cannotRunHere(); !why.empty())
        GTEST_SKIP() << why;
    NginxDavServer server;
    server.setCertificate(certificates.selfSigned, certificates.selfSignedKey);
    ASSERT_TRUE(server.start()) << server.error();
    SetProtocol(theApp, TransferProtocol::WebDav);
    theApp.m_bHttps = TRUE;
    // No has to be tried first. Once yes has been given the certificate is kept, and a second
    // login would no longer reach the question.
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDYES ? "yes" : "no");
        MessageBoxRecorder answers(answer);
        const int result = connect(server);
        ASSERT_EQ(answers.boxes.size(), 2u);
        EXPECT_NE(answers.boxes[0].text.find(certificates.selfSignedFingerprint), std::string::npos)
            << answers.boxes[0].text;
        const MessageBoxRequest& question = answers.boxes[1];
        EXPECT_EQ(question.caption, "Certificate");
        EXPECT_EQ(question.flags, unsigned(MB_YESNO | MB_ICONQUESTION));
        EXPECT_NE(question.text.find("Trust this certificate for 127.0.0.1 from now on?\n\n"
                                     "SHA-256 fingerprint:\n" +
                                     certificates.selfSignedFingerprint),
                  std::string::npos)
            << question.text;
        IniProfile kept(profile);
        if (answer == IDNO) {
            EXPECT_EQ(result, CConnectionDlg::kConnectFailed);
            EXPECT_FALSE(theApp.m_session.connected());
            // The server saw no request at all, so the client broke off at the certificate, before
            // the user name or password could travel.
            EXPECT_TRUE(server.commands().empty()) << server.commands()[0];
            EXPECT_TRUE(kept.getString("TLS", "127.0.0.1", "").empty());
            EXPECT_TRUE(kept.getString("PROTOCOL", "127.0.0.1", "").empty());
        } else {
            EXPECT_EQ(result, QDialog::Accepted);
            EXPECT_TRUE(theApp.m_session.connected());
            // The destination itself has to report that the login is protected, which shows that
            // the accepted certificate was used for HTTPS and not bypassed with plain HTTP.
            EXPECT_TRUE(theApp.m_session.destination().protectsLogin());
            EXPECT_FALSE(server.commands().empty());
            EXPECT_EQ(kept.getString("TLS", "127.0.0.1", ""), certificates.selfSignedFingerprint);
            EXPECT_EQ(kept.getString("PROTOCOL", "127.0.0.1", ""), "WebDAV");
            EXPECT_EQ(kept.getString("HTTPS", "127.0.0.1", ""), "1");
        }
    }
    for (const bool nextRun : {false, true}) {
        SCOPED_TRACE(nextRun ? "next run" : "this run");
        theApp.m_session.close();
        if (nextRun) {
            // Stands in for a restart: the trust held in memory is withdrawn, then the fingerprint
            // is written straight into the profile without going through the trust call. The login
            // that follows can only have found it there.
            theApp.TrustServerCertificate("127.0.0.1", "");
            theApp.WriteProfileString("TLS", "127.0.0.1", certificates.selfSignedFingerprint);
        }
        // This recorder would say no, so a question that still appeared would fail the login as
        // well as the check for an empty list.
        MessageBoxRecorder none(IDNO);
        EXPECT_EQ(connect(server), QDialog::Accepted);
        EXPECT_TRUE(none.boxes.empty()) << none.boxes[0].text;
    }
}

// The protocol choice (and for WebDAV and S3 the HTTPS box) puts its own default port in place
// of the other's, never in place of a port the user typed, and shows only the fields that apply
// to it, under the labels that protocol uses.
TEST_F(ConnectionDlg, TheProtocolChoiceSetsItsDefaultPortAndShowsItsFields)
{
    using P = TransferProtocol;
    // A row gives the protocol, HTTPS and port to open with, then the change and the port expected
    // after it. FTP at 21 going to WebDAV gives 443, because 21 is FTP's own default. FTP at 22
    // going to SFTP keeps 22 as a typed port, and WebDAV over HTTPS at 80 keeps 80 when HTTPS goes
    // off, since 80 was not its default before.
    const struct {
        P from;
        bool fromHttps;
        const char* port;
        P to;
        bool toHttps;
        const char* portAfter;
    } cases[] = {
        {P::Ftp, true, "21", P::Sftp, true, "22"},
        {P::Sftp, true, "22", P::Ftps, true, "21"},
        {P::Ftp, true, "21", P::Ftps, true, "21"},
        {P::Ftp, true, "2121", P::Sftp, true, "2121"},
        {P::Sftp, true, "2222", P::Ftp, true, "2222"},
        {P::Ftp, true, "22", P::Sftp, true, "22"},
        {P::Sftp, true, "21", P::Ftp, true, "21"},
        {P::Ftp, true, "21", P::WebDav, true, "443"},
        {P::Ftp, false, "21", P::WebDav, false, "80"},
        {P::WebDav, true, "443", P::WebDav, false, "80"},
        {P::WebDav, false, "80", P::S3, true, "443"},
        {P::S3, true, "443", P::Sftp, true, "22"},
        {P::S3, false, "80", P::Ftps, false, "21"},
        {P::WebDav, true, "8443", P::WebDav, false, "8443"},
        {P::Ftp, true, "2121", P::S3, true, "2121"},
        {P::WebDav, true, "80", P::WebDav, false, "80"},
        {P::Ftp, true, "21", P::Receiver, true, "443"},
        {P::Receiver, false, "80", P::Ftp, false, "21"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " to " + kProtocolNames[int(c.to)] +
                     (c.toHttps ? " over HTTPS" : ""));
        SetProtocol(theApp, c.from);
        theApp.m_bHttps = c.fromHttps;
        theApp.m_nTransferPort = std::stoi(c.port);
        CConnectionDlg dlg(theApp, theApp.m_presenter);
        // isVisible is true only for widgets of a window that is shown, so the checks on which
        // fields appear depend on this call.
        dlg.show();
        EXPECT_EQ(dlg.protocolCombo()->currentIndex(), int(c.from));
        EXPECT_EQ(dlg.httpsBox()->isChecked(), c.fromHttps);
        dlg.protocolCombo()->setCurrentIndex(int(c.to));
        // Clicked only when the case changes it, and after the protocol, since the box is hidden
        // for protocols that do not use HTTP. From WebDAV at 80 to S3 over HTTPS, choosing S3
        // leaves 80, the plain HTTP default of both, and this click then makes it 443.
        if (c.toHttps != c.fromHttps)
            QTest::mouseClick(dlg.httpsBox(), Qt::LeftButton, {}, dlg.httpsBox()->rect().center());
        EXPECT_EQ(dlg.protocolCombo()->currentText(), kProtocolNames[int(c.to)]);
        EXPECT_EQ(dlg.portEdit()->text(), c.portAfter);
        // The box goes by the number and not by how it got there: 22 typed under FTP becomes the
        // standard port as soon as SFTP is chosen, so the box is ticked and the field locked.
        const bool standard = std::stoi(c.portAfter) == DefaultPort(c.to, c.toHttps);
        EXPECT_EQ(dlg.standardPortBox()->isChecked(), standard);
        EXPECT_EQ(dlg.portEdit()->isEnabled(), !standard);
        const bool sftp = c.to == P::Sftp, s3 = c.to == P::S3, http = OverHttp(c.to);
        const bool receiver = c.to == P::Receiver;
        EXPECT_EQ(dlg.passiveBox()->isVisible(), !sftp && !http);
        EXPECT_EQ(dlg.identityEdit()->isVisible(), sftp);
        EXPECT_EQ(dlg.browseIdentityButton()->isVisible(), sftp);
        EXPECT_EQ(dlg.httpsBox()->isVisible(), http);
        for (QWidget* field :
             {static_cast<QWidget*>(dlg.bucketEdit()), static_cast<QWidget*>(dlg.regionEdit()),
              static_cast<QWidget*>(dlg.pathStyleBox())})
            EXPECT_EQ(field->isVisible(), s3);
        // A key's passphrase may be long, and so may a store's secret key.
        EXPECT_EQ(dlg.passwordEdit()->maxLength(), sftp ? 1024 : s3 || receiver ? 128 : 40);
        // The receiver script takes no login: its secret signs.
        EXPECT_EQ(dlg.loginEdit()->isVisible(), !receiver);
        // S3 is asked about before http because it is carried over HTTP too; the other way round,
        // "Web Server:" would be expected for it.
        EXPECT_EQ(dlg.serverLabel()->text(), s3     ? "Endpoint:"
                                             : http ? "Web Server:"
                                                    : "IP Address:");
        EXPECT_EQ(dlg.loginLabel()->text(), s3 ? "Access Key ID:" : "Login Name:");
        EXPECT_EQ(dlg.passwordLabel()->text(), sftp       ? "Password or Key Passphrase:"
                                               : s3       ? "Secret Key:"
                                               : receiver ? "Shared Secret:"
                                                          : "Password:");
    }
    // With SFTP chosen, the standard port is SSH's; with WebDAV over HTTP, HTTP's.
    for (const auto& [protocol, https, port] :
         {std::tuple{P::Sftp, true, "22"}, std::tuple{P::WebDav, false, "80"}}) {
        SetProtocol(theApp, protocol);
        theApp.m_bHttps = https;
        // 2222 is the default of neither protocol, so the box opens clear and one click is enough
        // to tick it.
        theApp.m_nTransferPort = 2222;
        CConnectionDlg dlg(theApp, theApp.m_presenter);
        QTest::mouseClick(dlg.standardPortBox(), Qt::LeftButton, {},
                          dlg.standardPortBox()->rect().center());
        EXPECT_EQ(dlg.portEdit()->text(), port);
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

// The Transfer Type box has no empty row: FTP shows its type and the HTTP protocols their HTTPS
// box above the port's rows; SFTP, with neither, has the port's rows in the middle of the box.
TEST_F(ConnectionDlg, TheTransferTypeBoxLeavesNoEmptyRow)
{
    // One dialog is switched through the protocols, not a new one made for each. This also shows
    // that the rows are placed again on a change and not only when the dialog opens.
    CConnectionDlg dlg(theApp, theApp.m_presenter);
    dlg.show();
    QGroupBox* box = nullptr;
    for (QGroupBox* group : dlg.findChildren<QGroupBox*>())
        if (group->title() == "Transfer Type")
            box = group;
    ASSERT_NE(box, nullptr);
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    // The title and the parts in use are set by hand, as initFrom does not know them. The title
    // takes height from the top of the box, and without it the contents would seem to start too
    // high.
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    // The style answers in the group box's own coordinates. Adding the box's position turns that
    // into the dialog's coordinates, the ones in which the dialog's direct children give their
    // geometry.
    const QRect inside =
        box->style()
            ->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, box)
            .translated(box->pos());
    for (const TransferProtocol protocol :
         {TransferProtocol::Ftp, TransferProtocol::Sftp, TransferProtocol::WebDav}) {
        SCOPED_TRACE(kProtocolNames[int(protocol)]);
        dlg.protocolCombo()->setCurrentIndex(int(protocol));
        // What the box shows, top to bottom: the empty bands between them are no higher than
        // the lines around them.
        QRect shown;
        // The fields lie over the box as its siblings and are not its children, so what belongs to
        // it is decided by where a widget's centre falls. Hidden widgets are left out: they keep a
        // geometry, and would pass off an empty row as filled.
        for (QWidget* child : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child != box && child->isVisible() && inside.contains(child->geometry().center()))
                shown = shown.united(child->geometry());
        ASSERT_FALSE(shown.isEmpty());
        const int above = shown.top() - inside.top(), below = inside.bottom() - shown.bottom();
        // With a check box 20 pixels high, 12 pixels above and 5 below pass, as 7 is no more than
        // 10. An empty row of 25 at the bottom, making it 12 and 37, does not.
        EXPECT_LE(std::abs(above - below), dlg.standardPortBox()->height() / 2)
            << above << " pixels above, " << below << " below";
    }
}

// A profile of before SFTP or HTTP opens as it was; the protocol and what goes with it (a key
// file, HTTPS, S3's bucket) used with a server come back when that server is typed again, from a
// profile only the user can have written.
TEST_F(ConnectionDlg, TheProfileKeepsTheProtocolPerServerAndOldProfilesOpenAsBefore)
{
    TempDir dir;
    const std::string profile = dir.file("qamo.INI");
    const struct {
        const char* transfer;
        const char* protocol;
        const char* port;
        bool https;
    } opened[] = {
        {"tls=1\ntransferPort=990\n", "FTPS", "990", true},
        {"sftp=1\nhttp=2\nhttps=0\ntransferPort=9000\n", "S3", "9000", false},
        // Neither taken: FTPS as tls says, and HTTPS the safer.
        {"tls=1\nhttp=7\nhttps=5\n", "FTPS", "21", true},
    };
    // Each profile holds only the keys given, so the third, without a port, opens at 21. In the
    // second both sftp and http are set and S3 is shown, so http is looked at before sftp. The 7
    // and the 5 in the third are not known values and are passed over.
    for (const auto& o : opened) {
        SCOPED_TRACE(o.transfer);
        WriteFile(profile, std::string("[TRANSFER]\n") + o.transfer);
        theApp.SetProfilePath("");
        theApp.SetProfilePath(profile);
        theApp.LoadSettings();
        CConnectionDlg dlg(theApp, theApp.m_presenter);
        EXPECT_EQ(dlg.protocolCombo()->currentText(), o.protocol);
        EXPECT_EQ(dlg.portEdit()->text(), o.port);
        EXPECT_EQ(dlg.httpsBox()->isChecked(), o.https);
    }
    // Letter case in a server's name does not matter: what is kept as Cam.Example is read back as
    // cam.example, and the dialog below finds s3.example for S3.example.
    KeepServerChoice(theApp, "Cam.Example",
                     {true, TransferProtocol::Sftp, "/home/u/.ssh/cam", true, {}});
    // A key file is handed over with a protocol that has no use for one. It must not be written,
    // which the IDENTITY check for ftp.example confirms.
    KeepServerChoice(theApp, "ftp.example", {true, TransferProtocol::Ftp, "/not/kept", true, {}});
    KeepServerChoice(theApp, "dav.example", {true, TransferProtocol::WebDav, "", false, {}});
    KeepServerChoice(theApp, "s3.example",
                     {true, TransferProtocol::S3, "", true, {"cams", "eu-central-1", true}});
    SetProtocol(theApp, TransferProtocol::Sftp);
    theApp.m_nTransferPort = 22;
    theApp.SaveSettings();
    IniProfile written(profile);
    EXPECT_EQ(written.getString("PROTOCOL", "cam.example", ""), "SFTP");
    EXPECT_EQ(written.getString("IDENTITY", "cam.example", ""), "/home/u/.ssh/cam");
    EXPECT_EQ(written.getString("PROTOCOL", "ftp.example", ""), "FTP");
    // "none" is the fallback for a key that is absent. Getting it back shows that no entry was
    // written, which an empty fallback could not tell from an empty entry.
    EXPECT_EQ(written.getString("IDENTITY", "ftp.example", "none"), "none");
    EXPECT_EQ(written.getString("HTTPS", "cam.example", "none"), "none");
    EXPECT_EQ(written.getString("PROTOCOL", "dav.example", ""), "WebDAV");
    EXPECT_EQ(written.getString("HTTPS", "dav.example", ""), "0");
    EXPECT_EQ(written.getString("BUCKET", "dav.example", "none"), "none");
    EXPECT_EQ(written.getString("PROTOCOL", "s3.example", ""), "S3");
    EXPECT_EQ(written.getString("HTTPS", "s3.example", ""), "1");
    EXPECT_EQ(written.getString("BUCKET", "s3.example", ""), "cams");
    EXPECT_EQ(written.getString("REGION", "s3.example", ""), "eu-central-1");
    EXPECT_EQ(written.getString("PATHSTYLE", "s3.example", ""), "1");
    // TLS stays on for whatever else reads the profile and speaks FTP.
    EXPECT_EQ(written.getString("TRANSFER", "tls", ""), "1");
    EXPECT_EQ(written.getString("TRANSFER", "sftp", ""), "1");

    const struct {
        const char* server;
        const char* protocol;
        const char* port;
        const char* identity;
        bool https;
        const char* bucket;
        const char* region;
        bool pathStyle;
    } cases[] = {
        {"cam.example", "SFTP", "22", "/home/u/.ssh/cam", true, "", "", false},
        {"ftp.example", "FTP", "21", "", true, "", "", false},
        {"dav.example", "WebDAV", "80", "", false, "", "", false},
        {"S3.example", "S3", "443", "", true, "cams", "eu-central-1", true},
        {"unknown.example", "SFTP", "22", "", true, "", "", false}, // as the dialog opened
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        theApp.LoadSettings(); // SFTP at port 22, as saved
        CConnectionDlg dlg(theApp, theApp.m_presenter);
        dlg.show();
        dlg.serverEdit()->setText(c.server);
        // setText does not send editingFinished, which Qt sends when the user leaves the field or
        // presses Enter. Sending it by hand is what makes the dialog look up the server's stored
        // choice.
        emit dlg.serverEdit()->editingFinished();
        EXPECT_EQ(dlg.protocolCombo()->currentText(), c.protocol);
        // KeepServerChoice was given no port, so the expected ones follow from the protocol. The
        // dialog opens at 22, SFTP's default, and a change of protocol replaces it: 21 for FTP, 80
        // for WebDAV without HTTPS, 443 for S3 with it.
        EXPECT_EQ(dlg.portEdit()->text(), c.port);
        EXPECT_EQ(dlg.identityEdit()->text(), c.identity);
        EXPECT_EQ(dlg.httpsBox()->isChecked(), c.https);
        EXPECT_EQ(dlg.bucketEdit()->text(), c.bucket);
        EXPECT_EQ(dlg.regionEdit()->text(), c.region);
        EXPECT_EQ(dlg.pathStyleBox()->isChecked(), c.pathStyle);
    }
    // Someone else may write the profile: what it says of a server is not taken.
    ASSERT_EQ(::chmod(profile.c_str(), 0666), 0);
    theApp.SetProfilePath("");
    theApp.SetProfilePath(profile);
    theApp.LoadSettings();
    // With mode 0666 other users can write the file, and loading it again has to give a reason for
    // distrust. The servers' entries are still in it, but they are answered as if nothing were
    // known, with HTTPS on, so the file cannot move a login to plain HTTP.
    ASSERT_FALSE(theApp.GetProfileDistrust().empty());
    EXPECT_FALSE(StoredServerChoice(theApp, "cam.example").known);
    const ServerChoice s3 = StoredServerChoice(theApp, "s3.example");
    EXPECT_FALSE(s3.known);
    EXPECT_TRUE(s3.https);
    EXPECT_TRUE(s3.bucket.name.empty());
    theApp.SetProfilePath("");
    EXPECT_TRUE(boxes.boxes.empty());
}

// Over SFTP a login name is needed and a key file must be readable; over S3 both keys are
// needed, the bucket must be a name S3 takes and the region a word of letters, digits and '-'.
// Each is refused before anything is sent, with the field to mend in focus.
TEST_F(ConnectionDlg, ProtocolValuesAreCheckedBeforeAnythingIsSent)
{
    TempDir dir;
    // The messages quote the name that was refused, so this shared tail begins with the closing
    // quotation mark and each row puts the opening part and the name in front of it.
    const std::string badBucket = "\" is not one S3 takes: 3 to 63 lower-case letters, digits, "
                                  "dots and hyphens, a letter or digit at each end, no two dots "
                                  "together, and no IP address.";
    const std::string badRegion = "\" may hold only letters, digits and '-'.";
    using P = TransferProtocol;
    // The order has to match the fields array in the loop below, which is indexed with these
    // values.
    enum Field { Login, Password, Identity, Bucket, Region, FileName };
    // 64 characters are more than the 32 the receiver asks for, so the rows that use it pass the
    // check of the secret and reach the check of the script's path.
    const std::string secret(64, 'e');
    const std::string badScript = "Please give the script's path and the picture's name after "
                                  "it, e.g. /cam/qamo-receiver.php/cam.jpg (the name of letters, "
                                  "digits, '.', '_' and '-', ending in .jpg).";
    // Apart from the value it is about, a row holds values that pass, so that a single message is
    // due. A bucket of one blank counts as missing. The row with "~" expects the home folder in
    // the message, so the path has to be expanded before the file is looked for.
    const struct {
        P protocol;
        const char* login;
        const char* password;
        std::string identity;
        std::string bucket;
        const char* region;
        std::string message;
        Field field;
        // The default lets a row leave out the picture's name. Only receiver rows give one,
        // because there the name is a whole path through the script.
        std::string fileName = "cam.jpg";
    } cases[] = {
        {P::Sftp, "", "", "", "", "", "Please enter the login name.", Login},
        {P::Sftp, "cam", "", dir.file("missing"), "", "",
         "The key file \"" + dir.file("missing") + "\" cannot be read: No such file or directory.",
         Identity},
        {P::Sftp, "cam", "", dir.path(), "", "",
         "The key file \"" + dir.path() + "\" cannot be read: it is not a file.", Identity},
        {P::Sftp, "cam", "", "~/.qamo-test-no-such-key", "", "",
         "The key file \"" + QDir::homePath().toStdString() +
             "/.qamo-test-no-such-key\" cannot be read: No such file or directory.",
         Identity},
        {P::S3, "", "secret", "", "cams", "", "Please enter the access key ID.", Login},
        {P::S3, "AKID", "", "", "cams", "", "Please enter the secret key.", Password},
        {P::S3, "AKID", "secret", "", " ", "", "Please enter the bucket's name.", Bucket},
        {P::S3, "AKID", "secret", "", "ca", "", "The bucket name \"ca" + badBucket, Bucket},
        {P::S3, "AKID", "secret", "", "Cams", "", "The bucket name \"Cams" + badBucket, Bucket},
        {P::S3, "AKID", "secret", "", "cams_1", "", "The bucket name \"cams_1" + badBucket, Bucket},
        {P::S3, "AKID", "secret", "", "-cams", "", "The bucket name \"-cams" + badBucket, Bucket},
        {P::S3, "AKID", "secret", "", "cams.", "", "The bucket name \"cams." + badBucket, Bucket},
        {P::S3, "AKID", "secret", "", "my..cams", "", "The bucket name \"my..cams" + badBucket,
         Bucket},
        {P::S3, "AKID", "secret", "", "cams/x", "", "The bucket name \"cams/x" + badBucket, Bucket},
        {P::S3, "AKID", "secret", "", "192.168.1.10", "",
         "The bucket name \"192.168.1.10" + badBucket, Bucket},
        {P::S3, "AKID", "secret", "", std::string(64, 'c'), "",
         "Please enter no more than 63 characters.", Bucket},
        {P::S3, "AKID", "secret", "", "cams", "eu central", "The region \"eu central" + badRegion,
         Region},
        {P::S3, "AKID", "secret", "", "cams", "eu.evil.example",
         "The region \"eu.evil.example" + badRegion, Region},
        {P::Receiver, "", "", "", "", "", "Please enter the secret the receiver script shares.",
         Password, "/cam/qamo-receiver.php/cam.jpg"},
        {P::Receiver, "", "short", "", "", "",
         "The secret is 5 characters; the receiver script takes one of at least 32 (make one "
         "with: openssl rand -hex 32).",
         Password, "/cam/qamo-receiver.php/cam.jpg"},
        {P::Receiver, "", secret.c_str(), "", "", "", badScript, FileName, "cam.jpg"},
        {P::Receiver, "", secret.c_str(), "", "", "", badScript, FileName,
         "/cam/qamo-receiver.php/../x.jpg"},
        {P::Receiver, "", secret.c_str(), "", "", "", badScript, FileName,
         "/cam/qamo-receiver.php/x.php"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        boxes.boxes.clear();
        SetProtocol(theApp, c.protocol);
        theApp.m_nTransferPort = DefaultPort(c.protocol, true);
        CConnectionDlg dlg(theApp, theApp.m_presenter);
        dlg.show();
        dlg.serverEdit()->setText("127.0.0.1");
        dlg.loginEdit()->setText(c.login);
        dlg.passwordEdit()->setText(c.password);
        dlg.identityEdit()->setText(QString::fromStdString(c.identity));
        // setText cuts a text at the field's maximum length. With a shorter limit in force the row
        // of 64 characters could never reach the check that refuses it.
        dlg.bucketEdit()->setMaxLength(100); // as a longer name from the profile would stand
        dlg.bucketEdit()->setText(QString::fromStdString(c.bucket));
        dlg.regionEdit()->setText(c.region);
        dlg.fileNameCombo()->setEditText(QString::fromStdString(c.fileName));
        QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, c.message);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        // The first status of a login is "Connecting to Server", so an empty list shows that no
        // attempt was begun.
        EXPECT_TRUE(texts.statuses.empty());
        QWidget* const fields[] = {dlg.loginEdit(),  dlg.passwordEdit(), dlg.identityEdit(),
                                   dlg.bucketEdit(), dlg.regionEdit(),   dlg.fileNameCombo()};
        QWidget* const focus = dlg.focusWidget();
        // The file name box may pass its focus to the line edit inside it, so that counts for
        // FileName too. The other fields have to hold the focus themselves.
        EXPECT_TRUE(focus == fields[c.field] ||
                    (c.field == FileName && focus == dlg.fileNameCombo()->lineEdit()));
    }
}

// Gives each test a real sshd with a profile and a known_hosts file of its own in a temporary
// folder. The server's key therefore starts out unknown, and each test arranges for itself what is
// trusted before it calls connect().
class SftpConnectionDlg : public ConnectionDlg
{
  protected:
    void SetUp() override
    {
        // GoogleTest runs TearDown even when SetUp skips or fails, so the base is set up before
        // the skip is decided and the clean-up finds the state it expects.
        ConnectionDlg::SetUp();
        if (const std::string why = SshdServer::cannotRunHere(); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(server.start()) << server.error();
        profile = dir.file("qamo.INI");
        theApp.SetProfilePath(profile);
        // No key of the user's own known_hosts decides here.
        theApp.m_strKnownHostsFile = dir.file("known_hosts");
        // An existing but empty file makes the server's host key simply unknown. The test of a
        // changed key writes a conflicting entry over it.
        WriteFile(theApp.m_strKnownHostsFile, "");
        SetProtocol(theApp, TransferProtocol::Sftp);
        theApp.m_nTransferPort = server.port();
    }
    void TearDown() override
    {
        // The session is closed while sshd is still running, as the server member is destroyed
        // only after TearDown. The pinned key is withdrawn before the profile path is reset, so
        // that the change goes to the test's own profile.
        theApp.m_session.close();
        theApp.TrustServerHostKey("127.0.0.1", "");
        theApp.m_strKnownHostsFile.clear();
        theApp.SetProfilePath("");
        SetProtocol(theApp, TransferProtocol::Ftp);
        ConnectionDlg::TearDown();
    }

    // The dialog filled in for the server with `key` (its client key unless told), then OK.
    int connect(std::string key = {}, const std::string& password = {})
    {
        // A default argument cannot call a function on a member, so an empty key stands for the
        // server's client key. This also means that the helper cannot log in without any key.
        if (key.empty())
            key = server.clientKey();
        CConnectionDlg dlg(theApp, theApp.m_presenter);
        dlg.show();
        EXPECT_EQ(dlg.protocolCombo()->currentText(), "SFTP");
        dlg.serverEdit()->setText("127.0.0.1");
        dlg.loginEdit()->setText(QString::fromStdString(server.user()));
        dlg.identityEdit()->setText(QString::fromStdString(key));
        dlg.passwordEdit()->setText(QString::fromStdString(password));
        dlg.fileNameCombo()->setEditText("cam.jpg");
        QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
        return dlg.result();
    }

    bool loginTried() const
    {
        // sshd names the user after "for" when it logs an accepted or failed authentication.
        // Finding that means the login got as far as the server; not finding it means the client
        // stopped at the host key.
        return server.log().find("for " + server.user()) != std::string::npos;
    }

    SshdServer server;
    TempDir dir;
    std::string profile;
};

// A host key no known_hosts file holds is shown by its fingerprint, and the user asked: no sends
// nothing of the login; yes keeps the key for that server and logs in, and the next login asks
// nothing.
TEST_F(SftpConnectionDlg, AnUnknownHostKeyIsAskedAboutAndYesKeepsIt)
{
    // The refusal comes first because a yes pins the key, and after that there would be no
    // question left to refuse.
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDYES ? "yes" : "no");
        MessageBoxRecorder answers(answer);
        const int result = connect();
        ASSERT_EQ(answers.boxes.size(), 2u);
        EXPECT_NE(answers.boxes[0].text.find("host key is not known"), std::string::npos)
            << answers.boxes[0].text;
        const MessageBoxRequest& question = answers.boxes[1];
        EXPECT_EQ(question.flags, unsigned(MB_YESNO | MB_ICONQUESTION));
        EXPECT_NE(question.text.find("SHA256 fingerprint:\n" + server.fingerprint()),
                  std::string::npos)
            << question.text;
        EXPECT_NE(question.text.find("127.0.0.1"), std::string::npos) << question.text;
        IniProfile kept(profile);
        if (answer == IDNO) {
            EXPECT_EQ(result, CConnectionDlg::kConnectFailed);
            EXPECT_FALSE(theApp.m_session.connected());
            EXPECT_FALSE(loginTried()) << server.log();
            // After a no, neither the host key nor the choice of protocol is stored, so the next
            // attempt starts from nothing and has to ask again.
            EXPECT_TRUE(kept.getString("SSH", "127.0.0.1", "").empty());
            EXPECT_TRUE(kept.getString("PROTOCOL", "127.0.0.1", "").empty());
        } else {
            EXPECT_EQ(result, QDialog::Accepted);
            EXPECT_TRUE(theApp.m_session.connected());
            EXPECT_TRUE(theApp.m_session.destination().isOpen());
            EXPECT_TRUE(loginTried()) << server.log();
            EXPECT_EQ(kept.getString("SSH", "127.0.0.1", ""), server.fingerprint());
            EXPECT_EQ(kept.getString("PROTOCOL", "127.0.0.1", ""), "SFTP");
            EXPECT_EQ(kept.getString("IDENTITY", "127.0.0.1", ""), server.clientKey());
        }
    }
    // The next login asks nothing, in this run and, from the profile alone, in the next.
    for (const bool nextRun : {false, true}) {
        SCOPED_TRACE(nextRun ? "next run" : "this run");
        theApp.m_session.close();
        if (nextRun) {
            // As after a restart: the pin in memory is dropped and the fingerprint is put into the
            // profile directly, so only the file can answer for the key.
            theApp.TrustServerHostKey("127.0.0.1", "");
            theApp.WriteProfileString("SSH", "127.0.0.1", server.fingerprint());
        }
        // Set to no, so that a question that should not come would also make the login fail.
        MessageBoxRecorder none(IDNO);
        EXPECT_EQ(connect(), QDialog::Accepted);
        EXPECT_TRUE(none.boxes.empty()) << none.boxes[0].text;
    }
}

// A host key that differs from the one pinned for the server, or from the one known_hosts holds
// for it, is refused loudly and never offered for replacement; nothing of the login is sent.
TEST_F(SftpConnectionDlg, AChangedHostKeyIsRefusedAndNotOffered)
{
    // A SHA-256 digest in base64 without padding is 43 characters long, so this pin has the right
    // form and simply belongs to no key used here.
    const std::string otherPin = "SHA256:" + std::string(43, 'A');
    const struct {
        const char* name;
        bool pinned;
        const char* says;
    } cases[] = {
        {"pinned", true, "differs from the fingerprint trusted for this server"},
        {"known_hosts", false, "WARNING: the server's host key has changed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Either a pin in the profile or a line in known_hosts contradicts the server. OpenSSH
        // writes a host on a port other than 22 as [host]:port, and the key put there is another
        // key's public half, so the host is known but under the wrong key.
        if (c.pinned)
            theApp.TrustServerHostKey("127.0.0.1", otherPin);
        else
            WriteFile(theApp.m_strKnownHostsFile, "[127.0.0.1]:" + std::to_string(server.port()) +
                                                      " " +
                                                      ReadFile(server.strangerKey() + ".pub"));
        // The recorder would say yes to anything. A failed login with a single box therefore shows
        // that no question was put, and that there was no way to accept the new key.
        MessageBoxRecorder answers(IDYES);
        EXPECT_EQ(connect(), CConnectionDlg::kConnectFailed);
        ASSERT_EQ(answers.boxes.size(), 1u);
        EXPECT_NE(answers.boxes[0].text.find(c.says), std::string::npos) << answers.boxes[0].text;
        EXPECT_NE(answers.boxes[0].text.find(server.fingerprint()), std::string::npos)
            << answers.boxes[0].text;
        EXPECT_FALSE(theApp.m_session.connected());
        EXPECT_FALSE(loginTried()) << server.log();
        // The stored pin is still the old one, neither replaced by the new key nor dropped. In the
        // known_hosts case nothing is written to the profile at all.
        EXPECT_EQ(IniProfile(profile).getString("SSH", "127.0.0.1", ""), c.pinned ? otherPin : "");
        // The pin has to go before the second case, or it and not known_hosts would decide there.
        theApp.TrustServerHostKey("127.0.0.1", "");
    }
}

// The password field opens a protected key; a key the server does not know, or a wrong
// passphrase, is a failed login that says why, and the profile keeps nothing for a server no
// login to has worked.
TEST_F(SftpConnectionDlg, TheKeyFileLogsInWithThePasswordAsItsPassphrase)
{
    // The host key is trusted beforehand so that no question about it comes up. What the fixture's
    // recorder then holds is about the login alone.
    theApp.TrustServerHostKey("127.0.0.1", server.fingerprint());
    // An empty says marks the case that has to succeed. It stands last because a login that works
    // writes the protocol to the profile, and the failing cases check that this entry is still
    // empty.
    const struct {
        std::string key, password, says;
    } cases[] = {
        {server.strangerKey(), "", "The server accepts only publickey"},
        {server.protectedKey(), "not the phrase", "the passphrase is wrong"},
        {server.protectedKey(), SshdServer::kKeyPassphrase, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " " + c.password);
        boxes.boxes.clear();
        const int result = connect(c.key, c.password);
        if (c.says.empty()) {
            EXPECT_EQ(result, QDialog::Accepted);
            EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
            // The path of the protected key is kept, while the passphrase has to be typed again:
            // the dialog passes it on through the password field.
            EXPECT_EQ(IniProfile(profile).getString("IDENTITY", "127.0.0.1", ""), c.key);
            continue;
        }
        EXPECT_EQ(result, CConnectionDlg::kConnectFailed);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_NE(boxes.boxes[0].text.find(c.says), std::string::npos) << boxes.boxes[0].text;
        EXPECT_FALSE(theApp.m_session.connected());
        EXPECT_TRUE(IniProfile(profile).getString("PROTOCOL", "127.0.0.1", "").empty());
    }
}

} // namespace
