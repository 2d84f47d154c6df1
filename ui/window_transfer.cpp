/*
 * Connects the transfer runner to the window: frames and source failures go in, and the runner's
 * events come back through the private overrides, which update the upload tally, the presenter and
 * pane 0. A failure that will be retried goes through startWait, which sets failed_ and starts a
 * countdown; a new attempt, a sent frame or the end of the transfer clears it. A second timer
 * watches how long ago a picture went up and runs the user's commands when that changes. Both
 * timers need a running event loop, which waitForNextAttempt keeps turning during a wait.
 */
#include "ui/window_transfer.h"

#include "app/offline_picture.h"
#include "app/outcome_texts.h"
#include "app/window_texts.h"
#include "platform/main_window_texts.h"
#include "platform/message_box.h"
#include "platform/outside_text.h"
#include "ui/qamo_app.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <thread>

namespace
{
using std::chrono::milliseconds;
} // namespace

// The runner receives this object before the timers, stale_ and alert_ are constructed, so it must
// not report events from its own constructor.
WindowTransfer::WindowTransfer(CQAMOApp& app)
    : app_(app), runner_(app.m_session, app.m_presenter, *this)
{
}

void WindowTransfer::begin(bool keepGoing, milliseconds frameInterval)
{
    // Comes first because it also switches retrying off and boxes on, which would undo the
    // settings made below.
    end();
    runner_.begin(keepGoing, frameInterval);
    // Zero or less leaves the watch off: end() has just emptied stale_.
    if (app_.m_nStaleSeconds > 0) {
        stale_.emplace(std::chrono::seconds(app_.m_nStaleSeconds), UploadTally::WallClock::now());
        if (!staleTimer_) {
            // Made once and reused by later transfers. The application owns it, and the QPointer
            // turns null when it is deleted.
            staleTimer_ = new QTimer(QCoreApplication::instance());
            staleTimer_->setInterval(1000);
            QObject::connect(staleTimer_, &QTimer::timeout, [this] { watchStale(); });
        }
        staleTimer_->start();
    }
    // Keeping going, pane 0 says each failure; no box waits for an answer.
    app_.m_presenter.setBoxesShown(!keepGoing);
}

// Harmless without a transfer: begin() calls it each time, so each step copes with timers that
// were never made.
void WindowTransfer::end()
{
    stale_.reset();
    // A command still running is reaped by the timer, which then stops.
    if (staleTimer_ && !alert_.running())
        staleTimer_->stop();
    stopCountdown();
    app_.m_presenter.setBoxesShown(true);
    runner_.begin(false, milliseconds(0));
}

bool WindowTransfer::runFrame(const std::function<FrameOutcome()>& send)
{
    // A failed frame gives false only when the runner answers End; with any other answer the
    // sequence goes on.
    return runner_.runFrame(send) != TransferRunner::Next::End;
}

std::string WindowTransfer::FailureText(const char* what, const std::string& reason,
                                        milliseconds wait)
{
    // A box's text on one line, without the full stop the sentence after it brings.
    std::string line = ShownOnOneLine(reason);
    // The sentence below adds its own full stop: "Disk full. " becomes "Disk full". A reason of
    // nothing but dots and spaces ends up empty, hence the substitute.
    while (!line.empty() && (line.back() == '.' || line.back() == ' '))
        line.pop_back();
    if (line.empty())
        line = "no reason given";
    // Rounds up, and to at least 1: 7001 ms shows as 8 s, 8000 ms as 8 s and 0 ms as 1 s.
    const long long seconds = std::max<long long>(1, (wait.count() + 999) / 1000);
    return std::string(what) + " failed: " + line + ". " + kNextAttemptText +
           std::to_string(seconds) + " s";
}

void WindowTransfer::tallyChanged()
{
    if (AppMainFrame* frame = app_.GetMainFrame())
        frame->UploadTallyChanged();
}

void WindowTransfer::frameSent(const FrameOutcome& outcome, WallClock::time_point taken)
{
    app_.m_presenter.ReportUploadNotice(outcome.sent);
    app_.m_uploadTally.frameSent(taken);
    TallyArchive(app_.m_uploadTally, outcome.archive);
    tallyChanged();
    // Pictures go up again: pane 0 no longer waits.
    if (failed_)
        mainWindowTexts().setStatusText(kTransferInProgressText, true);
    // Said after, so that pane 0 keeps it until the next news.
    app_.m_presenter.ReportArchive(outcome.archive);
    // Clears failed_, so it has to come after the test above.
    stopCountdown();
    // A return is announced at once instead of at the timer's next tick.
    if (stale_ && stale_->stale())
        watchStale();
}

// Runs from the timer and from frameSent. After end() stale_ is empty, and the call merely follows
// a command that is still running.
void WindowTransfer::watchStale()
{
    alert_.poll();
    if (stale_) {
        const StaleWatch::Change change =
            stale_->check(app_.m_uploadTally.lastUpload(), UploadTally::WallClock::now());
        // Acts on a change alone, so a long outage is reported once and not every second.
        if (change != StaleWatch::Change::None) {
            const bool isStale = change == StaleWatch::Change::Stale;
            // Both formats hold one %s, so the same argument list fits either; for a recovery it
            // is an empty string.
            std::fprintf(stderr,
                         isStale ? "qamo: no picture has gone up for %s\n"
                                 : "qamo: pictures go up again%s\n",
                         isStale ? DurationText(stale_->after()).c_str() : "");
            const std::string& command = isStale ? app_.m_strOnStale : app_.m_strOnRecover;
            if (!command.empty())
                alert_.run(command, StaleEventEnvironment(isStale, app_.m_uploadTally,
                                                          app_.m_session.lastLogin()));
        }
    }
    // Printed before the timer may stop, so that what a command said last still comes out after
    // the transfer has ended.
    for (const std::string& line : alert_.takeSaid())
        std::fprintf(stderr, "qamo: %s\n", ShownOnOneLine(line).c_str());
    if (!stale_ && !alert_.running() && staleTimer_)
        staleTimer_->stop();
}

// Here retry just tells whether another attempt follows; the countdown takes its time from the
// runner, in waitText(). The wait starts last, so its line is the final one this method writes.
void WindowTransfer::frameFailed(const FrameOutcome& outcome, WallClock::time_point taken,
                                 Retry retry)
{
    app_.m_presenter.ReportFrameFailure(outcome);
    // Without keeping going the box has said why.
    const std::string reason = retry ? FrameFailureText(outcome) : std::string();
    app_.m_uploadTally.frameFailed(taken, reason);
    tallyChanged();
    if (retry)
        startWait("Upload", reason);
}

void WindowTransfer::attemptStarts()
{
    // The attempt's own steps show in pane 0 now.
    stopCountdown();
}

void WindowTransfer::reopened()
{
    // Without a running transfer, pane 0 must not claim one.
    if (AppMainFrame* frame = app_.GetMainFrame(); frame && frame->IsTransferring())
        mainWindowTexts().setStatusText(kTransferInProgressText, true);
}

void WindowTransfer::reopenFailed(const DestinationOutcome& outcome, Retry)
{
    app_.m_presenter.ReportReopenFailure(outcome);
    startWait("Upload", OpenFailureText(outcome));
}

void WindowTransfer::sourceFailed(const std::string& text)
{
    runner_.sourceFailed(text);
}

// A text without a line break is shown whole, since substr then runs to its end.
void WindowTransfer::sourceLost(const std::string& text, Retry retry)
{
    // Its first line says what happened; the next one that the transfer ended, which it has not.
    if (retry)
        startWait("Capture", text.substr(0, text.find('\n')));
    else
        ShowMessageBox(text, kAppTitle, MB_OK | MB_ICONERROR);
}

void WindowTransfer::tellCameraOffline(const CaptionLook& look)
{
    // The lambda holds look by reference, so it must be called before this method returns and not
    // be kept.
    runner_.tellSourceOffline(
        [this, &look](std::time_t since) { return SendOfflinePicture(app_, since, look); });
}

// Leaves the tally alone, so this method does not make the offline picture count as an upload for
// the stale watch. A failure starts no wait of its own.
void WindowTransfer::offlinePictureTried(const FrameOutcome& outcome, std::time_t)
{
    if (!outcome.ok())
        app_.m_presenter.ReportFrameFailure(outcome);
}

void WindowTransfer::startWait(const char* what, const std::string& reason)
{
    // Keeps the pointer, not a copy: what must outlive the wait, as the literals passed here do.
    // It and the reason are set first because waitText() reads them.
    failed_ = what;
    reason_ = reason;
    mainWindowTexts().setStatusText(waitText(), true);
    showCountdown();
}

std::string WindowTransfer::waitText() const
{
    if (!failed_)
        return {};
    // Worked out afresh from the clock at each call. An overdue attempt gives a negative rest, cut
    // to 0, so the line stays at "1 s" until the countdown stops.
    const auto left = std::chrono::duration_cast<milliseconds>(runner_.nextAttemptAt() -
                                                               TransferRunner::Clock::now());
    return FailureText(failed_, reason_, std::max(left, milliseconds(0)));
}

void WindowTransfer::showCountdown()
{
    if (!countdown_) {
        // The program's own, so that it goes with the program.
        countdown_ = new QTimer(QCoreApplication::instance());
        // Four ticks a second keep the shown second close to the clock; ticks that give the same
        // text write nothing.
        countdown_->setInterval(250);
        // Only a new second is shown: a command's prompt pointed at meanwhile stays a while.
        QObject::connect(countdown_, &QTimer::timeout, [this] {
            const std::string text = waitText();
            if (!text.empty() && text != shown_)
                mainWindowTexts().setStatusText(shown_ = text, false);
        });
    }
    // Matches what startWait has just shown, so the ticks write again only when the second
    // changes.
    shown_ = waitText();
    countdown_->start();
}

void WindowTransfer::stopCountdown()
{
    // This is what makes waitText() empty; reason_ may keep its old text.
    failed_ = nullptr;
    if (countdown_)
        countdown_->stop();
}

bool WindowTransfer::waitForNextAttempt(const std::function<bool()>& stopped)
{
    // due() is asked again in each round, because the events handled below may change it or end
    // the transfer.
    while (!stopped() && TransferRunner::Clock::now() < runner_.due()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // processEvents returns at once when nothing is pending, so the short sleep keeps the loop
        // from using a full processor core. It is skipped when an event has just stopped the wait.
        if (!stopped())
            std::this_thread::sleep_for(milliseconds(20));
    }
    return !stopped();
}

WindowTransfer& windowTransfer()
{
    // Built at the first call, so theApp must exist by then.
    static WindowTransfer one(theApp);
    return one;
}
