#include "dialogs/connection_dlg.h"

#include "app/app_core.h"
#include "app/setting_ranges.h"
#include "app/transfer_presenter.h"
#include "dialogs/dialog_units.h"
#include "platform/message_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace
{
constexpr int kServerChars = 100;
constexpr int kLoginChars = 40;
constexpr int kPasswordChars = 40;
constexpr int kFileNameChars = 200;
constexpr UINT kMaxPort = kPortRange.high;
constexpr UINT kStandardPort = 21;

// What the last attempt in this run was made with, so that a failed one need not be typed
// again. Never the password, and never written anywhere.
struct Attempt {
    std::string server;
    std::string login;
    std::string fileName;
    bool made = false;
};

Attempt& lastAttempt()
{
    static Attempt attempt;
    return attempt;
}
} // namespace

void CConnectionDlg::ForgetLastAttempt()
{
    lastAttempt() = Attempt();
}

CConnectionDlg::CConnectionDlg(AppCore& core, TransferPresenter& presenter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_core(core),
      m_presenter(presenter)
{
    setWindowTitle(QStringLiteral("Connection Setup"));
    const DialogUnits du(this);
    setFixedSize(du.x(265), du.y(217));

    auto label = [&](const char* text, int x, int y, int w, int h) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        du.place(l, x, y - 1, w, h + 2);
        return l;
    };
    auto group = [&](const char* text, int x, int y, int w, int h) {
        du.place(new QGroupBox(QString::fromLatin1(text), this), x, y, w, h);
    };
    auto edit = [&](int x, int y, int w, int h) {
        auto* e = new QLineEdit(this);
        du.place(e, x, y - 1, w, h + 2);
        return e;
    };

    // Group boxes first, so the controls inside them are drawn on top.
    group("Server Connection", 13, 7, 141, 104);
    group("Transfer Type", 172, 48, 80, 63);
    group("Transfer Image", 13, 118, 239, 55);
    group("Connection", 13, 180, 239, 29);

    label("IP Address:", 26, 18, 78, 8);
    m_pServer = edit(26, 28, 110, 12);
    label("Login Name:", 26, 50, 76, 8);
    m_pLogin = edit(26, 59, 110, 12);
    label("Password:", 26, 78, 70, 8);
    m_pPassword = edit(26, 88, 110, 12);
    m_pPassword->setEchoMode(QLineEdit::Password);

    label("Binary", 184, 62, 43, 8);
    m_pStandardPort = new QCheckBox(QStringLiteral("Standard Port"), this);
    du.place(m_pStandardPort, 184, 75, 66, 12);
    // Wide enough for five digits: servers listen up to port 65535.
    m_pPort = edit(197, 91, 30, 12);
    label("Port", 231, 93, 20, 8);

    label("Transfer File Name:", 26, 135, 89, 8);
    m_pFileName = new QComboBox(this);
    m_pFileName->setEditable(true);
    m_pFileName->setInsertPolicy(QComboBox::NoInsert);
    m_pFileName->setMaxVisibleItems(8);
    du.place(m_pFileName, 25, 145, 211, 14);

    m_pPassive = new QCheckBox(QStringLiteral("Passive Mode"), this);
    du.place(m_pPassive, 26, 193, 90, 10);
    m_pTls = new QCheckBox(QStringLiteral("Require TLS (FTPS)"), this);
    du.place(m_pTls, 125, 193, 110, 10);

    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pOk->setDefault(true);
    du.place(m_pOk, 202, 7, 50, 14);
    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    du.place(m_pCancel, 202, 24, 50, 14);

    setTabOrder(m_pServer, m_pLogin);
    setTabOrder(m_pLogin, m_pPassword);
    setTabOrder(m_pPassword, m_pFileName);
    setTabOrder(m_pFileName, m_pOk);
    setTabOrder(m_pOk, m_pCancel);
    setTabOrder(m_pCancel, m_pPort);
    setTabOrder(m_pPort, m_pStandardPort);
    setTabOrder(m_pStandardPort, m_pPassive);
    setTabOrder(m_pPassive, m_pTls);

    connect(m_pOk, &QPushButton::clicked, this, &CConnectionDlg::OnOK);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pStandardPort, &QCheckBox::clicked, this, &CConnectionDlg::OnStandardPort);

    OnInitDialog();
}

CConnectionDlg::~CConnectionDlg() = default;

void CConnectionDlg::DoDataExchange(CDataExchange& dx)
{
    DDX_Text(dx, m_pServer, m_strServer);
    DDV_MaxChars(dx, m_pServer, m_strServer, kServerChars);
    DDX_Text(dx, m_pLogin, m_strLogin);
    DDV_MaxChars(dx, m_pLogin, m_strLogin, kLoginChars);
    DDX_Text(dx, m_pPassword, m_strPassword);
    DDV_MaxChars(dx, m_pPassword, m_strPassword, kPasswordChars);
    DDX_Text(dx, m_pFileName, m_strFileName);
    DDV_MaxChars(dx, m_pFileName, m_strFileName, kFileNameChars);
    DDX_Text(dx, m_pPort, m_nPort);
    DDV_MinMaxUInt(dx, m_pPort, m_nPort, 0, kMaxPort);
    DDX_Check(dx, m_pPassive, m_bPassive);
    DDX_Check(dx, m_pTls, m_bTls);
}

BOOL CConnectionDlg::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(bSaveAndValidate != FALSE);
    DoDataExchange(dx);
    return dx.ok() ? TRUE : FALSE;
}

void CConnectionDlg::EnablePort(bool enable)
{
    m_pPort->setEnabled(enable);
}

void CConnectionDlg::OnInitDialog()
{
    m_core.m_session.setConnected(FALSE);
    m_nPort = UINT(m_core.m_nTransferPort);
    m_bPassive = m_core.m_bPassive ? TRUE : FALSE;
    m_bTls = m_core.m_bTls ? TRUE : FALSE;
    m_pStandardPort->setChecked(m_nPort == kStandardPort);
    EnablePort(m_nPort != kStandardPort);
    for (const std::string& name : m_core.m_strFileMRU) {
        if (!name.empty())
            m_pFileName->addItem(QString::fromStdString(name));
    }
    const Attempt& last = lastAttempt();
    if (last.made) {
        m_strServer = last.server;
        m_strLogin = last.login;
        m_strFileName = last.fileName;
    }
    UpdateData(FALSE);
    if (!last.made) {
        m_pServer->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The name as it was typed, not a longer one from the list that begins with it.
    m_pFileName->setEditText(QString::fromStdString(last.fileName));
    m_pPassword->setFocus(Qt::OtherFocusReason);
}

void CConnectionDlg::OnStandardPort()
{
    UpdateData(TRUE);
    if (!m_pStandardPort->isChecked()) {
        EnablePort(true);
        return;
    }
    EnablePort(false);
    m_nPort = kStandardPort;
    UpdateData(FALSE);
}

void CConnectionDlg::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    // A server without a name would be looked up all the same, and fail as a lookup.
    CDataExchange dx(true);
    DDV_NotBlank(dx, m_pServer, m_strServer,
                 QStringLiteral("Please enter the server's name or address."));
    if (!dx.ok())
        return;
    lastAttempt() = {m_strServer, m_strLogin, m_strFileName, true};
    // The dialog goes away before the connect blocks, so the window under it shows the progress.
    hide();
    m_core.m_nTransferPort = int(m_nPort);
    m_core.m_bPassive = m_bPassive;
    m_core.m_bTls = m_bTls;
    const ServerLogin login{m_strServer,   int(m_nPort),  m_strLogin,
                            m_strPassword, m_strFileName, true};
    // The session keeps these, so that a later login on it speaks the same way.
    m_core.FtpControl().SetOptions(m_core.GetTransferOptions(m_strServer));
    DestinationOutcome outcome = OpenSession(m_core.m_session, login, m_presenter);
    const FtpOutcome* ftp = outcome.ftp();
    if (!outcome.ok() && ftp && AskToTrust(*ftp)) {
        m_core.FtpControl().SetOptions(m_core.GetTransferOptions(m_strServer));
        outcome = OpenSession(m_core.m_session, login, m_presenter);
    }
    if (!outcome.ok()) {
        done(kConnectFailed);
        return;
    }
    AddRecentFileName(m_core.m_strFileMRU, m_strFileName);
    done(Accepted);
}

BOOL CConnectionDlg::AskToTrust(const FtpOutcome& outcome)
{
    if (outcome.problem != FtpProblem::CertificateRejected || outcome.fingerprint.empty())
        return FALSE;
    const std::string question =
        outcome.differsFromTrusted
            ? "The certificate of " + m_strServer +
                  " differs from the one trusted for it, which may mean that the connection is "
                  "intercepted.\n\nTrust this certificate instead of the one trusted so far?\n\n"
                  "SHA-256 fingerprint:\n" +
                  outcome.fingerprint +
                  "\n\nSay yes only if the server's administrator has told you that its "
                  "certificate was changed, and this is the new one. Another certificate will be "
                  "refused again."
            : "Trust this certificate for " + m_strServer +
                  " from now on?\n\nSHA-256 fingerprint:\n" + outcome.fingerprint +
                  "\n\nSay yes only if this is your server's certificate (ask its administrator, "
                  "or compare with what the server shows). Another certificate will be refused "
                  "again.";
    if (ShowMessageBox(question, "Certificate", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return FALSE;
    m_core.TrustServerCertificate(m_strServer, outcome.fingerprint);
    return TRUE;
}

void AddRecentFileName(std::string (&recent)[15], const std::string& name)
{
    if (name == recent[0])
        return;
    for (int k = 14; k >= 1; --k) {
        if (!recent[k - 1].empty())
            recent[k] = recent[k - 1];
    }
    recent[0] = name;
}
