// The life of a transfer, for both programs: fed what became of each frame and of the capture
// source, it decides whether the frames go on, wait and log in again (1 s, twice as long after
// each failure in a row up to a minute, back to 1 s once a frame has gone up), send the picture
// that says the camera is gone, or end, and tells its listener. The window's "keep going" and
// qamo-broadcast's --retry are the same runner with retrying on; without it the first failure
// ends the transfer. No widget, no output of its own.
#pragma once

#include "app/frame_outcome.h"
#include "app/upload_session.h"

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

inline constexpr std::chrono::milliseconds kFirstRetryWait{1000};
inline constexpr std::chrono::milliseconds kLongestRetryWait{60000};
// After a stop request the picture in flight may take this long to go up; nothing else waits.
inline constexpr std::chrono::milliseconds kInFlightGrace{10000};

class TransferEvents
{
  public:
    using WallClock = std::chrono::system_clock;
    // The wait before the next attempt, or none when the transfer ends.
    using Retry = std::optional<std::chrono::milliseconds>;

    virtual ~TransferEvents() = default;
    // A frame taken at `taken` went up; `outcome` may still carry a notice.
    virtual void frameSent(const FrameOutcome& outcome, WallClock::time_point taken)
    {
        (void)outcome, (void)taken;
    }
    // A frame failed, or logging in again before it did because the server had dropped the
    // session (Problem::Reopen).
    virtual void frameFailed(const FrameOutcome& outcome, WallClock::time_point taken, Retry retry)
    {
        (void)outcome, (void)taken, (void)retry;
    }
    // The wait is over: the session is logged in again now.
    virtual void attemptStarts() {}
    // Logging in again after a wait failed; no frame was taken.
    virtual void reopenFailed(const DestinationOutcome& outcome, Retry retry)
    {
        (void)outcome, (void)retry;
    }
    // The session was logged in again, after a wait or because the server had dropped it.
    virtual void reopened() {}
    // The capture source could not start or stopped delivering, in the words of `text`.
    virtual void sourceLost(const std::string& text, Retry retry) { (void)text, (void)retry; }
    // Frames go up again after the source was lost.
    virtual void sourceBack() {}
    // The picture that says since when the camera is gone was tried.
    virtual void offlinePictureTried(const FrameOutcome& outcome, std::time_t since)
    {
        (void)outcome, (void)since;
    }
};

class TransferRunner
{
  public:
    using Clock = std::chrono::steady_clock;
    enum class Next {
        Go,   // send the frame / go on
        Skip, // a wait runs: this frame is passed over
        End,  // the transfer ends
    };

    TransferRunner(UploadSession& session, DestinationProgress& progress, TransferEvents& events)
        : session_(session), progress_(progress), events_(events)
    {
    }

    // At the start of a transfer; `frameInterval` is the sequence's period, the earliest a next
    // frame comes.
    void begin(bool retry, std::chrono::milliseconds frameInterval);
    bool retrying() const { return retry_; }
    // The first wait; tests make it long to see a stop cut it short. 0 restores kFirstRetryWait.
    void setFirstWait(std::chrono::milliseconds wait);

    // One frame: passed over while a wait runs; after it the session is logged in again first,
    // as it is when the server dropped it. Then `send` runs, with the grace a stop request leaves
    // a picture in flight, and what it returns is judged.
    Next runFrame(const std::function<FrameOutcome()>& send);

    // The capture source failed: a wait begins when retrying.
    Next sourceFailed(const std::string& text);
    // Once while the source is gone, on a session that is open: `send` publishes the picture
    // saying since when. A failure on the way makes the next attempt log in again.
    void tellSourceOffline(const std::function<FrameOutcome(std::time_t since)>& send);

    // For a caller that stops its frames during the wait: logs in again now, and begins the
    // next wait when that fails.
    DestinationOutcome reopenNow();
    // Whether the next attempt logs in again first.
    bool mustReopen() const { return reopen_; }

    // When the wait that runs ends, and how long it was.
    Clock::time_point due() const { return due_; }
    std::chrono::milliseconds lastWait() const { return lastWait_; }
    // When the next frame can come: the wait's end, and no sooner than the sequence's period.
    Clock::time_point nextAttemptAt() const { return attemptAt_; }

  private:
    TransferEvents::Retry startWait();
    Next failed(const FrameOutcome& outcome, TransferEvents::WallClock::time_point taken);

    UploadSession& session_;
    DestinationProgress& progress_;
    TransferEvents& events_;
    bool retry_ = false;
    bool reopen_ = false;
    std::chrono::milliseconds interval_{0};
    std::chrono::milliseconds firstWait_ = kFirstRetryWait;
    std::chrono::milliseconds wait_ = kFirstRetryWait;
    std::chrono::milliseconds lastWait_{0};
    Clock::time_point due_{};
    Clock::time_point attemptAt_{};
    std::time_t offlineSince_ = 0; // when the source went; 0 while it delivers
    bool offlineSent_ = false;
};
