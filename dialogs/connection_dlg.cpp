#include "dialogs/connection_dlg.h"

#include "app/app_core.h"
#include "app/setting_ranges.h"
#include "app/transfer_presenter.h"
#include "dialogs/dialog_units.h"
#include "http/http_session.h"
#include "platform/message_box.h"
#include "platform/outside_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int kServerChars = 100;
constexpr int kLoginChars = 40;
constexpr int kPasswordChars = 40;
// A key's passphrase is often a sentence.
constexpr int kPassphraseChars = 1024;
// Secret keys of S3-compatible stores run to 64 characters (Cloudflare R2's), a receiver's
// made with `openssl rand -hex 32` too.
constexpr int kSecretKeyChars = 128;
constexpr int kFileNameChars = 200;
constexpr int kIdentityChars = 1024;
// S3's longest bucket name; regions are short words ("eu-central-1", "auto").
constexpr int kBucketChars = 63;
constexpr int kRegionChars = 32;
constexpr UINT kMaxPort = kPortRange.high;

int passwordChars(TransferProtocol protocol)
{
    return protocol == TransferProtocol::Sftp ? kPassphraseChars
           : protocol == TransferProtocol::S3 || protocol == TransferProtocol::Receiver
               ? kSecretKeyChars
               : kPasswordChars;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLowerOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || isDigit(c);
}

// A bucket name as S3 takes it: 3 to 63 lower-case letters, digits, dots and hyphens, a letter
// or digit at each end, no two dots together, and not an IPv4 address. The name becomes part of
// the host name (virtual-hosted) or of the path.
bool isBucketName(const std::string& name)
{
    if (name.size() < 3 || name.size() > size_t(kBucketChars) || !isLowerOrDigit(name.front()) ||
        !isLowerOrDigit(name.back()) || name.find("..") != std::string::npos)
        return false;
    if (!std::all_of(name.begin(), name.end(),
                     [](char c) { return isLowerOrDigit(c) || c == '.' || c == '-'; }))
        return false;
    // Four groups of digits is an address.
    int dots = 0;
    bool allDigits = true;
    for (char c : name) {
        dots += c == '.';
        allDigits = allDigits && (isDigit(c) || c == '.');
    }
    return !(allDigits && dots == 3);
}

// A region names the signature's scope and may become part of a host name.
bool isRegionName(const std::string& region)
{
    return std::all_of(region.begin(), region.end(), [](char c) {
        return isLowerOrDigit(c) || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// What the last attempt in this run was made with, so that a failed one need not be typed
// again. Never the password, and never written anywhere.
struct Attempt {
    std::string server;
    std::string login;
    std::string fileName;
    bool made = false;
    S3Bucket bucket;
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

    m_pServerLabel = label("IP Address:", 26, 18, 78, 8);
    m_pServer = edit(26, 28, 110, 12);
    m_pLoginLabel = label("Login Name:", 26, 50, 110, 8);
    m_pLogin = edit(26, 59, 110, 12);
    m_pPasswordLabel = label("Password:", 26, 78, 110, 8);
    m_pPassword = edit(26, 88, 110, 12);
    m_pPassword->setEchoMode(QLineEdit::Password);

    // HTTPS takes the place of "Binary"; the port's rows are placed by ShowFieldsFor.
    m_pBinaryLabel = label("Binary", 184, 62, 43, 8);
    m_pHttps = new QCheckBox(QStringLiteral("HTTPS"), this);
    du.place(m_pHttps, 184, 60, 60, 12);
    m_pHttps->setToolTip(QStringLiteral(
        "TLS, the server's certificate checked. Without it the pictures, and a WebDAV login, go "
        "in the clear."));
    m_pStandardPort = new QCheckBox(QStringLiteral("Standard Port"), this);
    m_pPort = new QLineEdit(this);
    m_pPortLabel = new QLabel(QStringLiteral("Port"), this);

    // S3's bucket shares the row of the object's key, which ShowFieldsFor places.
    m_pBucketLabel = label("Bucket:", 26, 135, 70, 8);
    m_pBucket = new QLineEdit(this);
    du.place(m_pBucket, 26, 145, 70, 14); // as high as the key's field beside it
    m_pFileNameLabel = new QLabel(this);
    m_pFileName = new QComboBox(this);
    m_pFileName->setEditable(true);
    m_pFileName->setInsertPolicy(QComboBox::NoInsert);
    m_pFileName->setMaxVisibleItems(8);

    label("Protocol:", 26, 193, 32, 8);
    m_pProtocol = new QComboBox(this);
    for (const char* entry : kProtocolNames)
        m_pProtocol->addItem(QString::fromLatin1(entry));
    du.place(m_pProtocol, 60, 190, 50, 14); // wide enough for "Receiver" beside its arrow
    // FTP's, SFTP's and S3's own fields share the place right of the choice; one of them shows.
    m_pPassive = new QCheckBox(QStringLiteral("Passive Mode"), this);
    du.place(m_pPassive, 114, 193, 90, 10);
    m_pRegionLabel = label("Region:", 114, 193, 28, 8);
    m_pRegion = edit(142, 191, 46, 12);
    m_pRegion->setPlaceholderText(QStringLiteral("us-east-1"));
    m_pPathStyle = new QCheckBox(QStringLiteral("Path Style"), this);
    du.place(m_pPathStyle, 194, 192, 54, 10);
    m_pPathStyle->setToolTip(QStringLiteral(
        "The bucket in the path (https://HOST/BUCKET/KEY), as MinIO wants it, rather than in the "
        "host name (https://BUCKET.HOST/KEY)."));
    m_pIdentityLabel = label("Key File:", 114, 193, 32, 8);
    m_pIdentity = edit(148, 191, 80, 12);
    m_pIdentity->setPlaceholderText(QStringLiteral("none: ssh-agent"));
    m_pIdentity->setToolTip(QStringLiteral(
        "The private key to log in with, opened with the password field. Empty: the keys of a "
        "running ssh-agent, then the password."));
    m_pBrowseIdentity = new QPushButton(QStringLiteral("..."), this);
    du.place(m_pBrowseIdentity, 230, 190, 16, 14);

    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pOk->setDefault(true);
    du.place(m_pOk, 202, 7, 50, 14);
    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    du.place(m_pCancel, 202, 24, 50, 14);

    setTabOrder(m_pServer, m_pLogin);
    setTabOrder(m_pLogin, m_pPassword);
    setTabOrder(m_pPassword, m_pBucket);
    setTabOrder(m_pBucket, m_pFileName);
    setTabOrder(m_pFileName, m_pOk);
    setTabOrder(m_pOk, m_pCancel);
    setTabOrder(m_pCancel, m_pHttps);
    setTabOrder(m_pHttps, m_pPort);
    setTabOrder(m_pPort, m_pStandardPort);
    setTabOrder(m_pStandardPort, m_pPassive);
    setTabOrder(m_pPassive, m_pProtocol);
    setTabOrder(m_pProtocol, m_pRegion);
    setTabOrder(m_pRegion, m_pPathStyle);
    setTabOrder(m_pPathStyle, m_pIdentity);
    setTabOrder(m_pIdentity, m_pBrowseIdentity);

    connect(m_pOk, &QPushButton::clicked, this, &CConnectionDlg::OnOK);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pStandardPort, &QCheckBox::clicked, this, &CConnectionDlg::OnStandardPort);
    connect(m_pProtocol, &QComboBox::currentIndexChanged, this, &CConnectionDlg::OnProtocolChanged);
    connect(m_pHttps, &QCheckBox::toggled, this, &CConnectionDlg::OnProtocolChanged);
    connect(m_pServer, &QLineEdit::editingFinished, this, &CConnectionDlg::OnServerChosen);
    connect(m_pBrowseIdentity, &QPushButton::clicked, this, &CConnectionDlg::OnBrowseIdentity);

    OnInitDialog();
}

CConnectionDlg::~CConnectionDlg() = default;

void CConnectionDlg::DoDataExchange(CDataExchange& dx)
{
    // First: what the password field may hold depends on it.
    if (dx.m_bSaveAndValidate)
        m_protocol = TransferProtocol(std::max(0, m_pProtocol->currentIndex()));
    else
        m_pProtocol->setCurrentIndex(int(m_protocol));
    DDX_Text(dx, m_pServer, m_strServer);
    DDV_MaxChars(dx, m_pServer, m_strServer, kServerChars);
    DDX_Text(dx, m_pLogin, m_strLogin);
    DDV_MaxChars(dx, m_pLogin, m_strLogin, kLoginChars);
    DDX_Text(dx, m_pPassword, m_strPassword);
    DDV_MaxChars(dx, m_pPassword, m_strPassword, passwordChars(m_protocol));
    DDX_Text(dx, m_pFileName, m_strFileName);
    DDV_MaxChars(dx, m_pFileName, m_strFileName, kFileNameChars);
    DDX_Text(dx, m_pPort, m_nPort);
    DDV_MinMaxUInt(dx, m_pPort, m_nPort, 0, kMaxPort);
    DDX_Check(dx, m_pPassive, m_bPassive);
    DDX_Text(dx, m_pIdentity, m_strIdentityFile);
    DDV_MaxChars(dx, m_pIdentity, m_strIdentityFile, kIdentityChars);
    DDX_Check(dx, m_pHttps, m_bHttps);
    DDX_Text(dx, m_pBucket, m_strBucket);
    DDV_MaxChars(dx, m_pBucket, m_strBucket, kBucketChars);
    DDX_Text(dx, m_pRegion, m_strRegion);
    DDV_MaxChars(dx, m_pRegion, m_strRegion, kRegionChars);
    DDX_Check(dx, m_pPathStyle, m_bPathStyle);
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
    m_bHttps = m_core.m_bHttps ? TRUE : FALSE;
    m_protocol = ProtocolOf(m_core);
    m_pProtocol->setCurrentIndex(int(m_protocol));
    m_pHttps->setChecked(m_bHttps);
    m_nShownStandardPort = ChosenStandardPort();
    ShowFieldsFor(m_protocol);
    m_pStandardPort->setChecked(m_nPort == m_nShownStandardPort);
    EnablePort(m_nPort != m_nShownStandardPort);
    for (const std::string& name : m_core.m_strFileMRU) {
        if (!name.empty())
            m_pFileName->addItem(QString::fromStdString(name));
    }
    const Attempt& last = lastAttempt();
    if (last.made) {
        m_strServer = last.server;
        m_strLogin = last.login;
        m_strFileName = last.fileName;
        m_strBucket = last.bucket.name;
        m_strRegion = last.bucket.region;
        m_bPathStyle = last.bucket.pathStyle ? TRUE : FALSE;
    }
    UpdateData(FALSE);
    if (last.made)
        OnServerChosen();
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
    m_nPort = UINT(DefaultPort(m_protocol, m_bHttps != FALSE));
    UpdateData(FALSE);
}

TransferProtocol CConnectionDlg::ChosenProtocol() const
{
    return TransferProtocol(std::max(0, m_pProtocol->currentIndex()));
}

UINT CConnectionDlg::ChosenStandardPort() const
{
    return UINT(DefaultPort(ChosenProtocol(), m_pHttps->isChecked()));
}

void CConnectionDlg::OnProtocolChanged()
{
    const UINT standardPort = ChosenStandardPort();
    // Read from the field itself: a value being typed is not refused here, only at OK.
    bool number = false;
    const UINT shown = m_pPort->text().trimmed().toUInt(&number);
    if (number && shown == m_nShownStandardPort)
        m_pPort->setText(QString::number(standardPort));
    const bool standard = m_pPort->text().trimmed() == QString::number(standardPort);
    m_pStandardPort->setChecked(standard);
    EnablePort(!standard);
    m_nShownStandardPort = standardPort;
    m_protocol = ChosenProtocol();
    ShowFieldsFor(m_protocol);
}

void CConnectionDlg::ShowFieldsFor(TransferProtocol protocol)
{
    const bool sftp = protocol == TransferProtocol::Sftp;
    const bool http = OverHttp(protocol);
    const bool s3 = protocol == TransferProtocol::S3;
    const bool receiver = protocol == TransferProtocol::Receiver;
    const bool ftp = !sftp && !http;
    auto show = [](std::initializer_list<QWidget*> fields, bool visible) {
        for (QWidget* field : fields)
            field->setVisible(visible);
    };
    show({m_pPassive, m_pBinaryLabel}, ftp);
    show({m_pIdentityLabel, m_pIdentity, m_pBrowseIdentity}, sftp);
    show({m_pHttps}, http);
    show({m_pBucketLabel, m_pBucket, m_pRegionLabel, m_pRegion, m_pPathStyle}, s3);
    // The script takes no login: the secret signs each picture.
    show({m_pLoginLabel, m_pLogin}, !receiver);

    const DialogUnits du(this);
    // Without a first row (SFTP has neither a type nor HTTPS to show) the port's rows sit in the
    // middle of the box, not under a gap.
    const int portRow = sftp ? 68 : 75;
    du.place(m_pStandardPort, 184, portRow, 66, 12);
    // Wide enough for five digits: servers listen up to port 65535.
    du.place(m_pPort, 197, portRow + 16 - 1, 30, 12 + 2);
    du.place(m_pPortLabel, 231, portRow + 18 - 1, 20, 8 + 2);
    // S3's key goes right of its bucket.
    const int nameLeft = s3 ? 104 : 26;
    du.place(m_pFileNameLabel, nameLeft, 135 - 1, 89, 8 + 2);
    du.place(m_pFileName, nameLeft - 1, 145, 236 - nameLeft + 1, 14);

    // Without a login the secret takes the login's rows, leaving no gap.
    const int passwordRow = receiver ? 50 : 78;
    du.place(m_pPasswordLabel, 26, passwordRow - 1, 110, 8 + 2);
    du.place(m_pPassword, 26, passwordRow + 10 - 1, 110, 12 + 2);

    // With a key file, what the password field holds opens the key; S3's keys sign.
    m_pPassword->setMaxLength(passwordChars(protocol));
    // A store's endpoint and a web server are named by their host names.
    m_pServerLabel->setText(s3     ? QStringLiteral("Endpoint:")
                            : http ? QStringLiteral("Web Server:")
                                   : QStringLiteral("IP Address:"));
    m_pLoginLabel->setText(s3 ? QStringLiteral("Access Key ID:") : QStringLiteral("Login Name:"));
    m_pPasswordLabel->setText(sftp ? QStringLiteral("Password or Key Passphrase:")
                              : s3 ? QStringLiteral("Secret Key:")
                              : receiver ? QStringLiteral("Shared Secret:")
                                         : QStringLiteral("Password:"));
    m_pFileNameLabel->setText(s3         ? QStringLiteral("Object Key:")
                              : receiver ? QStringLiteral("Script / File Name:")
                                         : QStringLiteral("Transfer File Name:"));
}

void CConnectionDlg::OnServerChosen()
{
    const ServerChoice choice =
        StoredServerChoice(m_core, m_pServer->text().trimmed().toStdString());
    if (!choice.known)
        return;
    m_pProtocol->setCurrentIndex(int(choice.protocol));
    if (OverHttp(choice.protocol))
        m_pHttps->setChecked(choice.https);
    if (m_pIdentity->text().isEmpty())
        m_pIdentity->setText(QString::fromStdString(choice.identityFile));
    // A bucket typed stays, with its region and addressing.
    if (choice.protocol == TransferProtocol::S3 && m_pBucket->text().isEmpty()) {
        m_pBucket->setText(QString::fromStdString(choice.bucket.name));
        m_pRegion->setText(QString::fromStdString(choice.bucket.region));
        m_pPathStyle->setChecked(choice.bucket.pathStyle);
    }
}

void CConnectionDlg::OnBrowseIdentity()
{
    QString start = m_pIdentity->text();
    if (start.isEmpty())
        start = QDir::home().filePath(QStringLiteral(".ssh"));
    const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Key File"), start);
    if (!chosen.isEmpty())
        m_pIdentity->setText(chosen);
}

BOOL CConnectionDlg::ValidateForProtocol()
{
    CDataExchange dx(true);
    if (m_protocol == TransferProtocol::S3) {
        // Every request is signed with both keys.
        DDV_NotBlank(dx, m_pLogin, m_strLogin, QStringLiteral("Please enter the access key ID."));
        DDV_NotBlank(dx, m_pPassword, m_strPassword,
                     QStringLiteral("Please enter the secret key."));
        DDV_NotBlank(dx, m_pBucket, m_strBucket, QStringLiteral("Please enter the bucket's name."));
        if (dx.ok() && !isBucketName(m_strBucket))
            dx.Fail(m_pBucket,
                    QStringLiteral("The bucket name \"%1\" is not one S3 takes: 3 to 63 lower-case "
                                   "letters, digits, dots and hyphens, a letter or digit at each "
                                   "end, no two dots together, and no IP address.")
                        .arg(QString::fromStdString(ShownOutsideText(m_strBucket))));
        if (dx.ok() && !isRegionName(m_strRegion))
            dx.Fail(m_pRegion,
                    QStringLiteral("The region \"%1\" may hold only letters, digits and '-'.")
                        .arg(QString::fromStdString(ShownOutsideText(m_strRegion))));
        return dx.ok() ? TRUE : FALSE;
    }
    if (m_protocol == TransferProtocol::Receiver) {
        DDV_NotBlank(dx, m_pPassword, m_strPassword,
                     QStringLiteral("Please enter the secret the receiver script shares."));
        if (dx.ok() && m_strPassword.size() < kShortestReceiverSecret)
            dx.Fail(m_pPassword,
                    QStringLiteral("The secret is %1 characters; the receiver script takes one "
                                   "of at least %2 (make one with: openssl rand -hex 32).")
                        .arg(m_strPassword.size())
                        .arg(kShortestReceiverSecret));
        std::string script, name;
        if (dx.ok() && (!SplitReceiverFileName(m_strFileName, script, name) ||
                        !ReceiverTakesName(name)))
            dx.Fail(m_pFileName,
                    QStringLiteral("Please give the script's path and the picture's name after "
                                   "it, e.g. /cam/qamo-receiver.php/cam.jpg (the name of letters, "
                                   "digits, '.', '_' and '-', ending in .jpg)."));
        return dx.ok() ? TRUE : FALSE;
    }
    if (m_protocol != TransferProtocol::Sftp)
        return TRUE;
    // SSH logs in as someone: without a name, libssh would pick the local user's.
    DDV_NotBlank(dx, m_pLogin, m_strLogin, QStringLiteral("Please enter the login name."));
    // As ssh and a shell take it: keys live under ~/.ssh. The field then shows the file used.
    if (m_strIdentityFile == "~" || m_strIdentityFile.rfind("~/", 0) == 0) {
        m_strIdentityFile = QDir::homePath().toStdString() + m_strIdentityFile.substr(1);
        m_pIdentity->setText(QString::fromStdString(m_strIdentityFile));
    }
    if (dx.ok() && !m_strIdentityFile.empty()) {
        struct stat st {
        };
        QString why;
        if (::stat(m_strIdentityFile.c_str(), &st) != 0)
            why = QString::fromLocal8Bit(std::strerror(errno));
        else if (!S_ISREG(st.st_mode))
            why = QStringLiteral("it is not a file");
        else if (::access(m_strIdentityFile.c_str(), R_OK) != 0)
            why = QString::fromLocal8Bit(std::strerror(errno));
        if (!why.isEmpty())
            dx.Fail(m_pIdentity,
                    QStringLiteral("The key file \"%1\" cannot be read: %2.")
                        .arg(QString::fromStdString(ShownOutsideText(m_strIdentityFile)), why));
    }
    return dx.ok() ? TRUE : FALSE;
}

void CConnectionDlg::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    // A server without a name would be looked up all the same, and fail as a lookup.
    CDataExchange dx(true);
    DDV_NotBlank(dx, m_pServer, m_strServer,
                 QStringLiteral("Please enter the server's name or address."));
    if (!dx.ok() || !ValidateForProtocol())
        return;
    const S3Bucket bucket = m_protocol == TransferProtocol::S3
                                ? S3Bucket{m_strBucket, m_strRegion, m_bPathStyle != FALSE}
                                : S3Bucket{};
    lastAttempt() = {m_strServer, m_strLogin, m_strFileName, true, bucket};
    // The dialog goes away before the connect blocks, so the window under it shows the progress.
    hide();
    m_core.m_nTransferPort = int(m_nPort);
    m_core.m_bPassive = m_bPassive;
    m_core.m_bHttps = m_bHttps;
    SetProtocol(m_core, m_protocol);
    const std::string identity = m_protocol == TransferProtocol::Sftp ? m_strIdentityFile : "";
    const ServerLogin login{m_strServer,   int(m_nPort),  m_strLogin,
                            m_strPassword, m_strFileName, true};
    m_core.UseProtocolFor(m_strServer, identity, bucket);
    DestinationOutcome outcome = OpenSession(m_core.m_session, login, m_presenter);
    if (!outcome.ok() && AskToTrust(outcome)) {
        m_core.UseProtocolFor(m_strServer, identity, bucket);
        outcome = OpenSession(m_core.m_session, login, m_presenter);
    }
    if (!outcome.ok()) {
        done(kConnectFailed);
        return;
    }
    KeepServerChoice(m_core, m_strServer, {true, m_protocol, identity, m_bHttps != FALSE, bucket});
    AddRecentFileName(m_core.m_strFileMRU, m_strFileName);
    done(Accepted);
}

BOOL CConnectionDlg::AskToTrust(const DestinationOutcome& outcome)
{
    // A certificate refused over FTPS or HTTPS is asked about alike, and kept alike for the
    // server.
    std::string certificate;
    bool differs = false;
    if (const FtpOutcome* ftp = outcome.ftp();
        ftp && ftp->problem == FtpProblem::CertificateRejected) {
        certificate = ftp->fingerprint;
        differs = ftp->differsFromTrusted;
    } else if (const HttpOutcome* http = outcome.http();
               http && http->problem == HttpProblem::CertificateRejected) {
        certificate = http->fingerprint;
        differs = http->differsFromTrusted;
    }
    const SftpOutcome* sftp = outcome.sftp();
    const std::string question = !certificate.empty() ? CertificateQuestion(certificate, differs)
                                 : sftp               ? HostKeyQuestion(*sftp)
                                                      : std::string();
    if (question.empty() ||
        ShowMessageBox(question, !certificate.empty() ? "Certificate" : "Host Key",
                       MB_YESNO | MB_ICONQUESTION) != IDYES)
        return FALSE;
    if (!certificate.empty())
        m_core.TrustServerCertificate(m_strServer, certificate);
    else
        m_core.TrustServerHostKey(m_strServer, sftp->fingerprint);
    return TRUE;
}

std::string CConnectionDlg::HostKeyQuestion(const SftpOutcome& outcome) const
{
    // A key that changed is never offered for replacement: the box said so, and that is all.
    if (outcome.problem != SftpProblem::HostKeyUnknown || outcome.fingerprint.empty())
        return {};
    return "Trust this host key for " + m_strServer + " from now on?\n\nSHA256 fingerprint:\n" +
           outcome.fingerprint +
           "\n\nSay yes only if this is your server's key (ask its administrator, or compare "
           "with what ssh-keygen -l -f prints for the server's host key there). Another key will "
           "be refused.";
}

std::string CConnectionDlg::CertificateQuestion(const std::string& fingerprint,
                                                bool differsFromTrusted) const
{
    return differsFromTrusted
               ? "The certificate of " + m_strServer +
                     " differs from the one trusted for it, which may mean that the connection "
                     "is intercepted.\n\nTrust this certificate instead of the one trusted so "
                     "far?\n\nSHA-256 fingerprint:\n" +
                     fingerprint +
                     "\n\nSay yes only if the server's administrator has told you that its "
                     "certificate was changed, and this is the new one. Another certificate will "
                     "be refused again."
               : "Trust this certificate for " + m_strServer +
                     " from now on?\n\nSHA-256 fingerprint:\n" + fingerprint +
                     "\n\nSay yes only if this is your server's certificate (ask its "
                     "administrator, or compare with what the server shows). Another certificate "
                     "will be refused again.";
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
