// The FTP session on one control connection: login, the commands and the pieces of an image's
// transfer. Bytes travel through a TcpConnection, replies are framed by a ReplyReader; this
// class knows what to send and which reply a step takes.
//
// Every wait is bounded by the session's Waits(), on the data connections too. A step that fails
// gives null or FALSE and leaves what happened in Outcome(); nothing is shown from here.
#pragma once

#include "ftp/ftp_outcome.h"
#include "ftp/reply_reader.h"
#include "ftp/socket_wait.h"
#include "ftp/tcp_connection.h"
#include "ftp/tls_stream.h"
#include "platform/types.h"

#include <cstddef>
#include <memory>
#include <string>

class ASocket
{
  public:
    ASocket() = default;
    ~ASocket() = default;
    ASocket(const ASocket&) = delete;
    ASocket& operator=(const ASocket&) = delete;

    // How the next openings speak: kept across Create, Connect and Login.
    void SetOptions(const FtpOptions& options) { m_options = options; }
    const FtpOptions& Options() const { return m_options; }
    // How this session's waits are bounded, from the next wait on; nothing else changes them.
    void SetWaits(const SocketWaits& waits);
    const SocketWaits& Waits() const { return m_waits; }

    // A new control socket in place of the one held, if any.
    BOOL Create();
    // Connects to an IPv4 or IPv6 address or a host name (each of its addresses in turn); a
    // name that does not resolve fails as HostNotFound, a connect that takes longer than the
    // time limit with ETIMEDOUT.
    BOOL Connect(const std::string& host, int port);
    // Closes the connection if one is open; does nothing otherwise.
    void Close();
    bool IsOpen() const { return m_connection.isOpen(); }
    // Without waiting: whether the server has closed this connection, or said it is closing it
    // (421, as servers do after an idle time), since it was last used.
    bool HasBeenClosedByPeer();
    // Local address of the control connection as dotted text, and its port.
    BOOL GetSockName(std::string& address, int& port);

    // Opens the session on a connected control connection: greeting, USER, PASS. A reply with
    // another code than the step takes is LoginRefused; a server that does not answer, closes
    // or is closing says so in the outcome. The connection is closed when the login fails.
    // With TLS, AUTH TLS and the handshake come before USER, and the certificate must be trusted
    // (or be the one the options trust) before anything else is sent; PBSZ 0 and PROT P follow
    // the login, so that every data connection is encrypted too. The password goes out with PASS
    // and is not kept.
    BOOL Login(const std::string& server, const std::string& login, const std::string& password,
               const std::string& fileName, FtpProgress& progress);
    static std::string GetBaseName(const std::string& fileName);
    // The name each image is stored under before the rename: the whole final name and ".tmp",
    // so that two final names in one folder never share one (cam.jpg.tmp beside
    // cam.big.jpg.tmp), and it is never the final name itself.
    static std::string GetTempName(const std::string& fileName);
    // Where an upload waits while a server that will not rename onto an existing name has the
    // final name deleted: beside the temporary name.
    static std::string GetSpareName(const std::string& fileName);
    const std::string& GetServer() const { return m_strServer; }
    // Makes `fileName` the name uploads go under, with its temporary name, until the next
    // call; gives the one before.
    std::string SwapFileName(const std::string& fileName);

    // Sends one command (with its CR LF) and reads its final reply into m_szReply, passing
    // over preliminary (1xx) ones. Null when the command could not be sent, no reply came or
    // the server is closing the connection (421).
    const char* SendCommand(const std::string& command);
    // As SendCommand, for a command that opens a transfer: gives its first reply, the go-ahead
    // (1xx) or a refusal. The final reply is then read with ReadReply(). With TLS, the first
    // half of the data connection's handshake is done while the server answers.
    const char* SendTransferCommand(const std::string& command);
    // PORT for the listening socket over IPv4, EPRT over IPv6.
    const char* SendPort(const TcpConnection& listening);
    const char* SendMode(char mode);
    const char* SendType(char type);
    // MODE and TYPE, each answered 2xx. With `everyTime` false, a letter the server has
    // accepted on this connection already is not sent again.
    BOOL SetModeAndType(char mode, char type, bool everyTime);
    const std::string& BuildStorCommand();
    // RNFR of the temporary name (must be answered 3xx) and RNTO of the final name (2xx), so
    // that the final name always holds a picture on servers that replace on rename. When the
    // server refuses RNTO, the upload is renamed onto a second name of its own first: only when
    // the server allows that is the final name deleted (a refusal is normal before the first
    // image) and the upload renamed onto it, and from then on on this connection DELE, RNFR and
    // RNTO in that order. A server that refuses both renames keeps the old picture, and the
    // outcome holds its refusal of the final name. Null when a step failed.
    const char* RenameUpload();
    // Whether this connection has found that the server will not rename onto an existing name.
    bool DeletesBeforeRename() const { return m_bDeleteBeforeRename; }

    // Before a transfer command, as the options say: passive, the connection to the server
    // (OpenPassiveData); active, a listening socket the server is told of with PORT or EPRT.
    BOOL PrepareDataConnection(TcpConnection& listening, TcpConnection& data);
    // After the transfer command's go-ahead: the server's connection taken in active mode,
    // then secured with TLS. `serverSends`: as for AcceptDataConnection.
    BOOL TakeDataConnection(TcpConnection& listening, TcpConnection& data,
                            bool serverSends = false);
    // A new listening data socket for one image, of the control connection's address family.
    BOOL ListenForData(TcpConnection& listening, int backlog);
    // Passive mode: EPSV (PASV over IPv4 when the server does not know EPSV), then connects
    // `data` to the control connection's peer at the port the reply gives. The address a PASV
    // reply names is never connected to: see PassiveAddressNamed().
    BOOL OpenPassiveData(TcpConnection& data);
    // The address the last PASV reply named when it was not the server's own; else empty.
    const std::string& PassiveAddressNamed() const { return m_strPassiveNamed; }
    // With TLS: the handshake on the data connection, resuming the control connection's
    // session; the server must show the same certificate as on the control connection. TRUE at
    // once without TLS.
    BOOL SecureDataConnection(TcpConnection& data);
    // After the go-ahead for the last transfer command: waits for the server's data connection
    // on `listening` and hands it to `data`. Only a connection from this connection's peer is
    // taken. A final reply that arrives meanwhile ends the wait, as the server then will not
    // connect. With `serverSends` (a listing), a final reply that says the transfer is done
    // does not: the server has sent a short listing whole and closed before the connection was
    // taken, which is there to take; the reply is kept for ReadReply().
    BOOL AcceptDataConnection(TcpConnection& listening, TcpConnection& data,
                              bool serverSends = false);
    // The bytes of the transfer under way, on its data connection.
    BOOL SendData(TcpConnection& data, const void* bytes, size_t size);
    // Asks the server the size of the temporary name (in binary type) and compares it with
    // the bytes sent; FALSE, with both numbers in the outcome, when they differ. A server that
    // does not know SIZE is not asked again on this connection.
    BOOL CheckStoredSize(size_t sent);
    // Once a connection, after CheckStoredSize found no size to compare: true, and false from
    // then on.
    bool TakeSizeUncheckedNotice();
    // After a transfer failed on its data connection: the server's final reply to it, when it
    // comes within a short time, becomes the outcome. When it comes later, the next command
    // waits for it first.
    void TakeLateReason();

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
    // The EPRT command for an IPv6 address and data port.
    static std::string BuildEprtCommand(const std::string& address, int port);

    // What the last step that failed ended with; cleared by ClearOutcome().
    const FtpOutcome& Outcome() const { return m_outcome; }
    void ClearOutcome() { m_outcome = FtpOutcome{}; }

  protected:
    std::string m_strServer;
    std::string m_strLogin;
    std::string m_strFileName;
    std::string m_strStorCommand;
    std::string m_strTempName;
    char m_szReply[500] = {};

  private:
    BOOL SendLine(const std::string& text, const std::string& shownAs);
    // The next reply: with `goAhead` a preliminary one ends the read too.
    const char* ReadReplyUntil(SocketClock::time_point deadline, bool goAhead);
    BOOL CatchUp();
    // RNFR `from`, which must be answered 3xx, then RNTO `to`: the reply to RNTO, or null.
    const char* Rename(const std::string& from, const std::string& to);
    // DELE of the final name, then the rename of `from` onto it, answered 2xx.
    const char* DeleteFinalAndRename(const std::string& from);
    // Records a failure of the last command; FALSE.
    BOOL Fail(FtpProblem problem, const std::string& reply = std::string());
    // Records how a call of the connection failed; `timedOut` is what its deadline passing
    // means in this step. FALSE.
    BOOL FailTcp(const TcpResult& result, FtpProblem timedOut,
                 const TcpConnection* connection = nullptr);
    // After AUTH TLS was accepted: the handshake and the check of the certificate.
    BOOL StartControlTls();

    TcpConnection m_connection;
    FtpOutcome m_outcome;
    std::string m_strLastCommand; // the last command sent, as it may be shown
    ReplyReader m_reader;         // received bytes not yet taken as a reply
    // The final reply to m_strLastCommand has not been read yet: a command given up on, or a
    // transfer under way.
    bool m_bReplyOwed = false;
    int m_nPreliminaries = 0;            // preliminary replies to m_strLastCommand so far
    bool m_bSizeUnknown = false;         // the server does not know SIZE
    bool m_bSizeUncheckedRaised = false; // a size could not be checked on this connection
    bool m_bSizeUncheckedOwed = false;   // and that is still to be said
    bool m_bEpsvUnknown = false;         // the server does not know EPSV
    bool m_bDeleteBeforeRename = false;  // the server refuses to rename onto an existing name
    FtpOptions m_options;
    SocketWaits m_waits;
    std::unique_ptr<TlsContext> m_tls;            // with TLS, from the login on
    std::unique_ptr<TlsStream> m_preparedDataTls; // for the data connection of the transfer asked
    char m_cModeSet = 0;                // the MODE letter the server accepted on this connection
    char m_cTypeSet = 0;                // the TYPE letter likewise
    std::string m_strServerFingerprint; // the control connection's certificate
    std::string m_strPassiveNamed;
};
