// qamo-broadcast --check: connects, logs in, stores a small file under a name of its own beside
// the final name and renames it, then stores a second one and renames it onto the first, as
// each picture is renamed onto the last, and deletes what is left, printing each step with its
// result and, when one fails, the likely cause in plain words. The final name is never touched.
#pragma once

#include "app/archive.h"
#include "app/server_relogin.h"
#include "app/upload_session.h"
#include "ftp/a_socket.h"
#include "http/http_session.h"
#include "sftp/sftp_session.h"

#include <cstdio>
#include <string>

struct ConnectionCheck {
    const ServerLogin& login; // its file name is the final name: the check's files go beside it
    char mode = 'S';
    char type = 'I';
};

// The two names of the check's file beside `fileName`: what is stored, and what it is renamed
// to; neither is `fileName` itself.
void CheckFileNames(const std::string& fileName, std::string& stored, std::string& renamed);

// Runs the check on `control` (its options say passive and TLS) and writes the steps to `out`.
// True when every step worked.
bool RunConnectionCheck(ASocket& control, const ConnectionCheck& check, std::FILE* out);

// The same over SFTP on `session` (its options say how the host key is trusted and which key
// logs in): connect, the host key, the login, a test file stored and renamed, another renamed
// over it (saying when the server lacks posix-rename), and the file removed.
bool RunSftpConnectionCheck(SftpSession& session, const ServerLogin& login, std::FILE* out);

// The same over WebDAV or S3 on `session` (its options say which, HTTPS and the trusted
// certificate): connect, the certificate, the login, a test file stored beside the final name
// (WebDAV: PUT and MOVE, then another MOVEd over it; S3: one object), and its DELETE. A failure
// names the likely cause: the login, the clocks (S3), a folder or bucket not found.
bool RunHttpConnectionCheck(HttpSession& session, const ServerLogin& login, std::FILE* out);

// --check with --archive, after the check of the connection: logs `session` in again, stores
// one copy under the archive's name for now and removes it. True when both worked.
// --check with --timelapse: whether the film's encoder is installed; no film is made.
bool RunFilmCheck(std::FILE* out);
bool RunArchiveCheck(UploadSession& session, Archive& archive, const ServerLogin& login,
                     std::FILE* out);
