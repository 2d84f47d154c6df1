#include "ftp/a_socket.h"

#include <unistd.h>

ASocket::~ASocket()
{
    Close();
}

void ASocket::Close()
{
    if (m_hSocket >= 0) {
        ::close(m_hSocket);
        m_hSocket = -1;
    }
}

std::string ASocket::GetBaseName(const std::string& fileName)
{
    return fileName.substr(0, fileName.find('.'));
}
