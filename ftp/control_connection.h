// Opening the FTP control connection: the Connection Setup dialog's OK runs it, and so does
// qamo-broadcast.
#pragma once

#include "ftp/a_socket.h"
#include "ftp/ftp_outcome.h"
#include "platform/types.h"

#include <string>

// Creates and connects `control`, then logs in, telling `progress` how far it has come. A
// login, password or file name holding CR, LF or NUL is refused (FieldRejected) before anything
// is sent. TRUE when logged in; otherwise `outcome` says at which step and why.
BOOL OpenControlConnection(ASocket& control, const std::string& server, int port,
                           const std::string& login, const std::string& password,
                           const std::string& fileName, FtpProgress& progress, FtpOutcome& outcome);
