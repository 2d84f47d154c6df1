// The upload half of the per-frame operation: one JPEG file to the server over a fresh data
// connection (active or passive, as the session's options say), stored under the temporary name
// and then renamed to the final name.
#pragma once

#include "ftp/a_socket.h"
#include "ftp/ftp_outcome.h"
#include "platform/types.h"

#include <string>
#include <vector>

// `control` is the logged-in control connection; `jpeg` the complete file; `mode` and `type`
// the MODE and TYPE letters. FALSE on any failure, with `outcome` saying why; the data sockets
// are closed by then. TRUE with `outcome.sizeUnchecked` the first time on a connection that the
// picture went up without its size checked. The control connection stays open and in step for the
// next image, unless the server left a command unanswered for good or sent a reply beyond any
// sensible size: then it is closed, and the next image needs a new login.
BOOL UploadImage(ASocket& control, const std::vector<BYTE>& jpeg, char mode, char type,
                 FtpOutcome& outcome);

// As UploadImage, under `name` instead of the final name (its own temporary name renamed onto
// it); the final name is the session's again afterwards.
BOOL UploadImageAs(ASocket& control, const std::string& name, const std::vector<BYTE>& jpeg,
                   char mode, char type, FtpOutcome& outcome);
