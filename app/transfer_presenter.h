// Where what the FTP client and the encoder return is turned into what the user sees: boxes,
// the main window's title and pane 0 of its status bar, in the order the user has always seen
// them. The FTP client reports its progress to the presenter as an observer.
#pragma once

#include "ftp/a_socket.h"
#include "ftp/ftp_outcome.h"
#include "image/encode_outcome.h"
#include "platform/types.h"

#include <string>

class TransferPresenter : public FtpProgress
{
  public:
    // "Connecting to Server", on screen before the connect blocks.
    void connecting() override;
    // "Trying to connect".
    void loggingIn() override;
    // "Ready", then the session's title.
    void loggedIn(const std::string& title) override;

    // Title "Socket Error" and one box with the socket error's text (or saying that the server
    // name could not be found); for what the server said or did not say, "FTP Error" likewise.
    void ReportError(const FtpOutcome& outcome);
    // A failed opening of the control connection, as its step says: a refused value in a box of
    // its own, a failed connect by ReportError, a failed login in a "Login Error" box. Pane 0
    // keeps "Trying to connect" after a failed login.
    void ReportOpenFailure(const FtpOutcome& outcome);
    // The server closed the idle control connection; it is being opened again.
    void reopening();
    // Opening it again failed: what ReportOpenFailure shows, then the upload's failure texts.
    void ReportReopenFailure(const FtpOutcome& outcome);
    // The failure path of the upload: ReportError, then the title "Qamo -- Connection not
    // Established" and "Ready", repainted at once.
    void ReportUploadFailure(const FtpOutcome& outcome);
    // What an upload that worked leaves the user to know (UploadNoticeText), in pane 0, where
    // it stays while the transfer runs; nothing when there is nothing to say.
    void ReportUploadNotice(const FtpOutcome& outcome);
    // A frame that could not be encoded: the "JPEG Fatal Error" box with the library's message,
    // or a box that names the file and says why. Nothing for a frame with nothing to encode.
    void ReportEncodeFailure(const EncodeOutcome& outcome);

  protected:
    // Where the texts go: by default the program's message boxes and the main window.
    virtual void showBox(const std::string& text, const std::string& caption, unsigned flags);
    virtual void setTitle(const std::string& title);
    virtual void setStatus(const std::string& text, bool repaintNow);
    // A notice that needs no answer: by default pane 0, repainted at once.
    virtual void showNotice(const std::string& text);
};

// The presenter installed, or the main window's.
TransferPresenter& transferPresenter();
// Installs a presenter (null restores the main window's); returns the previous one or null.
TransferPresenter* SetTransferPresenter(TransferPresenter* presenter);

// Opens the control connection with the installed presenter told of the progress and of a
// failure. TRUE when logged in; `outcome` says what happened either way.
BOOL OpenServerConnection(ASocket& control, const std::string& server, int port,
                          const std::string& login, const std::string& password,
                          const std::string& fileName, FtpOutcome& outcome);
