/*
 * Runs a transfer as a small state machine around the upload session. runFrame and sourceFailed
 * take in results and answer Go, Skip or End; a failure passes through startWait, which fixes the
 * wait and yields no value when retrying is off, and that missing value is what ends the transfer.
 * reopen_ marks that a login is owed before the next frame, and offlineSince_ and offlineSent_
 * follow a lost source until a frame goes up. Call begin before each transfer, since it clears
 * what the last one left.
 */
#include "app/transfer_runner.h"

#include <algorithm>

namespace
{
using std::chrono::milliseconds;

// While a picture goes up, a stop request leaves it the grace to finish.
class InFlight
{
  public:
    explicit InFlight(Destination& destination) : destination_(destination)
    {
        destination_.setStopGrace(kInFlightGrace);
    }
    // Taking the grace back in the destructor covers each return path of the caller, so a stop
    // request outside a picture is not held up.
    ~InFlight() { destination_.setStopGrace(milliseconds(0)); }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

  private:
    Destination& destination_;
};
} // namespace

void TransferRunner::begin(bool retry, milliseconds frameInterval)
{
    retry_ = retry;
    reopen_ = false;
    interval_ = frameInterval;
    wait_ = firstWait_;
    lastWait_ = milliseconds(0);
    // A zero time point lies in the past, so no wait is running at the start.
    due_ = attemptAt_ = Clock::time_point{};
    offlineSince_ = 0;
    offlineSent_ = false;
}

void TransferRunner::setFirstWait(milliseconds wait)
{
    firstWait_ = wait.count() > 0 ? wait : kFirstRetryWait;
    wait_ = firstWait_;
}

TransferEvents::Retry TransferRunner::startWait()
{
    if (!retry_)
        return std::nullopt;
    const Clock::time_point now = Clock::now();
    lastWait_ = wait_;
    due_ = now + wait_;
    // With a 1 s wait and a 5 s interval, due_ is 1 s away but attemptAt_ 5 s, as no frame comes
    // sooner. The wait then doubles for the next failure: 1, 2, 4, 8, 16, 32, then 60 s, where it
    // stays.
    attemptAt_ = now + std::max(wait_, interval_);
    wait_ = std::min(wait_ * 2, kLongestRetryWait);
    return lastWait_;
}

TransferRunner::Next TransferRunner::failed(const FrameOutcome& outcome,
                                            TransferEvents::WallClock::time_point taken)
{
    // Set whatever the problem was, so even a frame that failed to encode leads to a new login
    // when retrying.
    reopen_ = true;
    const TransferEvents::Retry retry = startWait();
    events_.frameFailed(outcome, taken, retry);
    return retry ? Next::Skip : Next::End;
}

TransferRunner::Next TransferRunner::runFrame(const std::function<FrameOutcome()>& send)
{
    if (reopen_ && retry_ && Clock::now() < due_)
        return Next::Skip;
    // Created before the login, so the grace covers logging in again as well as sending.
    InFlight inFlight(session_.destination());
    const TransferEvents::WallClock::time_point taken = TransferEvents::WallClock::now();
    if (reopen_ && retry_) {
        if (!reopenNow().ok())
            return Next::Skip;
    } else {
        DestinationOutcome opened;
        switch (session_.reopenIfDropped(progress_, opened)) {
        case UploadSession::Reopen::StillOpen:
            break;
        case UploadSession::Reopen::Reopened:
            events_.reopened();
            break;
        case UploadSession::Reopen::Failed: {
            FrameOutcome outcome = FrameOutcome::Failed(FrameOutcome::Problem::Reopen);
            outcome.sent = opened;
            return failed(outcome, taken);
        }
        }
    }
    const FrameOutcome outcome = send();
    if (!outcome.ok())
        return failed(outcome, taken);
    reopen_ = false;
    // Only a frame that went up resets the wait. A login that works but is followed by a failed
    // send keeps the longer wait, so the doubling goes on.
    wait_ = firstWait_;
    // Remembered before the reset, so the listener hears sourceBack ahead of frameSent.
    const bool wasLost = offlineSince_ != 0;
    offlineSince_ = 0;
    offlineSent_ = false;
    if (wasLost)
        events_.sourceBack();
    events_.frameSent(outcome, taken);
    return Next::Go;
}

TransferRunner::Next TransferRunner::sourceFailed(const std::string& text)
{
    // Repeated failures keep the first time, so the offline picture tells when the source went,
    // not when it was last tried.
    if (!offlineSince_)
        offlineSince_ = std::time(nullptr);
    const TransferEvents::Retry retry = startWait();
    events_.sourceLost(text, retry);
    return retry ? Next::Skip : Next::End;
}

void TransferRunner::tellSourceOffline(const std::function<FrameOutcome(std::time_t since)>& send)
{
    if (!offlineSince_)
        offlineSince_ = std::time(nullptr);
    // No login is started for this picture: it needs a session that is already usable, and is
    // skipped otherwise. A try that fails leaves offlineSent_ false, so a later call may try
    // again.
    if (offlineSent_ || reopen_ || !session_.connected() || session_.destination().droppedByPeer())
        return;
    InFlight inFlight(session_.destination());
    const FrameOutcome outcome = send(offlineSince_);
    offlineSent_ = outcome.ok();
    // A session that failed under it is logged in again before the next frame.
    if (outcome.problem == FrameOutcome::Problem::Publish)
        reopen_ = true;
    events_.offlinePictureTried(outcome, offlineSince_);
}

DestinationOutcome TransferRunner::reopenNow()
{
    events_.attemptStarts();
    const DestinationOutcome outcome = session_.logInAgain(progress_);
    if (outcome.ok()) {
        reopen_ = false;
        events_.reopened();
    } else {
        reopen_ = true;
        // Without retrying, startWait gives no value and the listener learns that no further
        // attempt follows.
        events_.reopenFailed(outcome, startWait());
    }
    return outcome;
}
