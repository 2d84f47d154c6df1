// The window program's side of the transfer runner: Start Transfer begins it, the capture
// window's stream and error callbacks feed it, and it tells the user what happened through the
// application's presenter and the upload tally.
//
// "Keep going after a failure" is the runner with retrying on: a frame that fails does not end
// the transfer. Instead of a box, pane 0 says what failed and when the next attempt comes; after
// the wait the session is logged in again with the values of the last successful Connection
// Setup and the frames go on. A camera that stops delivering is started again after the same
// waits, and a picture saying since when it is gone goes up in between.
#pragma once

#include "app/stale_watch.h"
#include "app/transfer_runner.h"
#include "image/caption_render.h"
#include "platform/alert_command.h"

#include <QPointer>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

class QTimer;
class CQAMOApp;

// Where pane 0's failure line says when the next attempt comes; a pane too narrow for the whole
// line keeps this part whole.
inline constexpr const char* kNextAttemptText = "Next attempt in ";

class WindowTransfer : private TransferEvents
{
  public:
    explicit WindowTransfer(CQAMOApp& app);

    // At Start Transfer: keeping going when the setting is on and a login is known to log in
    // again with; `frameInterval` is the sequence's period, the earliest a next frame comes.
    void begin(bool keepGoing, std::chrono::milliseconds frameInterval);
    // When the transfer ends.
    void end();
    bool keepsGoing() const { return runner_.retrying(); }

    // One frame of the sequence, numbered in the title; false when the transfer ends with it.
    bool runFrame(const std::function<FrameOutcome()>& send);
    // The capture source could not start or stopped delivering, in the words of `text`, while
    // the transfer keeps going.
    void sourceFailed(const std::string& text);
    // The picture that says since when the camera is gone, once while it is gone; the caption
    // strip drawn as `look` says.
    void tellCameraOffline(const CaptionLook& look);
    // Runs the event loop until the next attempt is due or `stopped` answers true (then false).
    bool waitForNextAttempt(const std::function<bool()>& stopped);
    // Pane 0's line while a wait counts down, the seconds as they are now; empty otherwise.
    std::string waitText() const;

    // What pane 0 shows for a failure: "Upload failed: <reason>. Next attempt in 8 s". The
    // reason may quote a server: it comes out as plain text on one line.
    static std::string FailureText(const char* what, const std::string& reason,
                                   std::chrono::milliseconds wait);

    // The first wait (tests make it long to see a stop cut it short); 0 restores the default.
    void setFirstWait(std::chrono::milliseconds wait) { runner_.setFirstWait(wait); }

  private:
    void frameSent(const FrameOutcome& outcome, WallClock::time_point taken) override;
    void frameFailed(const FrameOutcome& outcome, WallClock::time_point taken,
                     Retry retry) override;
    void attemptStarts() override;
    void reopened() override;
    void reopenFailed(const DestinationOutcome& outcome, Retry retry) override;
    void sourceLost(const std::string& text, Retry retry) override;
    void offlinePictureTried(const FrameOutcome& outcome, std::time_t since) override;

    void tallyChanged();
    // With a stale bound set: once a second, and after every frame that went up, whether the
    // picture went stale or is back; the user's commands are told.
    void watchStale();
    void startWait(const char* what, const std::string& reason);
    // Pane 0 counts the wait down, a second at a time, until stopCountdown.
    void showCountdown();
    void stopCountdown();

    CQAMOApp& app_;
    TransferRunner runner_;
    QPointer<QTimer> countdown_;
    QPointer<QTimer> staleTimer_;
    std::optional<StaleWatch> stale_;
    AlertCommand alert_;
    // The failure pane 0 counts down from.
    const char* failed_ = nullptr;
    std::string reason_;
    std::string shown_; // the countdown's last line in pane 0
};

// The window's one.
WindowTransfer& windowTransfer();
