// "Keep going after a failure": while it is on, a frame that fails does not end the window's
// transfer. Instead of a box, pane 0 says what failed and when the next attempt comes; after the
// wait (1 s, twice as long after each failure in a row up to a minute, back to 1 s once a frame
// has gone up) the connection is opened again with the values of the last successful Connection
// Setup and the frames go on. A camera that stops delivering is started again after the same
// waits, and a picture saying since when it is gone goes up in between.
#pragma once

#include "app/transfer_presenter.h"
#include "image/caption_render.h"

#include <QPointer>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>

class QTimer;

// Where pane 0's failure line says when the next attempt comes; a pane too narrow for the whole
// line keeps this part whole.
inline constexpr const char* kNextAttemptText = "Next attempt in ";

class KeepGoing
{
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFirstWait{1000};
    static constexpr std::chrono::milliseconds kLongestWait{60000};

    // At Start Transfer: on when the setting is and a login is known to log in again with;
    // `frameInterval` is the sequence's period, the earliest a next frame comes.
    void begin(bool on, std::chrono::milliseconds frameInterval);
    // When the transfer ends: off, the presenter of before back.
    void end();
    bool active() const { return active_; }

    // Before a frame: true when it is to be sent. While a wait runs the frame is passed over;
    // once it is over the connection is opened again first, and a failure to do so starts the
    // next wait.
    bool readyForFrame();
    void frameSent();
    // A frame, or opening the connection again, failed: said in pane 0, the next wait begun.
    // Returns what failed, as the box would have said it.
    std::string frameFailed();
    // The capture source could not start or stopped delivering, in the words of `text`.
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

    // The first wait (tests make it long to see a stop cut it short); 0 restores kFirstWait.
    static void SetFirstWait(std::chrono::milliseconds wait);

  private:
    // Collects what would have gone into a box instead of showing it.
    class QuietPresenter : public TransferPresenter
    {
      public:
        std::string take();

      protected:
        void showBox(const std::string& text, const std::string& caption, unsigned flags) override;

      private:
        std::string text_;
    };

    void startWait(const char* what, const std::string& reason);
    // Pane 0 counts the wait down, a second at a time, until stopCountdown.
    void showCountdown();
    void stopCountdown();

    bool active_ = false;
    bool reconnect_ = false; // the next attempt opens the connection again
    std::chrono::milliseconds interval_{0};
    std::chrono::milliseconds wait_{kFirstWait};
    Clock::time_point due_{};
    // The failure pane 0 counts down from, and when the next attempt comes.
    const char* failed_ = nullptr;
    std::string reason_;
    Clock::time_point attemptAt_{};
    QPointer<QTimer> countdown_;
    std::string shown_;            // the countdown's last line in pane 0
    std::time_t offlineSince_ = 0; // when the camera went; 0 while it delivers
    bool offlineSent_ = false;
    QuietPresenter presenter_;
    TransferPresenter* previous_ = nullptr;
};

// The window's one.
KeepGoing& keepGoing();
