// One TCP connection of the FTP client: the control connection, a listening data socket or an
// accepted data connection.
//
// Every wait is bounded by SocketTimeoutMs() and runs the socket wait hook while it lasts. A
// failed call leaves its reason for WSAGetLastError() and ShowLastProblem() (ftp/ftp_errors.h).
#pragma once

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
    // Connects to a dotted IPv4 address or a host name; a name that does not resolve fails with
    // EINVAL, a connect that takes longer than the time limit with ETIMEDOUT.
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

    // Opens the session on a connected control connection: greeting, USER, PASS.
    BOOL Login(const std::string& server, const std::string& login, const std::string& password,
               const std::string& fileName);
    static std::string GetBaseName(const std::string& fileName);
    const std::string& GetServer() const { return m_strServer; }
    std::string GetTitle() const { return m_strTitle; }

    // Sends one command (with its CR LF) and reads its complete reply into m_szReply. Null
    // when the command could not be sent or no reply came.
    const char* SendCommand(const std::string& command);
    const char* SendPort(const ASocket& listening);
    const char* SendMode(char mode);
    const char* SendType(char type);
    const std::string& BuildStorCommand();
    // DELE of the final name (a refusal is normal before the first image), RNFR of the
    // temporary name (must be answered 3xx), RNTO of the final name (2xx). Null when a step
    // failed.
    const char* RenameUpload();
    // Title "Socket Error" and a box with the text of the last socket error.
    void ReportError();

    // Reads the next complete reply (one line, or a multi-line reply up to its last line) into
    // m_szReply. Null when none came in time, the server closed the connection or the reply
    // grew beyond any sensible size.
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
    void DiscardStaleInput();

    std::string m_strLastCommand; // the last command sent, as it may be shown
    std::string m_strInput;       // received bytes not yet taken as a reply
    bool m_bOutOfStep = false;    // a reply was given up on; what arrives late is stale
};
