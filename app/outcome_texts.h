// The words for what the FTP client and the encoder return: the socket error table, the sentence
// for each other failure, and the captions of their boxes. Both programs say them, each its own
// way, so they live here and not with the presenters.
#pragma once

#include "app/destination.h"
#include "app/frame_outcome.h"
#include "ftp/ftp_outcome.h"
#include "image/encode_outcome.h"

#include <string>

inline constexpr const char* kSocketErrorCaption = "Socket Error";
inline constexpr const char* kFtpErrorCaption = "FTP Error";
inline constexpr const char* kSftpErrorCaption = "SFTP Error";
inline constexpr const char* kHttpErrorCaption = "HTTP Error";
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
// The same for the SFTP client: "Socket Error" for a server that could not be reached, "SFTP
// Error" for everything else.
const char* OutcomeCaption(const SftpOutcome& outcome);
std::string OutcomeText(const SftpOutcome& outcome);
std::string UploadNoticeText(const SftpOutcome& outcome);
// The same for WebDAV and S3: "Socket Error" for a server that could not be reached, "HTTP
// Error" for everything else.
const char* OutcomeCaption(const HttpOutcome& outcome);
std::string OutcomeText(const HttpOutcome& outcome);
std::string UploadNoticeText(const HttpOutcome& outcome);
// The receiver script's one-word refusal `word` of `request` ("put cam.jpg"), in plain words.
std::string ReceiverRefusalText(const std::string& word, const std::string& request);
// The text of the "Login Error" box: "Incorrect Login" for a refusal, otherwise what happened.
std::string LoginFailureText(const FtpOutcome& outcome);
// For a value refused before anything was sent.
std::string FieldRejectedText(FtpField field);

// The text of the box for a frame that could not be encoded; its caption is
// kJpegFatalErrorCaption for a library error, the program's title otherwise.
std::string EncodeOutcomeText(const EncodeOutcome& outcome);

// The same words for a destination's outcome, whatever protocol it speaks.
const char* OutcomeCaption(const DestinationOutcome& outcome);
std::string OutcomeText(const DestinationOutcome& outcome);
std::string UploadNoticeText(const DestinationOutcome& outcome);
// The text of the first box for a failed opening, as its step says: a refused value, a refused
// login ("Login Error"), or what happened on the way.
std::string OpenFailureText(const DestinationOutcome& outcome);

inline constexpr const char* kWrongFrameSizeText =
    "The capture driver delivered a frame of another size than expected.";
// "There is not enough memory for a 640 x 480 picture."
std::string NoMemoryText(unsigned width, unsigned height);
// What the user reads when the capture source failed (`errorId`: CAPERR_...) for `reason`, the
// driver's words: "The video source stopped delivering pictures: the stream ended.\nThe transfer
// has ended."
std::string CaptureFailureText(int errorId, const std::string& reason);

// What the first box for a failed frame says; empty for a frame that says nothing.
std::string FrameFailureText(const FrameOutcome& outcome);

// What the archive did after a picture, as far as it went wrong: a copy that did not go up,
// a pruning pass that failed on its way. Empty when nothing did.
std::string ArchiveCopyFailureText(const ArchiveCopy& copy);
std::string PruneFailureText(const PrunePass& pass);
// The day's film that failed, made or published; empty for one that went up or none.
std::string FilmFailureText(const FilmNews& film);
