// Connection Setup: the server, login, password, port, remote file name and the protocol (FTP,
// FTPS, SFTP, WebDAV, S3) with what applies to it (passive mode for FTP and FTPS, a key file for
// SFTP, HTTPS for WebDAV and S3, S3's bucket, region and addressing); OK opens and logs in the
// session itself and records the file name among the recent ones.
// The server, login and password are asked for every time, and the login and password never kept;
// the protocol, HTTPS and passive mode are kept like the port, and per server what was chosen for
// it once a login to it worked. A certificate the system does not trust, or an SSH host key no
// known_hosts file holds, is shown by its fingerprint, and the user is asked whether to trust it
// for that server; a host key that changed is refused.
#pragma once

#include "app/destination.h"
#include "app/settings.h"
#include "dialogs/data_exchange.h"
#include "platform/types.h"

#include <QDialog>
#include <string>

class AppCore;
class QCheckBox;
class QComboBox;
class QLabel;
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
    // Another protocol, or HTTPS switched: its default port in place of the other's (never a
    // port typed), and its fields.
    void OnProtocolChanged();
    // A server typed: the protocol and what goes with it that the profile keeps for it, if any.
    void OnServerChosen();
    // The key file chosen in a file dialog.
    void OnBrowseIdentity();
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
    QComboBox* protocolCombo() const { return m_pProtocol; }
    QLineEdit* identityEdit() const { return m_pIdentity; }
    QPushButton* browseIdentityButton() const { return m_pBrowseIdentity; }
    QCheckBox* httpsBox() const { return m_pHttps; }
    QLineEdit* bucketEdit() const { return m_pBucket; }
    QLineEdit* regionEdit() const { return m_pRegion; }
    QCheckBox* pathStyleBox() const { return m_pPathStyle; }
    QLabel* serverLabel() const { return m_pServerLabel; }
    QLabel* loginLabel() const { return m_pLoginLabel; }
    QLabel* passwordLabel() const { return m_pPasswordLabel; }
    QPushButton* okButton() const { return m_pOk; }
    QPushButton* cancelButton() const { return m_pCancel; }

    std::string m_strServer;
    std::string m_strLogin;
    std::string m_strPassword;
    std::string m_strFileName;
    UINT m_nPort = 0;
    BOOL m_bPassive = FALSE;
    TransferProtocol m_protocol = TransferProtocol::Ftp;
    std::string m_strIdentityFile;
    BOOL m_bHttps = TRUE;
    std::string m_strBucket;
    std::string m_strRegion;
    BOOL m_bPathStyle = FALSE;

  protected:
    void DoDataExchange(CDataExchange& dx);
    void OnInitDialog();

  private:
    void EnablePort(bool enable);
    // Shows the fields that apply to the protocol chosen, where they go for it.
    void ShowFieldsFor(TransferProtocol protocol);
    // The protocol the choice and the HTTPS box show, and its default port.
    TransferProtocol ChosenProtocol() const;
    UINT ChosenStandardPort() const;
    // What only the protocol chosen needs: for SFTP a login name and a key file that can be
    // read; for S3 the keys, a bucket name S3 takes and a region of letters, digits and '-'.
    // FALSE, with the box shown and the field focused, when a value is refused.
    BOOL ValidateForProtocol();
    // After a refused certificate or an unknown host key: asks whether to trust it for this
    // server; TRUE when the user said yes and it is kept.
    BOOL AskToTrust(const DestinationOutcome& outcome);
    // The question for that outcome; empty when there is none to ask (a host key that changed is
    // never offered for replacement).
    std::string CertificateQuestion(const std::string& fingerprint, bool differsFromTrusted) const;
    std::string HostKeyQuestion(const SftpOutcome& outcome) const;

    AppCore& m_core;
    TransferPresenter& m_presenter;
    QLineEdit* m_pServer;
    QLabel* m_pServerLabel;
    QLabel* m_pLoginLabel;
    QLineEdit* m_pLogin;
    QLineEdit* m_pPassword;
    QComboBox* m_pFileName;
    QLineEdit* m_pPort;
    QCheckBox* m_pStandardPort;
    QCheckBox* m_pPassive;
    QComboBox* m_pProtocol;
    QLabel* m_pPasswordLabel;
    QLabel* m_pBinaryLabel;
    QLabel* m_pPortLabel;
    QLabel* m_pFileNameLabel;
    QLabel* m_pIdentityLabel;
    QLineEdit* m_pIdentity;
    QPushButton* m_pBrowseIdentity;
    QCheckBox* m_pHttps;
    QLabel* m_pBucketLabel;
    QLineEdit* m_pBucket;
    QLabel* m_pRegionLabel;
    QLineEdit* m_pRegion;
    QCheckBox* m_pPathStyle;
    // The default port of what the fields show now, to tell whether the port field holds it.
    UINT m_nShownStandardPort = 0;
    QPushButton* m_pOk;
    QPushButton* m_pCancel;
};

// Puts `name` at the front of the 15 recent names, moving the others down (an empty entry stays
// where it is and the last one drops off); nothing changes when it is already at the front. A
// name further down is not looked for, so it may then show twice.
void AddRecentFileName(std::string (&recent)[15], const std::string& name);
