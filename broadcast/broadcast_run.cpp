#include "broadcast/broadcast_run.h"

#include "app/app_core.h"
#include "app/live_caption.h"
#include "app/offline_picture.h"
#include "app/outcome_texts.h"
#include "app/stale_watch.h"
#include "app/streamed_frame.h"
#include "app/transfer_runner.h"
#include "app/upload_tally.h"
#include "broadcast/broadcast_presenter.h"
#include "broadcast/mqtt_reporter.h"
#include "broadcast/service_notify.h"
#include "capture/capture_driver.h"
#include "capture/capture_records.h"
#include "capture/frame_sequence.h"
#include "ftp/socket_wait.h"
#include "platform/alert_command.h"
#include "platform/message_box.h"
#include "platform/outside_text.h"
#include "platform/termination_signals.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <thread>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

volatile std::sig_atomic_t g_stopRequested = 0;

void onStopSignal(int)
{
    g_stopRequested = 1;
    RequestSocketStop(); // wakes the socket wait in progress
}

// A progress line may be open on a terminal: what follows it starts on a line of its own.
const char* lineBreak(bool onTerminal)
{
    return onTerminal ? "\n" : "";
}

// What the MQTT reporter says, from either of its threads, as one line of the program's.
std::function<void(const std::string&)> mqttSay(bool onTerminal)
{
    return [onTerminal](const std::string& line) {
        std::fprintf(stderr, "%sqamo-broadcast: %s\n", lineBreak(onTerminal),
                     ShownOutsideLines(line).c_str());
    };
}

// The broadcast's side of the transfer runner: every failure in one line on standard error (its
// presenter), a line for each frame, the tally written to the status file.
class BroadcastRun : public TransferEvents
{
  public:
    BroadcastRun(AppCore& core, const BroadcastOptions& options, const ServerLogin& login,
                 StatusFile& status)
        : core_(core), options_(options), login_(login), status_(status),
          runner_(core.m_session, presenter_, *this), onTerminal_(::isatty(STDERR_FILENO))
    {
        // With --mqtt the broker hears the status file's facts, and the picture that went up.
        if (options_.mqtt) {
            mqtt_ = std::make_unique<MqttReporter>(*options_.mqtt, login_.fileName,
                                                   mqttSay(onTerminal_));
            if (options_.mqtt->picture)
                core_.m_session.setPublishedHook([this](const std::vector<BYTE>& jpeg) {
                    mqtt_->publishPicture(jpeg.data(), jpeg.size());
                });
        }
    }
    ~BroadcastRun() override { core_.m_session.setPublishedHook({}); }

    int run(CaptureDriver& driver);

    // Every other box of the program goes the same way as the presenter's.
    int writeBox(const MessageBoxRequest& request) { return presenter_.writeBox(request); }

  private:
    bool finished() const
    {
        return g_stopRequested || (options_.frames > 0 && tally_.sent() >= options_.frames);
    }
    // The status file, and the service manager's status line: the tally, and after a failure
    // what failed. The first one also says the run is ready.
    void writeStatus(const std::string& failure = std::string())
    {
        if (status_.wanted() || mqtt_) {
            const std::string json = tally_.json(UploadTally::WallClock::now());
            status_.update(json, onTerminal_);
            if (mqtt_)
                mqtt_->publishState(json);
        }
        if (!notifier_.active())
            return; // no service manager listens: the line is not made
        std::string line = tally_.paneText(UploadTally::WallClock::now());
        if (!failure.empty())
            line += " \u00b7 " + failure;
        notifier_.update(line);
    }
    // A failure that is no frame's: said already, noted for the status.
    void noteFailure(const std::string& text)
    {
        const std::string shown = ShownOutsideLines(text);
        tally_.noteError(UploadTally::WallClock::now(), shown);
        writeStatus(shown);
    }

    // Between frames and during every wait: the watchdog told, the picture's age looked at.
    void tick()
    {
        notifier_.keepAlive();
        watchStale();
    }
    void watchStale();
    void sayAlertLines();

    LoginResult logIn();
    // The code of a run that ends because its login did not succeed.
    int refusedOrUsage() const { return loginRefused_ ? kExitLoginRefused : kExitUsage; }
    CaptionLook captionLook() const;
    void drawCaptionStrip();
    SequenceNext onFrame(VIDEOHDR& header);
    void tellCameraOffline();
    void waitUnlessStopped(milliseconds total);
    bool waitBeforeTryingAgain();
    void printSummary() const;
    // The run's end: the service manager told, `exitCode` returned.
    int ended(int exitCode);

    void frameSent(const FrameOutcome& outcome, WallClock::time_point taken) override;
    void frameFailed(const FrameOutcome& outcome, WallClock::time_point taken,
                     Retry retry) override;
    void reopenFailed(const DestinationOutcome& outcome, Retry retry) override;
    void sourceLost(const std::string& text, Retry retry) override;
    void sourceBack() override;
    void offlinePictureTried(const FrameOutcome& outcome, std::time_t since) override;

    AppCore& core_;
    const BroadcastOptions& options_;
    const ServerLogin& login_;
    StatusFile& status_;
    BroadcastPresenter presenter_;
    TransferRunner runner_;
    UploadTally tally_; // frames sent and failed, the rate, the last error
    long long bytes_ = 0;
    bool lastFrameFailed_ = false;
    bool loginRefused_ = false; // the last login's answer was the server's no to the login itself
    bool plainLoginSaid_ = false;
    bool onTerminal_ = false;
    int nextFrame_ = 1;     // the number of the next frame, failed ones counted too
    int frameNumber_ = 0;   // the frame being sent
    long long frameMs_ = 0; // how long its encoding and upload took
    LiveCaption caption_;
    ServiceNotifier notifier_;
    std::optional<StaleWatch> stale_; // with --stale-after
    AlertCommand alert_;
    std::unique_ptr<MqttReporter> mqtt_; // with --mqtt
};

BroadcastRun* g_broadcast = nullptr;

int BroadcastMessageBox(const MessageBoxRequest& request)
{
    return g_broadcast->writeBox(request);
}

LoginResult BroadcastRun::logIn()
{
    const DestinationOutcome outcome = runner_.reopenNow();
    core_.m_session.setConnected(outcome.ok());
    const FtpOutcome* ftp = outcome.ftp();
    const SftpOutcome* sftp = outcome.sftp();
    const HttpOutcome* http = outcome.http();
    loginRefused_ = !outcome.ok() && ((ftp && ftp->problem == FtpProblem::LoginRefused) ||
                                      (sftp && sftp->problem == SftpProblem::LoginRefused) ||
                                      (http && (http->problem == HttpProblem::LoginRefused ||
                                                (http->problem == HttpProblem::ReceiverRefused &&
                                                 http->reply == "bad-signature"))));
    // Once a run: the password has gone to the server unprotected.
    if ((outcome.ok() || loginRefused_) && !core_.m_session.destination().protectsLogin() &&
        !plainLoginSaid_) {
        plainLoginSaid_ = true;
        std::fprintf(stderr,
                     "%sqamo-broadcast: without --tls the login and the password travel "
                     "in the clear\n",
                     lineBreak(onTerminal_));
    }
    return BroadcastPresenter::loginResult(outcome);
}

// The caption field under the picture in the font asked for; its size follows the frame, as the
// program's text window would place it (LiveCaption::fittedLook).
CaptionLook BroadcastRun::captionLook() const
{
    CaptionLook look;
    if (options_.fontFamily)
        look.font = CaptionFont(*options_.fontFamily, *options_.fontSize);
    return look;
}

void BroadcastRun::drawCaptionStrip()
{
    if (!core_.m_bTextWindow)
        return;
    caption_.setLook(captionLook());
    caption_.paintStrip(core_);
}

// The runner logs in again where the server dropped the session and judges the frame; the
// sequence ends after a failed frame or the last one wanted.
SequenceNext BroadcastRun::onFrame(VIDEOHDR& header)
{
    lastFrameFailed_ = false;
    const TransferRunner::Next next = runner_.runFrame([this, &header] {
        frameNumber_ = nextFrame_++;
        const Clock::time_point start = Clock::now();
        if (caption_.isLive())
            drawCaptionStrip(); // the codes at the time of this frame, the file as it is now
        const FrameOutcome outcome = SendStreamedFrame(core_, &header);
        frameMs_ = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
        return outcome;
    });
    return next != TransferRunner::Next::Go || finished() ? SequenceNext::Stop : SequenceNext::Go;
}

void BroadcastRun::frameSent(const FrameOutcome& outcome, WallClock::time_point taken)
{
    presenter_.ReportUploadNotice(outcome.sent);
    presenter_.ReportArchive(outcome.archive);
    tally_.frameSent(taken);
    TallyArchive(tally_, outcome.archive);
    bytes_ += static_cast<long long>(outcome.bytes);
    std::fprintf(stderr,
                 onTerminal_ ? "\rframe %d: %zu bytes, %lld ms\033[K"
                             : "frame %d: %zu bytes, %lld ms\n",
                 frameNumber_, outcome.bytes, frameMs_);
    std::fflush(stderr);
    writeStatus();
    watchStale();
}

void BroadcastRun::frameFailed(const FrameOutcome& outcome, WallClock::time_point taken, Retry)
{
    presenter_.ReportFrameFailure(outcome);
    const std::string reason = ShownOutsideLines(FrameFailureText(outcome));
    tally_.frameFailed(taken, reason);
    // Logging in again before the frame failed: no frame was taken.
    if (outcome.problem != FrameOutcome::Problem::Reopen)
        std::fprintf(stderr, "%sframe %d failed after %lld ms\n", lineBreak(onTerminal_),
                     frameNumber_, frameMs_);
    std::fflush(stderr);
    writeStatus(reason);
    lastFrameFailed_ = true;
}

void BroadcastRun::reopenFailed(const DestinationOutcome& outcome, Retry)
{
    presenter_.ReportOpenFailure(outcome);
    noteFailure(OpenFailureText(outcome));
}

void BroadcastRun::sourceLost(const std::string& text, Retry)
{
    presenter_.writeBox({text, kAppTitle, MB_OK | MB_ICONERROR});
    noteFailure(text);
}

void BroadcastRun::sourceBack()
{
    std::fprintf(stderr, "%sqamo-broadcast: the capture source delivers again\n",
                 lineBreak(onTerminal_));
}

// While the source is gone, one picture saying so goes up under the final name, so that the
// page tells why its picture does not change; tried again after each failed start until it went.
void BroadcastRun::tellCameraOffline()
{
    runner_.tellSourceOffline(
        [this](std::time_t since) { return SendOfflinePicture(core_, since, captionLook()); });
}

void BroadcastRun::offlinePictureTried(const FrameOutcome& outcome, std::time_t since)
{
    if (outcome.ok()) {
        std::fprintf(stderr, "qamo-broadcast: uploaded a picture that says: %s (%zu bytes)\n",
                     OfflineCaption(since).c_str(), outcome.bytes);
        return;
    }
    presenter_.ReportFrameFailure(outcome);
    noteFailure(FrameFailureText(outcome));
}

void BroadcastRun::sayAlertLines()
{
    for (const std::string& line : alert_.takeSaid())
        std::fprintf(stderr, "%sqamo-broadcast: %s\n", lineBreak(onTerminal_),
                     ShownOutsideLines(line).c_str());
}

// A picture that has not changed for too long is said once, and its return once; the user's
// commands hear of both.
void BroadcastRun::watchStale()
{
    if (!stale_)
        return;
    alert_.poll();
    const UploadTally::WallClock::time_point now = UploadTally::WallClock::now();
    const StaleWatch::Change change = stale_->check(tally_.lastUpload(), now);
    if (change != StaleWatch::Change::None) {
        const bool isStale = change == StaleWatch::Change::Stale;
        if (isStale)
            std::fprintf(stderr, "%sqamo-broadcast: no picture has gone up for %s\n",
                         lineBreak(onTerminal_), DurationText(stale_->after()).c_str());
        else
            std::fprintf(stderr, "%sqamo-broadcast: pictures go up again\n",
                         lineBreak(onTerminal_));
        const std::string& command = isStale ? options_.onStale : options_.onRecover;
        if (!command.empty())
            alert_.run(command, StaleEventEnvironment(isStale, tally_, login_));
    }
    sayAlertLines();
}

// Waits, a slice at a time, so that a stop signal ends the wait at once.
void BroadcastRun::waitUnlessStopped(milliseconds total)
{
    const Clock::time_point end = Clock::now() + total;
    while (!g_stopRequested && Clock::now() < end) {
        tick();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(milliseconds(50));
    }
}

// The wait the runner began, said on standard error. False when a stop request ended it.
bool BroadcastRun::waitBeforeTryingAgain()
{
    if (runner_.due() <= Clock::now())
        return !g_stopRequested;
    std::fprintf(stderr, "qamo-broadcast: trying again in %lld s\n",
                 static_cast<long long>(runner_.lastWait().count() / 1000));
    waitUnlessStopped(std::chrono::duration_cast<milliseconds>(runner_.due() - Clock::now()));
    return !g_stopRequested;
}

void BroadcastRun::printSummary() const
{
    std::fprintf(stderr,
                 "%sframes uploaded: %lld, frames failed: %lld, %.2f frames per second, %lld "
                 "bytes\n",
                 onTerminal_ && tally_.sent() ? "\n" : "", tally_.sent(), tally_.failed(),
                 tally_.meanRate(), bytes_);
}

int BroadcastRun::run(CaptureDriver& driver)
{
    const DWORD microSecPerFrame = static_cast<DWORD>(core_.m_nCapRate);
    FrameSequenceHooks hooks;
    // The watchdog hears from every wait of the run, each of them bounded: a run that stops
    // hearing it has hung.
    hooks.yield = [this] {
        tick();
        return g_stopRequested ? SequenceNext::Stop : SequenceNext::Go;
    };
    hooks.frame = [this](VIDEOHDR& header) {
        tick();
        return onFrame(header);
    };
    core_.m_session.destination().setWaitHook([this] { tick(); });
    std::vector<BYTE> frame;
    core_.AllocImageBuffer();
    caption_.setWarn([this](const std::string& text) {
        std::fprintf(stderr, "%sqamo-broadcast: %s\n", lineBreak(onTerminal_),
                     ShownOutsideLines(text).c_str());
    });
    if (!options_.captionFile.empty())
        caption_.setFile(options_.captionFile);
    else
        caption_.setText(QString::fromStdString(options_.caption.value_or(std::string())));
    drawCaptionStrip();

    // With --retry, a server that cannot be reached yet (a board that boots before its network)
    // is tried again as a lost one is; one that refuses the login ends the run. Either way the
    // status says so, not what an earlier run left there.
    if (options_.staleAfter)
        stale_.emplace(*options_.staleAfter, UploadTally::WallClock::now());
    runner_.begin(options_.retry, milliseconds(microSecPerFrame / 1000));
    core_.m_session.rememberLogin(login_);
    const LoginResult first = logIn();
    if (first == LoginResult::Refused ||
        (first == LoginResult::Failed && !options_.retry && !g_stopRequested))
        return ended(refusedOrUsage());
    bool loggedInOnce = first == LoginResult::Done;

    int exitCode = kExitOk;
    while (!finished()) {
        if (runner_.mustReopen()) {
            if (!waitBeforeTryingAgain())
                break;
            std::fprintf(stderr, "qamo-broadcast: connecting to %s again\n",
                         options_.server.c_str());
            const LoginResult again = logIn();
            if (again == LoginResult::Refused && !loggedInOnce) {
                exitCode = refusedOrUsage();
                break;
            }
            if (again != LoginResult::Done)
                continue;
            std::fprintf(stderr, "qamo-broadcast: logged in again; uploading\n");
            loggedInOnce = true;
        }
        lastFrameFailed_ = false;
        const FrameSequenceResult sequence =
            RunFrameSequence(driver, microSecPerFrame, frame, hooks);
        const bool sourceFailed = sequence.end == CAP_SEQUENCE_SOURCE_FAILED;
        if (sourceFailed)
            runner_.sourceFailed(CaptureFailureText(sequence.errorId, sequence.reason));
        if (finished())
            break;
        if (!lastFrameFailed_ && !sourceFailed)
            continue; // the sequence ended for another reason: start the next one
        if (!options_.retry) {
            exitCode = kExitFrameFailed;
            break;
        }
        if (lastFrameFailed_)
            continue; // after the wait, a new login
        // A source that stopped (a camera unplugged, a driver reset) is started again by the
        // next sequence, after the same waits as a lost connection.
        tellCameraOffline();
        if (!waitBeforeTryingAgain())
            break;
        std::fprintf(stderr, "qamo-broadcast: starting the capture source again\n");
    }
    // A command told of the picture's state finishes, within its bound, unless the run was
    // asked to end.
    while (alert_.running() && !g_stopRequested) {
        tick();
        std::this_thread::sleep_for(milliseconds(50));
    }
    printSummary();
    return ended(exitCode);
}

int BroadcastRun::ended(int exitCode)
{
    notifier_.stopping();
    // The session outlives the run: nothing of the run's may be called from its waits.
    core_.m_session.destination().setWaitHook(nullptr);
    return exitCode;
}

} // namespace

void TellFailedStart(StatusFile& status, const std::optional<MqttSettings>& broker,
                     const std::string& fileName, const std::string& error)
{
    UploadTally tally;
    tally.noteError(UploadTally::WallClock::now(), error);
    const std::string json = tally.json(UploadTally::WallClock::now());
    status.update(json, false);
    if (broker) {
        MqttReporter reporter(*broker, fileName, mqttSay(false));
        reporter.publishState(json);
    } // its end waits for the connection under way to take the state
}

void StopBroadcastOnSignals()
{
    OnTerminationSignals(onStopSignal);
}

int RunBroadcast(AppCore& core, CaptureDriver& driver, const BroadcastOptions& options,
                 const ServerLogin& login, StatusFile& status)
{
    CaptureDriverOptions driverOptions = core.GetCaptureDriverOptions();
    // Nothing shows the frames between the ones taken.
    driverOptions.dwFramesUsedEveryUS = static_cast<DWORD>(core.m_nCapRate);
    // What the driver says may quote the source's own words.
    if (!driver.connect(driverOptions)) {
        const std::string why = ShownOutsideLines(AsSentence(driver.lastError()));
        std::fprintf(stderr, "qamo: %s\n", why.c_str());
        std::fprintf(stderr, "qamo-broadcast: the capture source did not start\n");
        TellFailedStart(status, options.mqtt, login.fileName, why);
        return kExitUsage;
    }
    if (options.width) {
        std::string error;
        if (!driver.changeFrameSize(*options.width, *options.height, &error)) {
            const std::string why = "the source cannot deliver " + std::to_string(*options.width) +
                                    "x" + std::to_string(*options.height) + ": " + error;
            std::fprintf(stderr, "qamo-broadcast: %s\n", ShownOutsideLines(why).c_str());
            TellFailedStart(status, options.mqtt, login.fileName, why);
            return kExitUsage;
        }
    }
    core.m_CapStatus = CAPSTATUS();
    core.m_CapStatus.uiImageWidth = static_cast<UINT>(driver.width());
    core.m_CapStatus.uiImageHeight = static_cast<UINT>(driver.height());

    BroadcastRun run(core, options, login, status);
    g_broadcast = &run;
    const MessageBoxHandler previousHandler = SetMessageBoxHandler(BroadcastMessageBox);
    const int code = run.run(driver);
    SetMessageBoxHandler(previousHandler);
    g_broadcast = nullptr;
    return code;
}
