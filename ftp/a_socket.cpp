#include "ftp/a_socket.h"

#include "ftp/ftp_errors.h"
#include "ftp/socket_wait.h"
#include "platform/main_window_texts.h"
#include "platform/message_box.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr size_t kReceiveChunk = 4096;
// How long a failed transfer waits for the server's own reason.
constexpr int kLateReasonMs = 2000;
// getaddrinfo() knows no such name.
constexpr int kNoSuchHost = -1;

BOOL fail(int error, const std::string& command = std::string())
{
    WSASetLastError(error);
    SetLastProblem(FtpProblem::SocketError, command);
    return FALSE;
}

bool startsWith(const char* reply, const char* code)
{
    return reply && std::strncmp(reply, code, std::strlen(code)) == 0;
}

// Names under "invalid" never exist (RFC 6761): nobody needs to be asked about them.
bool isReservedInvalidName(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    const std::string_view suffix = ".invalid";
    return name == "invalid" ||
           (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
}

int lookupError(int rc, int systemError)
{
    switch (rc) {
    case EAI_SYSTEM:
        return systemError ? systemError : EINVAL;
    case EAI_MEMORY:
        return ENOMEM;
    case EAI_BADFLAGS:
    case EAI_FAMILY:
    case EAI_SERVICE:
    case EAI_SOCKTYPE:
        return EINVAL;
    default: // no such name, no address for it, or no name server that could say
        return kNoSuchHost;
    }
}

// The IPv4 address of a dotted address or a host name. The name is looked up on a thread of
// its own so that the wait stays bounded and the window keeps repainting; a lookup that
// outlives the wait finishes unseen. Gives 0, kNoSuchHost, ETIMEDOUT or another errno value.
int resolveIPv4(const std::string& host, in_addr& address, SocketClock::time_point deadline)
{
    if (::inet_pton(AF_INET, host.c_str(), &address) == 1)
        return 0;
    if (isReservedInvalidName(host))
        return kNoSuchHost;
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        int error = kNoSuchHost;
        in_addr address{};
    };
    auto lookup = std::make_shared<Lookup>();
    auto run = [lookup, host] {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
        const int systemError = errno;
        std::lock_guard<std::mutex> lock(lookup->mutex);
        if (rc == 0 && found) {
            lookup->address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
            lookup->error = 0;
        } else if (rc != 0) {
            lookup->error = lookupError(rc, systemError);
        }
        if (found)
            ::freeaddrinfo(found);
        lookup->finished = true;
        lookup->done.notify_all();
    };
    try {
        std::thread(run).detach();
    } catch (const std::system_error&) {
        run(); // no thread to spare: look the name up here
    }
    std::unique_lock<std::mutex> lock(lookup->mutex);
    while (!lookup->finished) {
        if (SocketClock::now() >= deadline)
            return ETIMEDOUT;
        if (!lookup->done.wait_for(lock, std::chrono::milliseconds(50),
                                   [&] { return lookup->finished; })) {
            lock.unlock();
            RunSocketWaitHook();
            lock.lock();
        }
    }
    address = lookup->address;
    return lookup->error;
}
} // namespace

ASocket::~ASocket()
{
    Close();
}

BOOL ASocket::Create()
{
    Close();
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(errno);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
        int error = errno;
        ::close(fd);
        return fail(error);
    }
    m_hSocket = fd;
    return TRUE;
}

BOOL ASocket::Connect(const std::string& host, int port)
{
    if (!IsOpen())
        return fail(ENOTSOCK);
    if (port < 1 || port > 65535)
        return fail(EINVAL);
    const auto deadline = SocketDeadline();
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(uint16_t(port));
    if (int error = resolveIPv4(host, peer.sin_addr, deadline)) {
        if (error != kNoSuchHost)
            return fail(error);
        SetLastProblem(FtpProblem::HostNotFound, host);
        return FALSE;
    }
    if (::connect(m_hSocket, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0)
        return TRUE;
    if (errno != EINPROGRESS && errno != EINTR)
        return fail(errno);
    pollfd pending{m_hSocket, POLLOUT, 0};
    int ready = PollUntil(&pending, 1, deadline);
    if (ready == 0)
        return fail(ETIMEDOUT);
    if (ready < 0)
        return fail(errno);
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return fail(errno);
    return error ? fail(error) : TRUE;
}

BOOL ASocket::Listen(int backlog)
{
    if (!IsOpen())
        return fail(ENOTSOCK);
    return ::listen(m_hSocket, backlog) == 0 ? TRUE : fail(errno);
}

BOOL ASocket::AcceptDataConnection(ASocket& connection, ASocket& control,
                                   const std::string& command)
{
    if (!IsOpen() || !control.IsOpen())
        return fail(ENOTSOCK, command);
    sockaddr_in server{};
    socklen_t serverLength = sizeof server;
    if (::getpeername(control.m_hSocket, reinterpret_cast<sockaddr*>(&server), &serverLength) != 0)
        return fail(errno, command);

    const auto deadline = SocketDeadline();
    for (;;) {
        bool serverSpoke = !control.m_reader.buffered().empty();
        if (!serverSpoke) {
            pollfd fds[2] = {{m_hSocket, POLLIN, 0}, {control.m_hSocket, POLLIN, 0}};
            int ready = PollUntil(fds, 2, deadline);
            if (ready == 0) {
                SetLastProblem(FtpProblem::NoDataConnection, command);
                return FALSE;
            }
            if (ready < 0)
                return fail(errno, command);
            serverSpoke = !(fds[0].revents & POLLIN);
        }
        if (serverSpoke) {
            // Before it connects, the server answers on the control connection only when it
            // gives up on the transfer; one more preliminary reply changes nothing.
            const char* reply = control.ReadReplyUntil(deadline, true);
            if (!reply)
                return FALSE;
            if (ReplyReader::isPreliminary(reply))
                continue;
            SetLastProblem(FtpProblem::BadReply, command, reply);
            return FALSE;
        }
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        int fd = ::accept4(m_hSocket, reinterpret_cast<sockaddr*>(&peer), &peerLength,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                continue;
            return fail(errno, command);
        }
        // Anyone else who reaches the port could hand us a file of their own.
        if (peer.sin_family != AF_INET || peer.sin_addr.s_addr != server.sin_addr.s_addr) {
            ::close(fd);
            continue;
        }
        connection.Close();
        connection.m_hSocket = fd;
        return TRUE;
    }
}

BOOL ASocket::SendAll(const void* data, size_t size, const std::string& command)
{
    if (!IsOpen())
        return fail(ENOTSOCK, command);
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t sent = ::send(m_hSocket, next, size, MSG_NOSIGNAL);
        if (sent > 0) {
            next += sent;
            size -= size_t(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return fail(errno, command);
        pollfd writable{m_hSocket, POLLOUT, 0};
        int ready = PollUntil(&writable, 1, SocketDeadline());
        if (ready == 0) {
            SetLastProblem(FtpProblem::SendStalled, command);
            return FALSE;
        }
        if (ready < 0)
            return fail(errno, command);
    }
    return TRUE;
}

void ASocket::Close()
{
    if (m_hSocket >= 0) {
        ::close(m_hSocket);
        m_hSocket = -1;
    }
    m_reader.clear();
    m_bReplyOwed = false;
}

bool ASocket::HasBeenClosedByPeer()
{
    if (!IsOpen())
        return true;
    if (m_reader.buffered().rfind("421", 0) == 0)
        return true;
    pollfd fd{m_hSocket, POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0)
        return false;
    if (fd.revents & (POLLERR | POLLHUP | POLLNVAL))
        return true;
    char head[3];
    const ssize_t n = ::recv(m_hSocket, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
           (n == 3 && std::string(head, 3) == "421");
}

BOOL ASocket::GetSockName(std::string& address, int& port) const
{
    if (!IsOpen())
        return fail(ENOTSOCK);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return fail(errno);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
    address = text;
    port = ntohs(local.sin_port);
    return TRUE;
}

BOOL ASocket::Login(const std::string& server, const std::string& login,
                    const std::string& password, const std::string& fileName)
{
    m_strServer = server;
    m_strLogin = login;
    m_strPassword = password;
    m_strFileName = fileName;
    m_strTempName = GetTempName(fileName);
    m_strTitle = "Qamo -- Connected to: " + server;
    m_bSizeUnknown = false;
    mainWindowTexts().setStatusText("Trying to connect", false);

    // The greeting answers no command: the server owes it from the start.
    m_strLastCommand.clear();
    m_bReplyOwed = true;
    const char* reply = ReadReply();
    if (startsWith(reply, "220")) {
        reply =
            SendLine("USER " + m_strLogin + "\r\n", "USER " + m_strLogin) ? ReadReply() : nullptr;
        if (startsWith(reply, "331")) {
            std::string pass = "PASS " + m_strPassword + "\r\n";
            bool sent = SendLine(pass, "PASS");
            ::explicit_bzero(pass.data(), pass.size()); // the command's copy does not linger
            reply = sent ? ReadReply() : nullptr;
        }
        // 230 right after USER: the server asks no password.
        if (startsWith(reply, "230")) {
            mainWindowTexts().setStatusText("Ready", false);
            mainWindowTexts().setTitle(m_strTitle);
            return TRUE;
        }
    }
    // A reply with another code refuses the login; without a reply, the reason is shown.
    ShowMessageBox(reply ? std::string("Incorrect Login") : ProblemText(LastFailure()),
                   "Login Error", MB_OK | MB_ICONERROR);
    Close();
    return FALSE;
}

std::string ASocket::GetBaseName(const std::string& fileName)
{
    return fileName.substr(0, fileName.find('.'));
}

std::string ASocket::GetTempName(const std::string& fileName)
{
    const size_t slash = fileName.rfind('/');
    const size_t lastPart = slash == std::string::npos ? 0 : slash + 1;
    std::string temp =
        fileName.substr(0, lastPart) + GetBaseName(fileName.substr(lastPart)) + ".tmp";
    // Stored under the final name itself, the picture would be deleted before the rename.
    return temp == fileName ? fileName + ".tmp" : temp;
}

BOOL ASocket::SendLine(const std::string& text, const std::string& shownAs)
{
    if (m_bReplyOwed && !CatchUp())
        return FALSE;
    m_strLastCommand = shownAs;
    m_szReply[0] = '\0';
    if (!SendAll(text.data(), text.size(), shownAs))
        return FALSE;
    m_bReplyOwed = true;
    return TRUE;
}

// The final reply to a command given up on is still to come. It is awaited and dropped before
// anything else is sent, so that no later command takes it for its own; a server that does not
// send it within the time limit is not spoken to again.
BOOL ASocket::CatchUp()
{
    if (ReadReplyUntil(SocketDeadline(), false))
        return TRUE;
    if (LastProblem() == FtpProblem::NoReply)
        Close();
    return FALSE;
}

namespace
{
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
} // namespace

const char* ASocket::SendCommand(const std::string& command)
{
    if (!SendLine(command, withoutLineEnd(command)))
        return nullptr;
    return ReadReply();
}

const char* ASocket::SendTransferCommand(const std::string& command)
{
    if (!SendLine(command, withoutLineEnd(command)))
        return nullptr;
    return ReadReplyUntil(SocketDeadline(), true);
}

std::string ASocket::BuildPortCommand(const std::string& address, int port)
{
    std::string hostPart = address;
    std::replace(hostPart.begin(), hostPart.end(), '.', ',');
    return "PORT " + hostPart + "," + std::to_string(port / 256) + "," +
           std::to_string(port % 256) + "\r\n";
}

const char* ASocket::SendPort(const ASocket& listening)
{
    std::string unused;
    std::string address;
    int dataPort = 0;
    int controlPort = 0;
    if (!listening.GetSockName(unused, dataPort) || !GetSockName(address, controlPort))
        return nullptr;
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

const std::string& ASocket::BuildStorCommand()
{
    m_strStorCommand = "STOR " + m_strTempName + "\r\n";
    return m_strStorCommand;
}

const char* ASocket::RenameUpload()
{
    // Before the first image there is nothing to delete, so DELE may well be refused.
    if (!SendCommand("DELE " + m_strFileName + "\r\n"))
        return nullptr;
    const char* reply = SendCommand("RNFR " + m_strTempName + "\r\n");
    if (!CheckReply(reply, '3'))
        return nullptr;
    reply = SendCommand("RNTO " + m_strFileName + "\r\n");
    return CheckReply(reply, '2') ? reply : nullptr;
}

BOOL ASocket::CheckStoredSize(size_t sent)
{
    if (m_bSizeUnknown)
        return TRUE;
    const char* reply = SendCommand("SIZE " + m_strTempName + "\r\n");
    if (!reply)
        return FALSE;
    if (startsWith(reply, "500") || startsWith(reply, "502")) {
        m_bSizeUnknown = true;
        return TRUE;
    }
    // Any other answer leaves this file's size unknown: nothing to compare.
    unsigned long long stored = 0;
    if (!startsWith(reply, "213") || !parseSize(reply, stored) || stored == sent)
        return TRUE;
    SetLastSizeMismatch(withoutLineEnd(m_strStorCommand), stored, sent);
    return FALSE;
}

void ASocket::TakeLateReason()
{
    if (!m_bReplyOwed || !IsOpen())
        return;
    const FtpFailure failure = LastFailure();
    const auto deadline =
        SocketClock::now() + std::chrono::milliseconds(std::min(SocketTimeoutMs(), kLateReasonMs));
    const char* reply = ReadReplyUntil(deadline, false);
    if (reply && (reply[0] == '4' || reply[0] == '5'))
        SetLastProblem(FtpProblem::BadReply, m_strLastCommand, reply);
    else if (LastProblem() != FtpProblem::ServiceClosing)
        SetLastFailure(failure);
}

void ASocket::ReportError()
{
    // A server name that does not resolve is told in words of its own.
    ShowLastProblem();
}

const char* ASocket::ReadReply()
{
    return ReadReplyUntil(SocketDeadline(), false);
}

const char* ASocket::ReadReplyUntil(SocketClock::time_point deadline, bool goAhead)
{
    m_szReply[0] = '\0';
    if (!IsOpen()) {
        fail(ENOTSOCK, m_strLastCommand);
        return nullptr;
    }
    std::string reply;
    for (;;) {
        switch (m_reader.take(reply)) {
        case ReplyReader::Result::TooLong:
            SetLastProblem(FtpProblem::TooLong, m_strLastCommand);
            Close(); // what follows cannot be told apart from the rest of it
            return nullptr;
        case ReplyReader::Result::Reply:
            if (reply.rfind("421", 0) == 0) {
                // Whatever it was answering, the server is closing the connection.
                m_bReplyOwed = false;
                SetLastProblem(FtpProblem::ServiceClosing, m_strLastCommand, reply);
                return nullptr;
            }
            if (ReplyReader::isPreliminary(reply)) {
                if (!goAhead)
                    continue; // its final reply follows
            } else {
                m_bReplyOwed = false;
            }
            reply.resize(std::min(reply.size(), sizeof m_szReply - 1));
            std::memcpy(m_szReply, reply.data(), reply.size());
            m_szReply[reply.size()] = '\0';
            return m_szReply;
        case ReplyReader::Result::Incomplete:
            break;
        }
        pollfd readable{m_hSocket, POLLIN, 0};
        int ready = PollUntil(&readable, 1, deadline);
        if (ready == 0) {
            SetLastProblem(FtpProblem::NoReply, m_strLastCommand);
            return nullptr;
        }
        if (ready < 0) {
            fail(errno, m_strLastCommand);
            return nullptr;
        }
        char chunk[kReceiveChunk];
        ssize_t got = ::recv(m_hSocket, chunk, sizeof chunk, 0);
        if (got > 0) {
            m_reader.append(std::string_view(chunk, size_t(got)));
        } else if (got == 0) {
            SetLastProblem(FtpProblem::Closed, m_strLastCommand);
            m_reader.clear();
            m_bReplyOwed = false;
            return nullptr;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            fail(errno, m_strLastCommand);
            return nullptr;
        }
    }
}

BOOL ASocket::CheckReply(const char* reply, char digit)
{
    if (!reply)
        return FALSE;
    if (reply[0] == digit)
        return TRUE;
    SetLastProblem(FtpProblem::BadReply, m_strLastCommand, reply);
    return FALSE;
}
