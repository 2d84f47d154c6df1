// qamo-broadcast --check: connects, logs in, stores a small file under a name of its own beside
// the final name, renames it and deletes it, printing each step with its result and, when one
// fails, the likely cause in plain words. The final name is never touched.
#pragma once

#include "ftp/a_socket.h"

#include <cstdio>
#include <string>

struct ConnectionCheck {
    std::string server;
    int port = 21;
    std::string login;
    std::string password;
    std::string fileName; // the final name: the check's files go into its folder
    char mode = 'S';
    char type = 'I';
};

// The two names of the check's file beside `fileName`: what is stored, and what it is renamed
// to; neither is `fileName` itself.
void CheckFileNames(const std::string& fileName, std::string& stored, std::string& renamed);

// Runs the check on `control` (its options say passive and TLS) and writes the steps to `out`.
// True when every step worked.
bool RunConnectionCheck(ASocket& control, const ConnectionCheck& check, std::FILE* out);
