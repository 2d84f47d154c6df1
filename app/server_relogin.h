// Servers close a control connection that has been idle for some minutes. Before a transfer
// and before each frame the program looks whether that happened and, if so, logs in again with
// the values of the last successful Connection Setup instead of failing the frame.
#pragma once

#include "ftp/a_socket.h"
#include "platform/types.h"

#include <string>

// What the last successful Connection Setup logged in with. The password lives only here and in
// the session, for the run; nothing writes it anywhere.
struct ServerLogin {
    std::string server;
    int port = 0;
    std::string login;
    std::string password;
    std::string fileName;
    bool known = false;
};

// Closes `control` and opens it again with `last`, the installed presenter told of each step and
// of a failure. TRUE when logged in; FALSE also when no login is known.
BOOL LogInAgain(ASocket& control, const ServerLogin& last);

enum class Reopen { StillOpen, Reopened, Failed };

// Whether `control` can carry the next image: the server has not closed it, or it was opened
// and logged in again with `last`, the installed presenter told of each step. A failed login is
// shown by the presenter as the upload's failure path.
Reopen ReopenIfClosedByPeer(ASocket& control, const ServerLogin& last);
