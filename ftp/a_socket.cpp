#include "ftp/a_socket.h"

#include "ftp/ftp_errors.h"
#include "ftp/socket_wait.h"
#include "platform/main_window_texts.h"
#include "platform/message_box.h"

#include <algorithm>
#include <arpa/inet.h>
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
// No reply this program asks for comes near this; a server that sends more is not speaking FTP.
constexpr size_t kMaxReplyBytes = 16384;
constexpr size_t kReceiveChunk = 4096;

BOOL fail(int error, const std::string& command = std::string())
{
    WSASetLastError(error);
    SetLastProblem(FtpProblem::SocketError, command);
    return FALSE;
}

// Length of the complete reply at the start of input, or 0 while it is still incomplete. A
// line ends at LF (CR LF from every real server); a reply whose first line is "ddd-" goes on to
// the line that starts with the same code and a space.
size_t completeReplyLength(std::string_view input)
{
    size_t end = input.find('\n');
    if (end == std::string_view::npos)
        return 0;
    std::string_view first = input.substr(0, end);
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    bool multiLine = first.size() >= 4 && digit(first[0]) && digit(first[1]) && digit(first[2]) &&
                     first[3] == '-';
    if (!multiLine)
        return end + 1;
    std::string_view code = first.substr(0, 3);
    for (size_t start = end + 1;; start = end + 1) {
        end = input.find('\n', start);
        if (end == std::string_view::npos)
            return 0;
        std::string_view line = input.substr(start, end - start);
        if (line.substr(0, 3) == code && (line.size() == 3 || line[3] == ' ' || line[3] == '\r'))
            return end + 1;
    }
}

bool startsWith(const char* reply, const char* code)
{
    return reply && std::strncmp(reply, code, std::strlen(code)) == 0;
}

// The IPv4 address of a dotted address or a host name. The name is looked up on a thread of
// its own so that the wait stays bounded and the window keeps repainting; a lookup that
// outlives the wait finishes unseen. Gives 0, EINVAL (no such name) or ETIMEDOUT.
int resolveIPv4(const std::string& host, in_addr& address, SocketClock::time_point deadline)
{
    if (::inet_pton(AF_INET, host.c_str(), &address) == 1)
        return 0;
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        int error = EINVAL;
        in_addr address{};
    };
    auto lookup = std::make_shared<Lookup>();
    auto run = [lookup, host] {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
        std::lock_guard<std::mutex> lock(lookup->mutex);
        if (rc == 0 && found) {
            lookup->address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
            lookup->error = 0;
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
    if (int error = resolveIPv4(host, peer.sin_addr, deadline))
        return fail(error);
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

    // The server answers on the control connection only when it gives up on the transfer.
    auto serverSpoke = [&]() -> BOOL {
        if (const char* reply = control.ReadReply())
            SetLastProblem(FtpProblem::BadReply, command, reply);
        return FALSE;
    };
    const auto deadline = SocketDeadline();
    for (;;) {
        if (!control.m_strInput.empty())
            return serverSpoke();
        pollfd fds[2] = {{m_hSocket, POLLIN, 0}, {control.m_hSocket, POLLIN, 0}};
        int ready = PollUntil(fds, 2, deadline);
        if (ready == 0) {
            SetLastProblem(FtpProblem::NoDataConnection, command);
            return FALSE;
        }
        if (ready < 0)
            return fail(errno, command);
        if (!(fds[0].revents & POLLIN))
            return serverSpoke();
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
    m_strInput.clear();
    m_bOutOfStep = false;
}

bool ASocket::HasBeenClosedByPeer()
{
    if (!IsOpen())
        return true;
    if (m_strInput.rfind("421", 0) == 0)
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
    m_strTempName = GetBaseName(fileName) + ".tmp";
    m_strTitle = "Qamo -- Connected to: " + server;
    mainWindowTexts().setStatusText("Trying to connect", false);

    bool loggedIn = false;
    m_strLastCommand = "(greeting)";
    if (startsWith(ReadReply(), "220") &&
        SendLine("USER " + m_strLogin + "\r\n", "USER " + m_strLogin)) {
        const char* reply = ReadReply();
        if (startsWith(reply, "230")) {
            loggedIn = true; // the server asks no password
        } else if (startsWith(reply, "331")) {
            std::string pass = "PASS " + m_strPassword + "\r\n";
            bool sent = SendLine(pass, "PASS");
            ::explicit_bzero(pass.data(), pass.size()); // the command's copy does not linger
            loggedIn = sent && startsWith(ReadReply(), "230");
        }
    }
    if (!loggedIn) {
        ShowMessageBox("Incorrect Login", "Login Error", MB_OK | MB_ICONERROR);
        Close();
        return FALSE;
    }
    mainWindowTexts().setStatusText("Ready", false);
    mainWindowTexts().setTitle(m_strTitle);
    return TRUE;
}

std::string ASocket::GetBaseName(const std::string& fileName)
{
    return fileName.substr(0, fileName.find('.'));
}

BOOL ASocket::SendLine(const std::string& text, const std::string& shownAs)
{
    m_strLastCommand = shownAs;
    m_szReply[0] = '\0';
    DiscardStaleInput();
    return SendAll(text.data(), text.size(), shownAs);
}

const char* ASocket::SendCommand(const std::string& command)
{
    std::string shown = command;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r'))
        shown.pop_back();
    if (!SendLine(command, shown))
        return nullptr;
    return ReadReply();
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
    m_strLastCommand = "PORT";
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

void ASocket::ReportError()
{
    ShowSocketError();
}

const char* ASocket::ReadReply()
{
    m_szReply[0] = '\0';
    if (!IsOpen()) {
        fail(ENOTSOCK, m_strLastCommand);
        return nullptr;
    }
    const auto deadline = SocketDeadline();
    for (;;) {
        size_t length = completeReplyLength(m_strInput);
        if (length > kMaxReplyBytes || (length == 0 && m_strInput.size() > kMaxReplyBytes)) {
            SetLastProblem(FtpProblem::TooLong, m_strLastCommand);
            m_strInput.clear();
            m_bOutOfStep = true;
            return nullptr;
        }
        if (length > 0) {
            size_t kept = std::min(length, sizeof m_szReply - 1);
            std::memcpy(m_szReply, m_strInput.data(), kept);
            m_szReply[kept] = '\0';
            m_strInput.erase(0, length);
            return m_szReply;
        }
        pollfd readable{m_hSocket, POLLIN, 0};
        int ready = PollUntil(&readable, 1, deadline);
        if (ready == 0) {
            SetLastProblem(FtpProblem::NoReply, m_strLastCommand);
            m_strInput.clear();
            m_bOutOfStep = true;
            return nullptr;
        }
        if (ready < 0) {
            fail(errno, m_strLastCommand);
            return nullptr;
        }
        char chunk[kReceiveChunk];
        ssize_t got = ::recv(m_hSocket, chunk, sizeof chunk, 0);
        if (got > 0) {
            m_strInput.append(chunk, size_t(got));
        } else if (got == 0) {
            SetLastProblem(FtpProblem::Closed, m_strLastCommand);
            m_strInput.clear();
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

void ASocket::DiscardStaleInput()
{
    if (!m_bOutOfStep || !IsOpen())
        return;
    m_bOutOfStep = false;
    m_strInput.clear();
    char chunk[kReceiveChunk];
    for (size_t dropped = 0; dropped < 4 * kMaxReplyBytes;) {
        ssize_t got = ::recv(m_hSocket, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got <= 0)
            break; // nothing more waiting, or closed: the next reply will tell
        dropped += size_t(got);
    }
}
