// The words for what the FTP client and the encoder return: the socket error table, the sentence
// for each other failure, and the captions of their boxes. Both programs say them, each its own
// way, so they live here and not with the presenters.
#pragma once

#include "ftp/ftp_outcome.h"
#include "image/encode_outcome.h"

#include <string>

inline constexpr const char* kSocketErrorCaption = "Socket Error";
inline constexpr const char* kFtpErrorCaption = "FTP Error";
inline constexpr const char* kLoginErrorCaption = "Login Error";
inline constexpr const char* kJpegFatalErrorCaption = "JPEG Fatal Error";
inline constexpr const char* kIncorrectLogin = "Incorrect Login";

// The message for an errno value: the table's text for it, or one text for every error the
// table does not list.
const char* SocketErrorText(int error);

// "Socket Error" for a server that could not be reached (a socket error, a name that does not
// resolve, a data port named in passive mode), "FTP Error" for everything the server said or
// did not say.
const char* OutcomeCaption(const FtpOutcome& outcome);
// The text of the box for a failed step: the socket error's text, or a sentence that names the
// command and quotes the server's reply line.
std::string OutcomeText(const FtpOutcome& outcome);
// What an upload that worked leaves the user to know, as one line; empty when nothing.
std::string UploadNoticeText(const FtpOutcome& outcome);
// The text of the "Login Error" box: "Incorrect Login" for a refusal, otherwise what happened.
std::string LoginFailureText(const FtpOutcome& outcome);
// For a value refused before anything was sent.
std::string FieldRejectedText(FtpField field);

// The text of the box for a frame that could not be encoded; its caption is
// kJpegFatalErrorCaption for a library error, the program's title otherwise.
std::string EncodeOutcomeText(const EncodeOutcome& outcome);
