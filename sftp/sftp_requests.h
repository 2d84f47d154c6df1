// SFTP requests that libssh 0.10 has no call for, written on the session's channel between
// libssh's own requests (each of which has had its answer): posix-rename, and a file stored
// with its requests in flight together.
#pragma once

#include <libssh/sftp.h>

#include <functional>
#include <string>

// posix-rename@openssh.com, which renames over an existing name in one step. libssh 0.10's
// sftp_rename sends the plain SSH_FXP_RENAME, which OpenSSH refuses onto an existing name.
// 0 when renamed; the server's status code with its words in `message`; -1 when the connection
// failed.
int SftpPosixRename(sftp_session sftp, const std::string& from, const std::string& to,
                    std::string& message);

struct SftpStored {
    // The request that failed ("open", "write", "stat" or "close"); null when all worked.
    const char* failed = nullptr;
    int status = 0;    // its status code from the server; -1 when the connection failed
    std::string words; // the server's words with the status
    bool sizeKnown = false;
    unsigned long long size = 0; // the size the server holds after the writes
};

// Opens `name` for writing (made, emptied, mode 0644), then sends every write, a stat of the
// open file and its close at once and takes their answers: two round trips whatever the size,
// where one request after the other takes one for each. The server carries out the requests of
// one open file in order, so the stat sees every write. `progressed` is told of each request
// sent and each answer taken.
SftpStored SftpStoreFile(sftp_session sftp, const std::string& name, const unsigned char* data,
                         size_t size, const std::function<void()>& progressed);
