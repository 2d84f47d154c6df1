// What the archive asks of an FTP session beside the live picture: a picture under another
// name, with the folders it needs; a folder's names (NLST over a data connection bounded as an
// upload's); DELE and RMD. Each gives FALSE with `outcome` saying why; the control connection
// stays in step for the next command unless the outcome says it was closed.
#pragma once

#include "ftp/a_socket.h"
#include "ftp/ftp_outcome.h"
#include "platform/types.h"

#include <string>
#include <vector>

// At most this many bytes of names from one folder: a server that sends more is not listing it.
inline constexpr size_t kLongestFolderListing = 8 * 1024 * 1024;

// MKD of each folder on the way to `name` ("a/b/c.jpg": "a", then "a/b"). A refusal is taken
// as a folder that is there already: the upload that follows tells whether it is.
BOOL MakeFoldersFor(ASocket& control, const std::string& name, FtpOutcome& outcome);
// The names `folder` holds, each without the folder's part some servers put before it; none
// for a folder the server says is not there or empty (450, 550); any other refusal fails. The
// names are the server's: data to check, never to send back unchecked.
BOOL ListFolder(ASocket& control, const std::string& folder, std::vector<std::string>& names,
                FtpOutcome& outcome);
BOOL RemoveFile(ASocket& control, const std::string& name, FtpOutcome& outcome);
BOOL RemoveFolder(ASocket& control, const std::string& folder, FtpOutcome& outcome);
