#include "app/keep_going.h"

#include "app/offline_picture.h"
#include "app/qamo_app.h"
#include "app/window_texts.h"
#include "platform/main_window_texts.h"
#include "platform/outside_text.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <thread>
#include <utility>

namespace
{
using std::chrono::milliseconds;

milliseconds& firstWait()
{
    static milliseconds wait = KeepGoing::kFirstWait;
    return wait;
}
} // namespace

void KeepGoing::SetFirstWait(milliseconds wait)
{
    firstWait() = wait.count() > 0 ? wait : kFirstWait;
}

std::string KeepGoing::QuietPresenter::take()
{
    return std::exchange(text_, std::string());
}

void KeepGoing::QuietPresenter::showBox(const std::string& text, const std::string&, unsigned)
{
    // The first box of a failure says what went wrong; the rest follows from it.
    if (text_.empty())
        text_ = text;
}

void KeepGoing::begin(bool on, milliseconds frameInterval)
{
    end();
    active_ = on;
    reconnect_ = false;
    interval_ = frameInterval;
    wait_ = firstWait();
    offlineSince_ = 0;
    offlineSent_ = false;
    presenter_.take();
    if (active_)
        previous_ = SetTransferPresenter(&presenter_);
}

void KeepGoing::end()
{
    stopCountdown();
    if (active_)
        SetTransferPresenter(previous_);
    active_ = false;
    previous_ = nullptr;
}

std::string KeepGoing::FailureText(const char* what, const std::string& reason, milliseconds wait)
{
    // A box's text on one line, without the full stop the sentence after it brings.
    std::string line;
    for (char c : reason)
        line += (c == '\n' || c == '\r') ? ' ' : c;
    line = ShownOutsideText(line);
    while (!line.empty() && (line.back() == '.' || line.back() == ' '))
        line.pop_back();
    if (line.empty())
        line = "no reason given";
    const long long seconds = std::max<long long>(1, (wait.count() + 999) / 1000);
    return std::string(what) + " failed: " + line + ". " + kNextAttemptText +
           std::to_string(seconds) + " s";
}

void KeepGoing::startWait(const char* what, const std::string& reason)
{
    // The next frame comes no sooner than the sequence's period.
    failed_ = what;
    reason_ = reason;
    attemptAt_ = Clock::now() + std::max(wait_, interval_);
    mainWindowTexts().setStatusText(waitText(), true);
    due_ = Clock::now() + wait_;
    wait_ = std::min(wait_ * 2, kLongestWait);
    showCountdown();
}

std::string KeepGoing::waitText() const
{
    if (!failed_)
        return {};
    const auto left = std::chrono::duration_cast<milliseconds>(attemptAt_ - Clock::now());
    return FailureText(failed_, reason_, std::max(left, milliseconds(0)));
}

void KeepGoing::showCountdown()
{
    if (!countdown_) {
        // The program's own, so that it goes with the program.
        countdown_ = new QTimer(QCoreApplication::instance());
        countdown_->setInterval(250);
        // Only a new second is shown: a command's prompt pointed at meanwhile stays a while.
        QObject::connect(countdown_, &QTimer::timeout, [this] {
            const std::string text = waitText();
            if (!text.empty() && text != shown_)
                mainWindowTexts().setStatusText(shown_ = text, false);
        });
    }
    shown_ = waitText();
    countdown_->start();
}

void KeepGoing::stopCountdown()
{
    failed_ = nullptr;
    if (countdown_)
        countdown_->stop();
}

bool KeepGoing::readyForFrame()
{
    if (!reconnect_)
        return true;
    if (Clock::now() < due_)
        return false;
    // The attempt's own steps show in pane 0 now.
    stopCountdown();
    if (!LogInAgain(theApp.m_ControlSocket, theApp.m_lastLogin)) {
        frameFailed();
        return false;
    }
    reconnect_ = false;
    mainWindowTexts().setStatusText(kTransferInProgressText, true);
    return true;
}

void KeepGoing::frameSent()
{
    // Pictures go up again: pane 0 no longer waits.
    if (failed_)
        mainWindowTexts().setStatusText(kTransferInProgressText, true);
    stopCountdown();
    wait_ = firstWait();
    offlineSince_ = 0;
    offlineSent_ = false;
}

std::string KeepGoing::frameFailed()
{
    reconnect_ = true;
    std::string reason = presenter_.take();
    startWait("Upload", reason);
    return reason;
}

void KeepGoing::sourceFailed(const std::string& text)
{
    if (!offlineSince_)
        offlineSince_ = std::time(nullptr);
    // Its first line says what happened; the next one that the transfer ended, which it has not.
    startWait("Capture", text.substr(0, text.find('\n')));
}

void KeepGoing::tellCameraOffline(const CaptionLook& look)
{
    if (offlineSent_ || reconnect_ || !theApp.m_bConnected ||
        theApp.m_ControlSocket.HasBeenClosedByPeer())
        return;
    if (!offlineSince_)
        offlineSince_ = std::time(nullptr);
    offlineSent_ = SendOfflinePicture(theApp, offlineSince_, look) != FALSE;
    // A connection that failed under it is opened again before the next frame.
    if (!offlineSent_)
        reconnect_ = !presenter_.take().empty();
}

bool KeepGoing::waitForNextAttempt(const std::function<bool()>& stopped)
{
    while (!stopped() && Clock::now() < due_) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!stopped())
            std::this_thread::sleep_for(milliseconds(20));
    }
    return !stopped();
}

KeepGoing& keepGoing()
{
    static KeepGoing one;
    return one;
}
