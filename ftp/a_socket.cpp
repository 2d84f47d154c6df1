#include "ftp/a_socket.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace
{
constexpr size_t kReceiveChunk = 4096;
// How long a failed transfer waits for the server's own reason.
constexpr int kLateReasonMs = 2000;

bool startsWith(const char* reply, const char* code)
{
    return reply && std::strncmp(reply, code, std::strlen(code)) == 0;
}

std::string withoutLineEnd(std::string command)
{
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r'))
        command.pop_back();
    return command;
}

// The number a "213 <size>" reply gives; false when it gives none.
bool parseSize(const char* reply, unsigned long long& size)
{
    const char* p = reply + 3;
    while (*p == ' ')
        ++p;
    const char* digits = p;
    unsigned long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (value > (~0ull - 9) / 10)
            return false;
        value = value * 10 + unsigned(*p - '0');
    }
    if (p == digits || (*p != '\0' && *p != '\r' && *p != '\n' && *p != ' '))
        return false;
    size = value;
    return true;
}

// The port of a "229 ... (|||port|)" reply; 0 when it names none.
int parseEpsvPort(const char* reply)
{
    const char* open = std::strchr(reply + 3, '(');
    if (!open || !open[1])
        return 0;
    const char d = open[1];
    if (open[2] != d || open[3] != d)
        return 0;
    int port = 0;
    const char* p = open + 4;
    for (; *p >= '0' && *p <= '9' && port <= 65535; ++p)
        port = port * 10 + (*p - '0');
    return (p > open + 4 && *p == d && port >= 1 && port <= 65535) ? port : 0;
}

// The address and port of a "227 ... h1,h2,h3,h4,p1,p2" reply; false when it names none.
bool parsePasv(const char* reply, std::string& address, int& port)
{
    const char* p = reply + 3;
    while (*p && !(*p >= '0' && *p <= '9'))
        ++p;
    int numbers[6];
    for (int i = 0; i < 6; ++i) {
        if (!(*p >= '0' && *p <= '9'))
            return false;
        int n = 0;
        for (; *p >= '0' && *p <= '9' && n <= 255; ++p)
            n = n * 10 + (*p - '0');
        if (n > 255 || (i < 5 && *p++ != ','))
            return false;
        numbers[i] = n;
    }
    address = std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
              std::to_string(numbers[2]) + "." + std::to_string(numbers[3]);
    port = numbers[4] * 256 + numbers[5];
    return port >= 1;
}

// A server name as the certificate names it: without the brackets of an IPv6 literal.
std::string certificateHost(const std::string& server)
{
    if (server.size() > 2 && server.front() == '[' && server.back() == ']')
        return server.substr(1, server.size() - 2);
    return server;
}

// Replies that say the server does not know the command at all.
bool unknownCommand(const char* reply)
{
    return startsWith(reply, "500") || startsWith(reply, "502");
}
} // namespace

BOOL ASocket::Fail(FtpProblem problem, const std::string& reply)
{
    m_outcome = FtpOutcome{};
    m_outcome.problem = problem;
    m_outcome.command = m_strLastCommand;
    m_outcome.reply = reply;
    return FALSE;
}

BOOL ASocket::FailTcp(const TcpResult& result, FtpProblem timedOut, const TcpConnection* connection)
{
    switch (result.status) {
    case TcpStatus::Ok:
    case TcpStatus::OtherReady:
    case TcpStatus::Failed:
        break;
    case TcpStatus::TlsFailed:
        Fail(FtpProblem::TlsFailed);
        m_outcome.detail = (connection ? connection : &m_connection)->tlsError();
        return FALSE;
    case TcpStatus::Closed:
        return Fail(FtpProblem::Closed);
    case TcpStatus::NoSuchHost:
        return Fail(FtpProblem::HostNotFound);
    case TcpStatus::TimedOut:
        if (timedOut != FtpProblem::SocketError) {
            Fail(timedOut);
            m_outcome.waitedMs = m_waits.timeoutMs;
            return FALSE;
        }
        break;
    }
    Fail(FtpProblem::SocketError);
    m_outcome.systemError = result.error ? result.error : ETIMEDOUT;
    return FALSE;
}

BOOL ASocket::Create()
{
    m_reader.clear();
    m_bReplyOwed = false;
    m_strLastCommand.clear();
    const TcpResult created = m_connection.create();
    return created.ok() ? TRUE : FailTcp(created, FtpProblem::SocketError);
}

void ASocket::SetWaits(const SocketWaits& waits)
{
    m_waits = waits;
    m_waits.timeoutMs = std::max(waits.timeoutMs, 1);
    m_waits.stopGraceMs = std::max(waits.stopGraceMs, 0);
}

BOOL ASocket::Connect(const std::string& host, int port)
{
    const TcpResult connected = m_connection.connect(host, port, m_waits);
    if (connected.ok())
        return TRUE;
    // A connect that runs out of time is the socket error of that name.
    FailTcp(connected, FtpProblem::SocketError);
    if (m_outcome.problem == FtpProblem::HostNotFound)
        m_outcome.host = host;
    return FALSE;
}

void ASocket::Close()
{
    m_connection.close();
    m_cModeSet = m_cTypeSet = 0;
    m_preparedDataTls.reset();
    m_reader.clear();
    m_bReplyOwed = false;
}

bool ASocket::HasBeenClosedByPeer()
{
    if (m_reader.buffered().rfind("421", 0) == 0)
        return true;
    return m_connection.closedOrNextBytesAre("421");
}

BOOL ASocket::GetSockName(std::string& address, int& port)
{
    const TcpResult named = m_connection.localName(address, port);
    return named.ok() ? TRUE : FailTcp(named, FtpProblem::SocketError);
}

BOOL ASocket::Login(const std::string& server, const std::string& login,
                    const std::string& password, const std::string& fileName, FtpProgress& progress)
{
    m_strServer = server;
    m_strLogin = login;
    m_strFileName = fileName;
    m_strTempName = GetTempName(fileName);
    m_bSizeUnknown = false;
    m_bSizeUncheckedRaised = m_bSizeUncheckedOwed = false;
    m_bEpsvUnknown = false;
    m_bDeleteBeforeRename = false;
    m_cModeSet = m_cTypeSet = 0;
    m_strPassiveNamed.clear();
    m_strServerFingerprint.clear();
    m_preparedDataTls.reset();
    m_tls.reset();
    progress.loggingIn();

    // The greeting answers no command: the server owes it from the start.
    m_strLastCommand.clear();
    m_bReplyOwed = true;
    m_nPreliminaries = 0;
    const char* reply = ReadReply();
    if (reply && !ReplyReader::hasCode(reply)) {
        // Whatever listens there is no FTP server: it is not told the login.
        Fail(FtpProblem::NotFtp, reply);
        Close();
        return FALSE;
    }
    if (startsWith(reply, "220") && m_options.tls) {
        reply = SendCommand("AUTH TLS\r\n");
        if (reply && !startsWith(reply, "234")) {
            // Without TLS the login would go out in the clear: it is not sent at all.
            Fail(FtpProblem::TlsRefused, reply);
            Close();
            return FALSE;
        }
        // Bytes that came after the go-ahead, before the handshake, are anyone's on the path:
        // taken as replies after it, they would pass for protected ones.
        if (reply && !m_reader.buffered().empty()) {
            Fail(FtpProblem::UnprotectedAfterTls);
            Close();
            return FALSE;
        }
        if (!reply || !StartControlTls()) {
            Close();
            return FALSE;
        }
        reply = "220";
    }
    if (startsWith(reply, "220")) {
        reply =
            SendLine("USER " + m_strLogin + "\r\n", "USER " + m_strLogin) ? ReadReply() : nullptr;
        if (startsWith(reply, "331")) {
            // Made in one buffer, which is wiped: no copy of the password stays behind.
            std::string pass;
            pass.reserve(password.size() + 7);
            pass.append("PASS ").append(password).append("\r\n");
            const bool sent = SendLine(pass, "PASS");
            ::explicit_bzero(pass.data(), pass.size()); // the command's copy does not linger
            reply = sent ? ReadReply() : nullptr;
        }
        // 230 right after USER: the server asks no password.
        if (startsWith(reply, "230") && m_tls) {
            // Every data connection encrypted as well; a server that will not is not used.
            reply = SendCommand("PBSZ 0\r\n");
            if (CheckReply(reply, '2'))
                reply = SendCommand("PROT P\r\n");
            if (!CheckReply(reply, '2')) {
                Close();
                return FALSE;
            }
            reply = "230";
        }
        if (startsWith(reply, "230")) {
            progress.loggedIn(m_strServer);
            return TRUE;
        }
    }
    // A reply with another code refuses the login; without one the outcome already says why.
    if (reply)
        Fail(FtpProblem::LoginRefused, reply);
    Close();
    return FALSE;
}

BOOL ASocket::StartControlTls()
{
    m_tls = std::make_unique<TlsContext>();
    const TcpResult secured =
        m_connection.startTls(*m_tls, certificateHost(m_strServer), nullptr, m_waits);
    if (!secured.ok())
        return FailTcp(secured, FtpProblem::TlsHandshakeStalled);
    const TlsPeer peer = m_connection.tls()->peer();
    const std::string trusted = NormalizeFingerprint(m_options.trustedFingerprint);
    const bool pinned = !peer.fingerprint.empty() && trusted == peer.fingerprint;
    if (!peer.trusted && !pinned) {
        Fail(FtpProblem::CertificateRejected);
        m_outcome.detail = peer.problem;
        m_outcome.fingerprint = peer.fingerprint;
        m_outcome.differsFromTrusted = !trusted.empty();
        return FALSE;
    }
    m_strServerFingerprint = peer.fingerprint;
    return TRUE;
}

std::string ASocket::GetBaseName(const std::string& fileName)
{
    return fileName.substr(0, fileName.find('.'));
}

std::string ASocket::GetTempName(const std::string& fileName)
{
    return fileName + ".tmp";
}

std::string ASocket::SwapFileName(const std::string& fileName)
{
    std::string before = std::exchange(m_strFileName, fileName);
    m_strTempName = GetTempName(fileName);
    return before;
}

std::string ASocket::GetSpareName(const std::string& fileName)
{
    return GetTempName(fileName) + "2";
}

BOOL ASocket::SendLine(const std::string& text, const std::string& shownAs)
{
    if (m_bReplyOwed && !CatchUp())
        return FALSE;
    m_strLastCommand = shownAs;
    m_nPreliminaries = 0;
    m_szReply[0] = '\0';
    const TcpResult sent = m_connection.sendAll(text.data(), text.size(), m_waits);
    if (!sent.ok())
        return FailTcp(sent, FtpProblem::SendStalled);
    m_bReplyOwed = true;
    return TRUE;
}

// The final reply to a command given up on is still to come. It is awaited and dropped before
// anything else is sent, so that no later command takes it for its own; a server that does not
// send it within the time limit is not spoken to again.
BOOL ASocket::CatchUp()
{
    if (ReadReplyUntil(SocketDeadline(m_waits), false))
        return TRUE;
    if (m_outcome.problem == FtpProblem::NoReply)
        Close();
    return FALSE;
}

const char* ASocket::SendCommand(const std::string& command)
{
    if (!SendLine(command, withoutLineEnd(command)))
        return nullptr;
    return ReadReply();
}

const char* ASocket::SendTransferCommand(const std::string& command)
{
    m_preparedDataTls.reset();
    if (!SendLine(command, withoutLineEnd(command)))
        return nullptr;
    if (m_tls) {
        // The key share is made while the server is busy with the command; it goes out only
        // once the server has said yes and connected. When this fails, the handshake is made
        // whole later and tells why.
        auto prepared = std::make_unique<TlsStream>();
        if (prepared->prepare(*m_tls, certificateHost(m_strServer), m_connection.tls()) ==
            TlsStatus::Ok)
            m_preparedDataTls = std::move(prepared);
    }
    return ReadReplyUntil(SocketDeadline(m_waits), true);
}

std::string ASocket::BuildPortCommand(const std::string& address, int port)
{
    std::string hostPart = address;
    std::replace(hostPart.begin(), hostPart.end(), '.', ',');
    return "PORT " + hostPart + "," + std::to_string(port / 256) + "," +
           std::to_string(port % 256) + "\r\n";
}

std::string ASocket::BuildEprtCommand(const std::string& address, int port)
{
    return "EPRT |2|" + address + "|" + std::to_string(port) + "|\r\n";
}

const char* ASocket::SendPort(const TcpConnection& listening)
{
    std::string unused;
    std::string address;
    int dataPort = 0;
    int controlPort = 0;
    const TcpResult named = listening.localName(unused, dataPort);
    if (!named.ok()) {
        FailTcp(named, FtpProblem::SocketError);
        return nullptr;
    }
    if (!GetSockName(address, controlPort))
        return nullptr;
    // PORT can only carry an IPv4 address.
    if (address.find(':') != std::string::npos)
        return SendCommand(BuildEprtCommand(address, dataPort));
    return SendCommand(BuildPortCommand(address, dataPort));
}

const char* ASocket::SendMode(char mode)
{
    return SendCommand(std::string("MODE ") + mode + "\r\n");
}

const char* ASocket::SendType(char type)
{
    return SendCommand(std::string("TYPE ") + type + "\r\n");
}

BOOL ASocket::SetModeAndType(char mode, char type, bool everyTime)
{
    if (everyTime || m_cModeSet != mode) {
        m_cModeSet = 0;
        if (!CheckReply(SendMode(mode), '2'))
            return FALSE;
        m_cModeSet = mode;
    }
    if (everyTime || m_cTypeSet != type) {
        m_cTypeSet = 0;
        if (!CheckReply(SendType(type), '2'))
            return FALSE;
        m_cTypeSet = type;
    }
    return TRUE;
}

const std::string& ASocket::BuildStorCommand()
{
    m_strStorCommand = "STOR " + m_strTempName + "\r\n";
    return m_strStorCommand;
}

const char* ASocket::Rename(const std::string& from, const std::string& to)
{
    const char* reply = SendCommand("RNFR " + from + "\r\n");
    if (!CheckReply(reply, '3'))
        return nullptr;
    return SendCommand("RNTO " + to + "\r\n");
}

const char* ASocket::DeleteFinalAndRename(const std::string& from)
{
    // Before the first image there is nothing to delete, so DELE may well be refused.
    if (!SendCommand("DELE " + m_strFileName + "\r\n"))
        return nullptr;
    const char* reply = Rename(from, m_strFileName);
    return CheckReply(reply, '2') ? reply : nullptr;
}

const char* ASocket::RenameUpload()
{
    if (m_bDeleteBeforeRename)
        return DeleteFinalAndRename(m_strTempName);
    // Renamed onto the old picture, the final name never goes missing for a reader.
    const char* reply = Rename(m_strTempName, m_strFileName);
    if (!reply || reply[0] == '2')
        return reply;
    // The refusal may be only for a name that exists, or for every rename. The old picture is
    // deleted only once a rename onto a free name has worked, onto a name of this program's own.
    const std::string refusedCommand = m_strLastCommand;
    const std::string refusal = reply;
    const std::string spare = GetSpareName(m_strFileName);
    // Left by a run that ended half-way, it would stand in the way.
    if (!SendCommand("DELE " + spare + "\r\n"))
        return nullptr;
    reply = Rename(m_strTempName, spare);
    if (!reply)
        return nullptr;
    if (reply[0] != '2') {
        Fail(FtpProblem::BadReply, refusal);
        m_outcome.command = refusedCommand;
        return nullptr;
    }
    reply = DeleteFinalAndRename(spare);
    m_bDeleteBeforeRename = reply != nullptr;
    return reply;
}

BOOL ASocket::PrepareDataConnection(TcpConnection& listening, TcpConnection& data)
{
    // Passive: the server takes the connection once the transfer command comes.
    if (m_options.passive)
        return OpenPassiveData(data);
    return ListenForData(listening, 5) && CheckReply(SendPort(listening), '2');
}

BOOL ASocket::TakeDataConnection(TcpConnection& listening, TcpConnection& data,
                                 bool serverSends)
{
    return (m_options.passive || AcceptDataConnection(listening, data, serverSends)) &&
           SecureDataConnection(data);
}

BOOL ASocket::ListenForData(TcpConnection& listening, int backlog)
{
    TcpAddress local;
    TcpResult result = m_connection.localAddress(local);
    if (result.ok())
        result = listening.create(local.family());
    if (result.ok())
        result = listening.listen(backlog);
    return result.ok() ? TRUE : FailTcp(result, FtpProblem::SocketError);
}

BOOL ASocket::OpenPassiveData(TcpConnection& data)
{
    TcpAddress server;
    if (const TcpResult peer = m_connection.peerAddress(server); !peer.ok())
        return FailTcp(peer, FtpProblem::SocketError);
    int port = 0;
    const char* reply = nullptr;
    if (!m_bEpsvUnknown) {
        reply = SendCommand("EPSV\r\n");
        if (!reply)
            return FALSE;
        if (startsWith(reply, "229")) {
            if (!(port = parseEpsvPort(reply)))
                return Fail(FtpProblem::BadPassiveReply, reply);
        } else if (unknownCommand(reply) && server.family() == AF_INET) {
            m_bEpsvUnknown = true;
        } else {
            return Fail(FtpProblem::BadReply, reply);
        }
    }
    if (!port) {
        reply = SendCommand("PASV\r\n");
        if (!CheckReply(reply, '2'))
            return FALSE;
        std::string named;
        if (!startsWith(reply, "227") || !parsePasv(reply, named, port))
            return Fail(FtpProblem::BadPassiveReply, reply);
        // Behind NAT a server often names its private address; and a reply that names another
        // host would point the client at a third party. Only the port is taken.
        m_strPassiveNamed = named == server.text() ? std::string() : named;
    }
    const TcpResult connected = data.connectTo(server, port, m_waits);
    if (connected.ok())
        return TRUE;
    if (connected.status != TcpStatus::TimedOut && connected.status != TcpStatus::Failed)
        return FailTcp(connected, FtpProblem::SocketError);
    // The server named the port; it is this side that could not reach it.
    Fail(FtpProblem::DataPortUnreachable);
    m_outcome.port = port;
    m_outcome.systemError = connected.error ? connected.error : ETIMEDOUT;
    return FALSE;
}

BOOL ASocket::SecureDataConnection(TcpConnection& data)
{
    if (!m_tls)
        return TRUE;
    const TcpResult secured =
        m_preparedDataTls
            ? data.continueTls(std::move(m_preparedDataTls), m_waits)
            : data.startTls(*m_tls, certificateHost(m_strServer), &m_connection, m_waits);
    if (!secured.ok())
        return FailTcp(secured, FtpProblem::SendStalled, &data);
    const TlsPeer peer = data.tls()->peer();
    if (peer.fingerprint != m_strServerFingerprint) {
        Fail(FtpProblem::CertificateRejected);
        m_outcome.detail = "the data connection showed another certificate than the server";
        m_outcome.fingerprint = peer.fingerprint;
        return FALSE;
    }
    return TRUE;
}

BOOL ASocket::AcceptDataConnection(TcpConnection& listening, TcpConnection& data,
                                   bool serverSends)
{
    TcpAddress server;
    if (const TcpResult peer = m_connection.peerAddress(server); !peer.ok())
        return FailTcp(peer, FtpProblem::SocketError);

    const auto deadline = SocketDeadline(m_waits);
    for (;;) {
        const std::string& buffered = m_reader.buffered();
        const bool doneSaid = serverSends && !buffered.empty() && buffered[0] == '2';
        if (buffered.empty() || doneSaid) {
            // Once the server says it is done, its connection is there already or never comes.
            const auto until =
                doneSaid ? std::min(deadline, SocketClock::now() +
                                                  std::chrono::milliseconds(kLateReasonMs))
                         : deadline;
            const TcpResult accepted =
                listening.acceptFrom(server, data, m_connection, until, m_waits);
            if (accepted.ok())
                return TRUE;
            if (accepted.status != TcpStatus::OtherReady)
                return FailTcp(accepted, FtpProblem::NoDataConnection);
            if (doneSaid)
                return Fail(FtpProblem::NoDataConnection);
        }
        // Before it connects, the server answers on the control connection only when it gives
        // up on the transfer; one more preliminary reply changes nothing.
        const char* reply = ReadReplyUntil(deadline, true);
        if (!reply)
            return FALSE;
        if (!ReplyReader::isPreliminary(reply))
            return Fail(FtpProblem::BadReply, reply);
    }
}

BOOL ASocket::SendData(TcpConnection& data, const void* bytes, size_t size)
{
    const TcpResult sent = data.sendAll(bytes, size, m_waits);
    return sent.ok() ? TRUE : FailTcp(sent, FtpProblem::SendStalled, &data);
}

BOOL ASocket::CheckStoredSize(size_t sent)
{
    if (m_bSizeUnknown)
        return TRUE;
    const char* reply = SendCommand("SIZE " + m_strTempName + "\r\n");
    if (!reply)
        return FALSE;
    unsigned long long stored = 0;
    if (!startsWith(reply, "213") || !parseSize(reply, stored)) {
        // Nothing to compare: the picture goes up unchecked, which is said once a connection.
        m_bSizeUnknown = unknownCommand(reply);
        if (!m_bSizeUncheckedRaised)
            m_bSizeUncheckedRaised = m_bSizeUncheckedOwed = true;
        return TRUE;
    }
    if (stored == sent)
        return TRUE;
    Fail(FtpProblem::SizeMismatch);
    m_outcome.command = withoutLineEnd(m_strStorCommand);
    m_outcome.stored = stored;
    m_outcome.sent = sent;
    return FALSE;
}

bool ASocket::TakeSizeUncheckedNotice()
{
    return std::exchange(m_bSizeUncheckedOwed, false);
}

void ASocket::TakeLateReason()
{
    if (!m_bReplyOwed || !IsOpen())
        return;
    const FtpOutcome failure = m_outcome;
    const auto deadline =
        SocketClock::now() + std::chrono::milliseconds(std::min(m_waits.timeoutMs, kLateReasonMs));
    const char* reply = ReadReplyUntil(deadline, false);
    if (reply && (reply[0] == '4' || reply[0] == '5'))
        Fail(FtpProblem::BadReply, reply);
    else if (m_outcome.problem != FtpProblem::ServiceClosing)
        m_outcome = failure;
}

const char* ASocket::ReadReply()
{
    return ReadReplyUntil(SocketDeadline(m_waits), false);
}

const char* ASocket::ReadReplyUntil(SocketClock::time_point deadline, bool goAhead)
{
    m_szReply[0] = '\0';
    if (!IsOpen()) {
        FailTcp(TcpResult::failed(ENOTSOCK), FtpProblem::SocketError);
        return nullptr;
    }
    std::string reply;
    for (;;) {
        const ReplyReader::Result taken = m_reader.take(reply);
        if (taken == ReplyReader::Result::TooLong) {
            Fail(FtpProblem::TooLong);
            Close(); // what follows cannot be told apart from the rest of it
            return nullptr;
        }
        if (taken == ReplyReader::Result::Reply) {
            if (reply.rfind("421", 0) == 0) {
                // Whatever it was answering, the server is closing the connection: so is this
                // side, at once, whether or not its close has arrived yet.
                m_bReplyOwed = false;
                Fail(FtpProblem::ServiceClosing, reply);
                Close();
                return nullptr;
            }
            const bool preliminary = ReplyReader::isPreliminary(reply);
            if (preliminary && ++m_nPreliminaries > kMaxPreliminaryReplies) {
                Fail(FtpProblem::EndlessPreliminary);
                Close(); // its final reply could not be told apart from the rest
                return nullptr;
            }
            if (!preliminary || goAhead) {
                if (!preliminary)
                    m_bReplyOwed = false;
                reply.resize(std::min(reply.size(), sizeof m_szReply - 1));
                std::memcpy(m_szReply, reply.data(), reply.size());
                m_szReply[reply.size()] = '\0';
                return m_szReply;
            }
        }
        // Looked at on every pass: a TLS read may give what it holds already without waiting,
        // and so without the wait's own look at the time.
        if (SocketWaitEnded(deadline, m_waits)) {
            FailTcp({TcpStatus::TimedOut, ETIMEDOUT}, FtpProblem::NoReply);
            return nullptr;
        }
        if (taken == ReplyReader::Result::Reply)
            continue; // its final reply follows, perhaps received already
        char chunk[kReceiveChunk];
        size_t got = 0;
        const TcpResult received =
            m_connection.receive(chunk, sizeof chunk, got, deadline, m_waits);
        if (received.ok()) {
            m_reader.append(std::string_view(chunk, got));
            continue;
        }
        if (received.status == TcpStatus::Closed) {
            m_reader.clear();
            m_bReplyOwed = false;
        }
        FailTcp(received, FtpProblem::NoReply);
        return nullptr;
    }
}

BOOL ASocket::CheckReply(const char* reply, char digit)
{
    if (!reply)
        return FALSE;
    if (reply[0] == digit)
        return TRUE;
    return Fail(FtpProblem::BadReply, reply);
}
