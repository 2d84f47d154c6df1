// Opening the FTP control connection: the Connection Setup dialog's OK runs it.
#pragma once

#include "ftp/a_socket.h"
#include "platform/types.h"

#include <string>

// Shows "Connecting to Server", creates and connects `control` (a failure shows the socket
// error), then logs in. A login, password or file name holding CR, LF or NUL is refused with a
// message box before anything is sent. TRUE when logged in.
BOOL OpenControlConnection(ASocket& control, const std::string& server, int port,
                           const std::string& login, const std::string& password,
                           const std::string& fileName);
