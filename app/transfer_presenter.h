// Where what a destination, the encoder and a frame return is turned into what the window's user
// sees: boxes, the main window's title and pane 0 of its status bar, in the order the user has
// always seen them. It also hears how far the opening of a session has come. qamo-broadcast has
// its own (broadcast/broadcast_presenter.h), which writes the same texts as lines.
#pragma once

#include "app/destination.h"
#include "app/frame_outcome.h"
#include "ftp/a_socket.h"
#include "image/encode_outcome.h"
#include "platform/types.h"

#include <string>

class UploadSession;

class TransferPresenter : public DestinationProgress
{
  public:
    // "Connecting to Server", on screen before the connect blocks.
    void connecting() override;
    // "Trying to connect".
    void loggingIn() override;
    // "Ready", then the title that names the server.
    void loggedIn(const std::string& server) override;
    // The server closed the idle session; it is being opened again.
    void reopening() override;

    // Title "Socket Error" and one box with the socket error's text (or saying that the server
    // name could not be found); for what the server said or did not say, "FTP Error" likewise.
    void ReportError(const DestinationOutcome& outcome);
    // A failed opening of the session, as its step says: a refused value in a box of its own, a
    // failed connect by ReportError, a failed login in a "Login Error" box. Pane 0 keeps
    // "Trying to connect" after a failed login.
    void ReportOpenFailure(const DestinationOutcome& outcome);
    // Opening it again failed: what ReportOpenFailure shows, then the upload's failure texts.
    void ReportReopenFailure(const DestinationOutcome& outcome);
    // The failure path of the upload: ReportError, then the title "Qamo -- Connection not
    // Established" and "Ready", repainted at once.
    void ReportUploadFailure(const DestinationOutcome& outcome);
    // What an upload that worked leaves the user to know (UploadNoticeText), in pane 0, where
    // it stays while the transfer runs; nothing when there is nothing to say.
    void ReportUploadNotice(const DestinationOutcome& outcome);
    // A failed archive copy or pruning pass, as a notice: the transfer goes on.
    void ReportArchive(const ArchiveNews& news);
    // A frame that could not be encoded: the "JPEG Fatal Error" box with the library's message,
    // or a box that names the file and says why. Nothing for a frame with nothing to encode.
    void ReportEncodeFailure(const EncodeOutcome& outcome);
    // Whatever became of a frame that failed, by the report of its kind.
    void ReportFrameFailure(const FrameOutcome& outcome);

    // While a transfer keeps going after failures, pane 0 says them (the runner's listener
    // does): no box waits for an answer meanwhile. The title and pane 0 change as ever.
    void setBoxesShown(bool shown) { boxesShown_ = shown; }

  protected:
    // Where the texts go: by default the program's message boxes and the main window.
    virtual void showBox(const std::string& text, const std::string& caption, unsigned flags);
    virtual void setTitle(const std::string& title);
    virtual void setStatus(const std::string& text, bool repaintNow);
    // A notice that needs no answer: by default pane 0, repainted at once.
    virtual void showNotice(const std::string& text);

  private:
    void box(const std::string& text, const std::string& caption, unsigned flags);

    bool boxesShown_ = true;
};

// Opens the session with `login`, `presenter` told of the progress and of a failure. The
// outcome says what happened; session.connected() whether it worked.
DestinationOutcome OpenSession(UploadSession& session, const ServerLogin& login,
                               TransferPresenter& presenter);
// The same on a bare control connection, told to a presenter of the main window. TRUE when
// logged in; `outcome` says what happened either way.
BOOL OpenServerConnection(ASocket& control, const std::string& server, int port,
                          const std::string& login, const std::string& password,
                          const std::string& fileName, FtpOutcome& outcome);
