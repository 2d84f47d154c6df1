#include "app/app_core.h"

#include "image/row_order.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// The session's destination speaks FTP with the letters the user set.
std::unique_ptr<FtpDestination> MakeFtpDestination(const Settings& settings)
{
    return std::make_unique<FtpDestination>([&settings] {
        return FtpLetters{settings.m_cTransferMode, settings.m_cTransferType};
    });
}

// The driver keeps its own choices in a file beside the program's profile.
std::string driverSettingsPath(const std::string& profilePath)
{
    if (profilePath.empty())
        return {};
    size_t slash = profilePath.find_last_of('/');
    if (slash == std::string::npos)
        return "qamo-capture.INI";
    return profilePath.substr(0, slash + 1) + "qamo-capture.INI";
}
} // namespace

// The settings are made before the session: the destination may keep a reference to them.
AppCore::AppCore() : m_session(MakeFtpDestination(*this))
{
    m_ftp = static_cast<FtpDestination*>(&m_session.destination());
    auto sftp = std::make_unique<SftpDestination>();
    m_sftp = sftp.get();
    m_spares.push_back(std::move(sftp));
    auto http = std::make_unique<HttpDestination>();
    m_http = http.get();
    m_spares.push_back(std::move(http));
}

AppCore::AppCore(std::unique_ptr<Destination> destination) : m_session(std::move(destination))
{
    m_ftp = dynamic_cast<FtpDestination*>(&m_session.destination());
    m_sftp = dynamic_cast<SftpDestination*>(&m_session.destination());
    m_http = dynamic_cast<HttpDestination*>(&m_session.destination());
}

void AppCore::UseProtocolFor(const std::string& server, const std::string& identityFile,
                             const S3Bucket& bucket)
{
    const TransferProtocol protocol = ProtocolOf(*this);
    Destination* wanted = m_ftp;
    if (protocol == TransferProtocol::Sftp)
        wanted = m_sftp;
    else if (OverHttp(protocol))
        wanted = m_http;
    for (std::unique_ptr<Destination>& spare : m_spares) {
        if (wanted && spare.get() == wanted)
            m_session.swapDestination(spare);
    }
    // It keeps what it is told, so that a later login speaks the same way.
    if (wanted != &m_session.destination())
        return;
    if (wanted == m_sftp)
        m_sftp->session().SetOptions(GetSftpOptions(server, identityFile));
    else if (wanted == m_http)
        m_http->session().SetOptions(GetHttpOptions(server, bucket));
    else
        m_ftp->control().SetOptions(GetTransferOptions(server));
}

HttpOptions AppCore::GetHttpOptions(const std::string& server, const S3Bucket& bucket)
{
    HttpOptions options;
    const TransferProtocol protocol = ProtocolOf(*this);
    options.kind = protocol == TransferProtocol::S3         ? HttpKind::S3
                   : protocol == TransferProtocol::Receiver ? HttpKind::Receiver
                                                            : HttpKind::WebDav;
    options.tls = m_bHttps != FALSE;
    // A certificate is trusted for a server whatever speaks TLS with it.
    options.trustedFingerprint = GetTransferOptions(server).trustedFingerprint;
    options.bucket = bucket.name;
    if (!bucket.region.empty())
        options.region = bucket.region;
    options.pathStyle = bucket.pathStyle;
    return options;
}

void AppCore::SetWaitHook(const std::function<void()>& hook)
{
    m_session.destination().setWaitHook(hook);
    for (const std::unique_ptr<Destination>& spare : m_spares)
        spare->setWaitHook(hook);
}

AppCore::~AppCore()
{
    ReleaseImageBuffer();
}

CaptureDriverOptions AppCore::GetCaptureDriverOptions() const
{
    CaptureDriverOptions options;
    options.settingsFile = driverSettingsPath(GetProfilePath());
    options.source = m_strCaptureSource;
    // A program that leaves the settings alone leaves the driver's alone too.
    options.fReadOnlySettings = IsProfileReadOnly();
    options.settingNotTaken = SaySettingNotTaken;
    return options;
}

BOOL AppCore::AllocImageBuffer()
{
    ReleaseImageBuffer();
    if (ImageBytesPerPixel(m_nImageType) == 0)
        return TRUE; // this type keeps no buffer

    ImageBufferLayout layout;
    if (!ComputeImageBufferLayout(m_CapStatus.uiImageWidth, m_CapStatus.uiImageHeight,
                                  m_nWindowHeight, m_nImageType, layout))
        return FALSE;
    // At least one byte, so that a null block always means the allocation failed.
    m_pImageBuffer = static_cast<BYTE*>(std::calloc(std::max<size_t>(layout.bytes, 1), 1));
    if (!m_pImageBuffer)
        return FALSE;
    m_nImageBufferRows = layout.rows;
    return TRUE;
}

void AppCore::ReleaseImageBuffer()
{
    std::free(m_pImageBuffer);
    m_pImageBuffer = nullptr;
    m_nImageBufferRows = 0;
}

void AppCore::FlipImageRows(BYTE* src, BYTE* dst, int height, int width)
{
    ReverseImageRows(src, dst, height, width, ImageBytesPerPixel(m_nImageType));
}
