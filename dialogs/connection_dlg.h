// Connection Setup: the server, login, password, port, remote file name, passive mode and TLS; OK
// opens and logs in the control connection itself and records the file name among the recent
// ones. Server, login and password are asked for every time and never kept in the settings;
// passive mode and TLS are kept like the port. With TLS, a certificate the system does not
// trust is shown by its fingerprint, and the user is asked whether to trust it for that server.
#pragma once

#include "dialogs/data_exchange.h"
#include "ftp/ftp_outcome.h"
#include "platform/types.h"

#include <QDialog>
#include <string>

class AppCore;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class TransferPresenter;

inline constexpr UINT IDD_CONNECTION_SETUP = 130;

class CConnectionDlg : public QDialog
{
    Q_OBJECT
  public:
    // The result of exec() besides Accepted and Rejected: the connection could not be opened.
    static constexpr int kConnectFailed = 0;

    // Opened again in the same run, it shows the server, login and file name of the last
    // attempt, so that one that failed need not be typed again; the password is asked for. It
    // edits `core`'s transfer settings and recent names and opens its session, telling
    // `presenter`.
    CConnectionDlg(AppCore& core, TransferPresenter& presenter, QWidget* parent = nullptr);
    ~CConnectionDlg() override;
    // The next dialog opens empty again (tests).
    static void ForgetLastAttempt();

    // Reads (TRUE) or loads (FALSE) the members; FALSE when a value was refused.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    void OnStandardPort();
    // OK and Enter: validates (a server must be named), then connects and logs in; the dialog
    // ends with Accepted, or with kConnectFailed when the connection failed. A refused value
    // keeps it open.
    void OnOK();
    void accept() override { OnOK(); }

    QLineEdit* serverEdit() const { return m_pServer; }
    QLineEdit* loginEdit() const { return m_pLogin; }
    QLineEdit* passwordEdit() const { return m_pPassword; }
    QComboBox* fileNameCombo() const { return m_pFileName; }
    QLineEdit* portEdit() const { return m_pPort; }
    QCheckBox* standardPortBox() const { return m_pStandardPort; }
    QCheckBox* passiveBox() const { return m_pPassive; }
    QCheckBox* tlsBox() const { return m_pTls; }
    QPushButton* okButton() const { return m_pOk; }
    QPushButton* cancelButton() const { return m_pCancel; }

    std::string m_strServer;
    std::string m_strLogin;
    std::string m_strPassword;
    std::string m_strFileName;
    UINT m_nPort = 0;
    BOOL m_bPassive = FALSE;
    BOOL m_bTls = FALSE;

  protected:
    void DoDataExchange(CDataExchange& dx);
    void OnInitDialog();

  private:
    void EnablePort(bool enable);
    // After a refused certificate: asks whether to trust it for this server; TRUE when the
    // user said yes and it is kept.
    BOOL AskToTrust(const FtpOutcome& outcome);

    AppCore& m_core;
    TransferPresenter& m_presenter;
    QLineEdit* m_pServer;
    QLineEdit* m_pLogin;
    QLineEdit* m_pPassword;
    QComboBox* m_pFileName;
    QLineEdit* m_pPort;
    QCheckBox* m_pStandardPort;
    QCheckBox* m_pPassive;
    QCheckBox* m_pTls;
    QPushButton* m_pOk;
    QPushButton* m_pCancel;
};

// Puts `name` at the front of the 15 recent names, moving the others down (an empty entry stays
// where it is and the last one drops off); nothing changes when it is already at the front. A
// name further down is not looked for, so it may then show twice.
void AddRecentFileName(std::string (&recent)[15], const std::string& name);
