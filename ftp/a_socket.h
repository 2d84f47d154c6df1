// One TCP connection of the FTP client: the control connection, a listening data socket or an
// accepted data connection.
//
// Every wait is bounded by SocketTimeoutMs() and runs the socket wait hook while it lasts. A
// failed call leaves its reason for WSAGetLastError() and ShowLastProblem() (ftp/ftp_errors.h).
#pragma once

#include "ftp/reply_reader.h"
#include "ftp/socket_wait.h"
#include "platform/types.h"

#include <cstddef>
#include <string>

class ASocket
{
  public:
    ASocket() = default;
    ~ASocket();
    ASocket(const ASocket&) = delete;
    ASocket& operator=(const ASocket&) = delete;

    // A new TCP socket (IPv4, any local address, a port chosen by the system) in place of the
    // one held, if any.
    BOOL Create();
    // Connects to a dotted IPv4 address or a host name; a name that does not resolve fails as
    // HostNotFound, a connect that takes longer than the time limit with ETIMEDOUT.
    BOOL Connect(const std::string& host, int port);
    BOOL Listen(int backlog);
    // On a listening socket: waits for the server's data connection and hands it to
    // `connection`. Only a connection from the control connection's peer is taken; any other is
    // closed at once. A reply that arrives on the control connection meanwhile ends the wait,
    // as the server then will not connect. `command` names the transfer in messages.
    BOOL AcceptDataConnection(ASocket& connection, ASocket& control, const std::string& command);
    // Sends every byte, waiting at most the time limit for the peer to take more.
    BOOL SendAll(const void* data, size_t size, const std::string& command);
    // Closes the socket if one is open; does nothing otherwise.
    void Close();
    bool IsOpen() const { return m_hSocket >= 0; }
    // Without waiting: whether the server has closed this connection, or said it is closing it
    // (421, as servers do after an idle time), since it was last used.
    bool HasBeenClosedByPeer();
    // Local address as dotted text and local port.
    BOOL GetSockName(std::string& address, int& port) const;

    // Opens the session on a connected control connection: greeting, USER, PASS. A refusal
    // shows "Incorrect Login"; a server that does not answer, closes or is closing shows what
    // happened.
    BOOL Login(const std::string& server, const std::string& login, const std::string& password,
               const std::string& fileName);
    static std::string GetBaseName(const std::string& fileName);
    // The name each image is stored under before the rename: in the final name's folder, the
    // base name of its last part and ".tmp"; the final name and ".tmp" where that would be the
    // final name itself.
    static std::string GetTempName(const std::string& fileName);
    const std::string& GetServer() const { return m_strServer; }
    std::string GetTitle() const { return m_strTitle; }

    // Sends one command (with its CR LF) and reads its final reply into m_szReply, passing
    // over preliminary (1xx) ones. Null when the command could not be sent, no reply came or
    // the server is closing the connection (421).
    const char* SendCommand(const std::string& command);
    // As SendCommand, for a command that opens a transfer: gives its first reply, the go-ahead
    // (1xx) or a refusal. The final reply is then read with ReadReply().
    const char* SendTransferCommand(const std::string& command);
    const char* SendPort(const ASocket& listening);
    const char* SendMode(char mode);
    const char* SendType(char type);
    const std::string& BuildStorCommand();
    // DELE of the final name (a refusal is normal before the first image), RNFR of the
    // temporary name (must be answered 3xx), RNTO of the final name (2xx). Null when a step
    // failed.
    const char* RenameUpload();
    // Asks the server the size of the temporary name (in binary type) and compares it with
    // the bytes sent; FALSE, with both numbers recorded, when they differ. A server that does
    // not know SIZE is not asked again on this connection.
    BOOL CheckStoredSize(size_t sent);
    // After a transfer failed on its data connection: the server's final reply to it, when it
    // comes within a short time, becomes the failure shown. When it comes later, the next
    // command waits for it first.
    void TakeLateReason();
    // Title "Socket Error" and a box with the text of the last socket error, or saying that
    // the server name could not be found.
    void ReportError();

    // Reads the final reply to the last command (one line, or a multi-line reply up to its
    // last line) into m_szReply, passing over preliminary ones. Null when none came in time,
    // the server closed the connection or is closing it, or the reply grew beyond any sensible
    // size (the connection is then closed).
    const char* ReadReply();
    // TRUE when `reply` is a reply whose code begins with `digit`; otherwise records the
    // failure of the last command (a BadReply when there is a reply) and gives FALSE.
    BOOL CheckReply(const char* reply, char digit);
    // The PORT command for a local address and data port.
    static std::string BuildPortCommand(const std::string& address, int port);

  protected:
    int m_hSocket = -1;

    std::string m_strServer;
    std::string m_strLogin;
    std::string m_strPassword;
    std::string m_strFileName;
    std::string m_strStorCommand;
    std::string m_strTempName;
    std::string m_strTitle;
    char m_szReply[500] = {};

  private:
    BOOL SendLine(const std::string& text, const std::string& shownAs);
    // The next reply: with `goAhead` a preliminary one ends the read too.
    const char* ReadReplyUntil(SocketClock::time_point deadline, bool goAhead);
    BOOL CatchUp();

    std::string m_strLastCommand; // the last command sent, as it may be shown
    ReplyReader m_reader;         // received bytes not yet taken as a reply
    // The final reply to m_strLastCommand has not been read yet: a command given up on, or a
    // transfer under way.
    bool m_bReplyOwed = false;
    bool m_bSizeUnknown = false; // the server does not know SIZE
};
