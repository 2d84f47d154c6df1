#include "broadcast/broadcast_run.h"

#include "app/live_caption.h"
#include "app/offline_picture.h"
#include "app/qamo_app.h"
#include "app/streamed_frame.h"
#include "app/transfer_presenter.h"
#include "app/upload_tally.h"
#include "broadcast/broadcast_presenter.h"
#include "capture/capture_records.h"
#include "capture/frame_sequence.h"
#include "capture/gst_capture_driver.h"
#include "ftp/socket_wait.h"
#include "platform/message_box.h"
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

// After a stop request the picture in flight may take this long to go up; nothing else waits.
constexpr milliseconds kInFlightGrace(10000);
constexpr milliseconds kFirstRetryWait(1000);
constexpr milliseconds kLongestRetryWait(60000);

volatile std::sig_atomic_t g_stopRequested = 0;

void onStopSignal(int)
{
    g_stopRequested = 1;
    RequestSocketStop(); // wakes the socket wait in progress
}

struct RunState {
    const BroadcastOptions* options = nullptr;
    const ServerLogin* login = nullptr;
    StatusFile* status = nullptr;
    UploadTally tally; // frames sent and failed, the rate, the last error
    long long bytes = 0;
    bool lastFrameFailed = false;
    bool loginRefused = false; // the last login's answer was the server's no to the login itself
    bool plainLoginSaid = false;
    bool onTerminal = false;
    milliseconds retryWait = kFirstRetryWait; // back to the first wait after a frame goes up
    int nextFrame = 1;            // the number of the next frame, failed ones counted too
    std::time_t offlineSince = 0; // when the source stopped delivering; 0 while it delivers
    bool offlineSent = false;     // the picture saying so has gone up
    LiveCaption caption;
};

RunState g_run;

bool finished()
{
    return g_stopRequested ||
           (g_run.options->frames > 0 && g_run.tally.sent() >= g_run.options->frames);
}

void writeStatus()
{
    g_run.status->update(g_run.tally, g_run.onTerminal);
}

// A failure that is no frame's: said already, noted for the status.
void noteFailure()
{
    g_run.tally.noteError(UploadTally::WallClock::now(), broadcastPresenter().lastText());
    writeStatus();
}

using Login = LoginResult;

Login connectAndLogIn()
{
    const ServerLogin& login = *g_run.login;
    // Every failure of the run, this login's and each frame's, is said by the broadcast's own
    // presenter.
    SetTransferPresenter(&broadcastPresenter());
    theApp.m_ControlSocket.Close();
    FtpOutcome outcome;
    const bool ok =
        OpenServerConnection(theApp.m_ControlSocket, login.server, login.port, login.login,
                             login.password.text(), login.fileName, outcome);
    theApp.m_bConnected = ok;
    g_run.loginRefused = !ok && outcome.problem == FtpProblem::LoginRefused;
    // Once a run: the password has gone to the server unprotected.
    if ((ok || g_run.loginRefused) && !theApp.m_ControlSocket.Options().tls &&
        !g_run.plainLoginSaid) {
        g_run.plainLoginSaid = true;
        std::fprintf(stderr, "%sqamo-broadcast: without --tls the login and the password travel "
                             "in the clear\n", g_run.onTerminal ? "\n" : "");
    }
    return BroadcastPresenter::loginResult(ok, outcome);
}

// The code of a run that ends because its login did not succeed.
int refusedOrUsage()
{
    return g_run.loginRefused ? kExitLoginRefused : kExitUsage;
}

// Every other box of the program goes the same way as the presenter's.
int BroadcastMessageBox(const MessageBoxRequest& request)
{
    return broadcastPresenter().writeBox(request);
}

// While a frame is handled, a stop request leaves it the grace to go up.
class InFlight
{
  public:
    InFlight() { SetSocketStopGraceMs(int(kInFlightGrace.count())); }
    ~InFlight() { SetSocketStopGraceMs(0); }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
};

// The caption field under the picture in the font asked for; its size follows the frame, as the
// program's text window would place it (LiveCaption::fittedLook).
CaptionLook captionLook()
{
    const BroadcastOptions& o = *g_run.options;
    CaptionLook look;
    if (o.fontFamily)
        look.font = QFont(QString::fromStdString(*o.fontFamily), *o.fontSize);
    return look;
}

void drawCaptionStrip()
{
    if (!theApp.m_bTextWindow)
        return;
    g_run.caption.setLook(captionLook());
    g_run.caption.paintStrip(theApp);
}

// SendStreamedFrame does the program's work on the frame; this counts and reports around it, and
// ends the sequence after a failed frame or the last one wanted.
SequenceNext onFrame(VIDEOHDR& header)
{
    InFlight inFlight;
    // Servers drop a control connection that has been idle for some minutes (vsftpd after 5):
    // with a long interval, log in again before the picture instead of losing it.
    if (theApp.m_ControlSocket.HasBeenClosedByPeer()) {
        std::fprintf(stderr,
                     "%sqamo-broadcast: the server closed the idle connection; logging "
                     "in again\n",
                     g_run.onTerminal ? "\n" : "");
        if (connectAndLogIn() != Login::Done) {
            g_run.tally.frameFailed(UploadTally::WallClock::now(), broadcastPresenter().lastText());
            writeStatus();
            g_run.lastFrameFailed = true;
            return SequenceNext::Stop;
        }
    }
    const int number = g_run.nextFrame++;
    const Clock::time_point start = Clock::now();
    const UploadTally::WallClock::time_point taken = UploadTally::WallClock::now();
    if (g_run.caption.isLive())
        drawCaptionStrip(); // the codes at the time of this frame, the file as it is now
    theApp.m_nLastImageBytes = 0;
    const bool ok = SendStreamedFrame(theApp, &header) != FALSE;
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (ok) {
        if (g_run.offlineSince) {
            std::fprintf(stderr, "%sqamo-broadcast: the capture source delivers again\n",
                         g_run.onTerminal ? "\n" : "");
            g_run.offlineSince = 0;
            g_run.offlineSent = false;
        }
        g_run.tally.frameSent(taken);
        g_run.retryWait = kFirstRetryWait;
        g_run.bytes += static_cast<long long>(theApp.m_nLastImageBytes);
        std::fprintf(stderr,
                     g_run.onTerminal ? "\rframe %d: %zu bytes, %lld ms\033[K"
                                      : "frame %d: %zu bytes, %lld ms\n",
                     number, theApp.m_nLastImageBytes, ms);
    } else {
        g_run.tally.frameFailed(taken, broadcastPresenter().lastText());
        std::fprintf(stderr, "%sframe %d failed after %lld ms\n", g_run.onTerminal ? "\n" : "",
                     number, ms);
    }
    std::fflush(stderr);
    writeStatus();
    g_run.lastFrameFailed = !ok;
    return !ok || finished() ? SequenceNext::Stop : SequenceNext::Go;
}

SequenceNext onYield()
{
    return g_stopRequested ? SequenceNext::Stop : SequenceNext::Go;
}

// A source that cannot start or stopped delivering, in the words of the program's box.
void reportCaptureFailure(const std::string& text)
{
    broadcastPresenter().writeBox({text, kAppTitle, MB_OK | MB_ICONERROR});
    noteFailure();
}

// While the source is gone, one picture saying so goes up under the final name, so that the
// page tells why its picture does not change; tried again after each failed start until it went.
void tellCameraOffline()
{
    if (!g_run.offlineSince)
        g_run.offlineSince = std::time(nullptr);
    if (g_run.offlineSent || !theApp.m_bConnected || theApp.m_ControlSocket.HasBeenClosedByPeer())
        return;
    InFlight inFlight;
    theApp.m_nLastImageBytes = 0;
    g_run.offlineSent = SendOfflinePicture(theApp, g_run.offlineSince, captionLook()) != FALSE;
    if (g_run.offlineSent)
        std::fprintf(stderr, "qamo-broadcast: uploaded a picture that says: %s (%zu bytes)\n",
                     OfflineCaption(g_run.offlineSince).c_str(), theApp.m_nLastImageBytes);
    else
        noteFailure();
}

// Waits, a slice at a time, so that a stop signal ends the wait at once.
void waitUnlessStopped(milliseconds total)
{
    const Clock::time_point end = Clock::now() + total;
    while (!g_stopRequested && Clock::now() < end) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(milliseconds(50));
    }
}

// The wait before the next try, said on standard error; each one in a row twice the last, up to
// a minute. False when a stop request ended it.
bool waitBeforeTryingAgain()
{
    std::fprintf(stderr, "qamo-broadcast: trying again in %lld s\n",
                 static_cast<long long>(g_run.retryWait.count() / 1000));
    waitUnlessStopped(g_run.retryWait);
    g_run.retryWait = std::min(g_run.retryWait * 2, kLongestRetryWait);
    return !g_stopRequested;
}

void printSummary()
{
    const UploadTally& t = g_run.tally;
    std::fprintf(stderr,
                 "%sframes uploaded: %lld, frames failed: %lld, %.2f frames per second, %lld "
                 "bytes\n",
                 g_run.onTerminal && t.sent() ? "\n" : "", t.sent(), t.failed(), t.meanRate(),
                 g_run.bytes);
}

} // namespace

void StopBroadcastOnSignals()
{
    OnTerminationSignals(onStopSignal);
}

int RunBroadcast(const BroadcastOptions& options, const ServerLogin& login, StatusFile& status)
{
    g_run = RunState{};
    g_run.options = &options;
    g_run.login = &login;
    g_run.status = &status;
    g_run.onTerminal = ::isatty(STDERR_FILENO);

    // Driver 0 as the program's capture window would have it, without the window.
    GstCaptureDriver driver;
    CaptureDriverOptions driverOptions = theApp.GetCaptureDriverOptions();
    // Nothing shows the frames between the ones taken.
    driverOptions.dwFramesUsedEveryUS = static_cast<DWORD>(theApp.m_nCapRate);
    // What the driver says may quote the source's own words.
    if (!driver.connect(driverOptions)) {
        const std::string why = ShownOutsideLines(AsSentence(driver.lastError()));
        std::fprintf(stderr, "qamo: %s\n", why.c_str());
        std::fprintf(stderr, "qamo-broadcast: the capture source did not start\n");
        status.updateWithFailure(why);
        return kExitUsage;
    }
    if (options.width) {
        std::string error;
        if (!driver.changeFrameSize(*options.width, *options.height, &error)) {
            const std::string why = "the source cannot deliver " + std::to_string(*options.width) +
                                    "x" + std::to_string(*options.height) + ": " + error;
            std::fprintf(stderr, "qamo-broadcast: %s\n", ShownOutsideLines(why).c_str());
            status.updateWithFailure(why);
            return kExitUsage;
        }
    }
    theApp.m_CapStatus = CAPSTATUS();
    theApp.m_CapStatus.uiImageWidth = static_cast<UINT>(driver.width());
    theApp.m_CapStatus.uiImageHeight = static_cast<UINT>(driver.height());
    const DWORD microSecPerFrame = static_cast<DWORD>(theApp.m_nCapRate);
    FrameSequenceHooks hooks;
    hooks.yield = onYield;
    hooks.frame = onFrame;
    std::vector<BYTE> frame;
    theApp.AllocImageBuffer();
    g_run.caption.setWarn([](const std::string& text) {
        std::fprintf(stderr, "%sqamo-broadcast: %s\n", g_run.onTerminal ? "\n" : "",
                     ShownOutsideLines(text).c_str());
    });
    if (!options.captionFile.empty())
        g_run.caption.setFile(options.captionFile);
    else
        g_run.caption.setText(QString::fromStdString(options.caption.value_or(std::string())));
    drawCaptionStrip();

    const MessageBoxHandler previousHandler = SetMessageBoxHandler(BroadcastMessageBox);
    // With --retry, a server that cannot be reached yet (a board that boots before its network)
    // is tried again as a lost one is; one that refuses the login ends the run. Either way the
    // status says so, not what an earlier run left there.
    const Login first = connectAndLogIn();
    if (first != Login::Done)
        noteFailure();
    if (first == Login::Refused || (first == Login::Failed && !options.retry && !g_stopRequested)) {
        SetMessageBoxHandler(previousHandler);
        return refusedOrUsage();
    }
    bool loggedInOnce = first == Login::Done;
    bool mustLogIn = !loggedInOnce;

    int exitCode = kExitOk;
    while (!finished()) {
        if (mustLogIn) {
            if (!waitBeforeTryingAgain())
                break;
            std::fprintf(stderr, "qamo-broadcast: connecting to %s again\n",
                         options.server.c_str());
            const Login again = connectAndLogIn();
            if (again != Login::Done)
                noteFailure();
            if (again == Login::Refused && !loggedInOnce) {
                exitCode = refusedOrUsage();
                break;
            }
            if (again != Login::Done)
                continue;
            std::fprintf(stderr, "qamo-broadcast: logged in again; uploading\n");
            loggedInOnce = true;
            mustLogIn = false;
        }
        g_run.lastFrameFailed = false;
        const FrameSequenceResult sequence =
            RunFrameSequence(driver, microSecPerFrame, frame, hooks);
        if (!sequence.errorText.empty())
            reportCaptureFailure(sequence.errorText);
        const bool sourceFailed = sequence.end == CAP_SEQUENCE_SOURCE_FAILED;
        if (finished())
            break;
        if (!g_run.lastFrameFailed && !sourceFailed)
            continue; // the sequence ended for another reason: start the next one
        if (!options.retry) {
            exitCode = kExitFrameFailed;
            break;
        }
        if (g_run.lastFrameFailed) {
            mustLogIn = true; // after the wait, a new login
            continue;
        }
        // A source that stopped (a camera unplugged, a driver reset) is started again by the
        // next sequence, after the same waits as a lost connection.
        tellCameraOffline();
        if (!waitBeforeTryingAgain())
            break;
        std::fprintf(stderr, "qamo-broadcast: starting the capture source again\n");
    }
    SetMessageBoxHandler(previousHandler);
    printSummary();
    return exitCode;
}
