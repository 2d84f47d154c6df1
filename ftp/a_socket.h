// One TCP connection of the FTP client: the control connection, a listening data socket or an
// accepted data connection.
#pragma once

#include "platform/types.h"

#include <string>

class ASocket {
public:
    ASocket() = default;
    ~ASocket();
    ASocket(const ASocket&) = delete;
    ASocket& operator=(const ASocket&) = delete;

    // Closes the socket if one is open; does nothing otherwise.
    void Close();
    bool IsOpen() const { return m_hSocket >= 0; }

    const std::string& GetServer() const { return m_strServer; }
    std::string GetTitle() const { return m_strTitle; }
    static std::string GetBaseName(const std::string& fileName);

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
};
