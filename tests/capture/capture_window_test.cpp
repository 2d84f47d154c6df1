// The capture window's own logic over a driver without a pipeline: the messages and records, the
// streaming sequence and what ends it, the driver's dialogs, and what the window shows.
#include "capture/capture_messages.h"
#include "capture/capture_window.h"
#include "tests/capture/capture_test_support.h"
#include "tests/capture/fake_capture_driver.h"
#include "tests/support/recorders.h"

#include <QColor>
#include <QCoreApplication>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>

namespace
{

// Starts from the setup the window already has and changes the period alone, so the other fields
// stay as they were. At 1000 microseconds a frame, a run of 60 frames asks for about 60 ms.
// Nothing reaches the window until the result goes through WriteSetup.
CAPTUREPARMS FastSetup(HWND hWnd)
{
    CAPTUREPARMS parms = ReadSequenceSetup(hWnd);
    parms.dwRequestMicroSecPerFrame = 1000;
    return parms;
}

bool WriteSetup(HWND hWnd, const CAPTUREPARMS& parms)
{
    return capCaptureSetSetup(hWnd, parms);
}

// A sequence whose callback runs call at that frame.
SequencePlan CallAt(int frame, std::function<void(HWND)> call)
{
    // Sets the action alone; a test that depends on a certain last frame sets safetyStopAt on the
    // returned plan.
    SequencePlan run;
    run.action = SequencePlan::Call;
    run.actionAt = frame;
    run.call = std::move(call);
    return run;
}

// Shared by CountingYield and Control and alive across tests: a test that sets it to FALSE has to
// put TRUE back before it ends, and has to reset the two records below before it counts.
LRESULT g_answer = TRUE;
int g_yields = 0;
std::vector<int> g_controlStates;

LRESULT CountingYield(HWND)
{
    ++g_yields;
    return g_answer;
}

LRESULT Control(HWND, int state)
{
    // Noted before the answer is chosen, so that a state answered with FALSE is on record too.
    g_controlStates.push_back(state);
    // The answer applies from the first frame on; the start itself is always allowed here.
    return state == CONTROLCALLBACK_PREROLL ? TRUE : g_answer;
}

// Counts the paints of a widget while it lives.
class PaintCounter : public QObject
{
  public:
    // Needs no parent and no removal: Qt drops an event filter when either the filter or the
    // watched object is destroyed, whichever goes first.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The comparison adds 1 for a paint and 0 for any other event. The false below passes the
        // event on, so the widget still paints while it is counted.
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

TEST(CaptureWindow, MessagesToADeadOrForeignHandleDoNothing)
{
    FakeCaptureDriver* driver;
    HWND hWnd = OpenFakeCaptureWindow(&driver);
    EXPECT_TRUE(IsCaptureWindow(hWnd));
    EXPECT_EQ(GetCaptureDriver(hWnd), driver);
    // Closed before the loop, so that hWnd goes into it as the handle of a window that is gone.
    // driver may not be used from here on, as it lives only as long as the window.
    CloseCaptureWindow(hWnd);

    QWidget foreign;
    int notAWindow = 0;
    MessageLog log;
    // g_sequence is global and this test does not go through RunSequence, so it is reset by hand;
    // otherwise frames left from an earlier test could upset the count of 0 below.
    g_sequence = SequencePlan();
    // The address of the int is the hard case: no widget stands there, so a handle has to be
    // recognised by its value before anything is read through it.
    for (HWND h : {hWnd, static_cast<HWND>(&foreign), static_cast<HWND>(&notAWindow),
                   static_cast<HWND>(nullptr)}) {
        EXPECT_FALSE(IsCaptureWindow(h));
        EXPECT_FALSE(GetCaptureDriver(h));
        CAPSTATUS status;
        status.uiImageWidth = 12345;
        EXPECT_EQ(capGetStatus(h, status), 0);
        EXPECT_EQ(status.uiImageWidth, 12345u) << "a dead handle wrote the record";
        EXPECT_EQ(capSetCallbackOnVideoStream(h, CountingCallback), 0);
        EXPECT_EQ(capSendMessage(h, WM_CAP_SEQUENCE_NOFILE), 0);
        EXPECT_EQ(capPaletteOpen(h, "bw.pal"), 0);
    }
    EXPECT_EQ(g_sequence.frames, 0);
    EXPECT_TRUE(log.entries.empty());
}

TEST(CaptureWindow, ARecordSmallerThanAskedOrMissingIsNeitherReadNorWritten)
{
    FakeCaptureDriver* driver;
    HWND hWnd = OpenFakeCaptureWindow(&driver);
    CAPTUREPARMS parms = ReadSequenceSetup(hWnd);
    const DWORD period = parms.dwRequestMicroSecPerFrame;
    // One more than the stored period, which serves both directions: a write that slipped through
    // would show in the window, and a read that slipped through would put the old period back into
    // parms.
    parms.dwRequestMicroSecPerFrame = period + 1;
    EXPECT_FALSE(capSendRecord(hWnd, WM_CAP_SET_SEQUENCE_SETUP, parms, sizeof parms - 1));
    EXPECT_EQ(ReadSequenceSetup(hWnd).dwRequestMicroSecPerFrame, period);

    CAPSTATUS status;
    status.uiImageWidth = 7;
    CAPDRIVERCAPS caps;
    caps.wDeviceIndex = 7;
    EXPECT_FALSE(capSendRecord(hWnd, WM_CAP_GET_STATUS, status, sizeof status - 1));
    EXPECT_FALSE(capSendRecord(hWnd, WM_CAP_DRIVER_GET_CAPS, caps, sizeof caps - 1));
    EXPECT_FALSE(capSendRecord(hWnd, WM_CAP_GET_SEQUENCE_SETUP, parms, sizeof parms - 1));
    EXPECT_EQ(status.uiImageWidth, 7u);
    EXPECT_EQ(caps.wDeviceIndex, 7u);
    EXPECT_EQ(parms.dwRequestMicroSecPerFrame, period + 1);
    // For the two setup messages the size is right and only the pointer is missing, so here the
    // refusal has to come from the absent record.
    for (UINT msg : {WM_CAP_GET_STATUS, WM_CAP_DRIVER_GET_CAPS, WM_CAP_GET_SEQUENCE_SETUP,
                     WM_CAP_SET_SEQUENCE_SETUP})
        EXPECT_FALSE(capSendMessage(hWnd, msg, sizeof(CAPTUREPARMS), 0)) << msg;
    CloseCaptureWindow(hWnd);
}

TEST(CaptureWindow, ADriverThatDoesNotConnectLeavesAWindowWithoutVideo)
{
    MessageBoxRecorder boxes;
    FakeCaptureDriver* driver;
    // Created without connecting, because OpenFakeCaptureWindow connects at once, before
    // connectError could be set.
    HWND hWnd = CreateFakeCaptureWindow(&driver);
    CaptureErrorLog errors(hWnd);
    driver->connectError = "the source is unplugged";
    EXPECT_FALSE(capSendMessage(hWnd, WM_CAP_DRIVER_CONNECT, 1)) << "there is only driver 0";
    EXPECT_EQ(driver->connects, 0);
    // The fake counts a connect before it fails, so connects tells which messages reached it:
    // still 0 after driver number 1, and 1 after number 0.
    EXPECT_FALSE(capSendMessage(hWnd, WM_CAP_DRIVER_CONNECT, 0));
    EXPECT_EQ(driver->connects, 1);
    auto* window = CaptureWindow::fromHandle(hWnd);
    EXPECT_EQ(window->noPictureReason(), "the source is unplugged");

    // Of the dialogs only the Source dialog is offered: the way to a source that starts.
    CAPDRIVERCAPS caps;
    // FALSE does not mean that the record was left alone: without a connected driver the window
    // still fills it in, and the checks below rely on that.
    EXPECT_FALSE(capDriverGetCaps(hWnd, caps));
    EXPECT_TRUE(caps.fHasDlgVideoSource);
    EXPECT_FALSE(caps.fCaptureInitialized || caps.fHasDlgVideoFormat || caps.fHasDlgVideoDisplay ||
                 caps.fDriverSuppliesPalettes);
    EXPECT_EQ(ReadStatus(hWnd).uiImageWidth, 0u);
    EXPECT_EQ(RunSequence(hWnd, SequencePlan()), FALSE);
    EXPECT_EQ(g_sequence.frames, 0);
    EXPECT_EQ(capSendMessage(hWnd, WM_CAP_SET_PREVIEW, 1), FALSE);
    EXPECT_EQ(capSendMessage(hWnd, WM_CAP_GRAB_FRAME), FALSE);
    EXPECT_EQ(capSendMessage(hWnd, WM_CAP_DLG_VIDEOFORMAT), FALSE);
    EXPECT_EQ(capSendMessage(hWnd, WM_CAP_DLG_VIDEODISPLAY), FALSE);
    EXPECT_EQ(capSendMessage(hWnd, WM_CAP_PAL_AUTOCREATE, 1, 256), FALSE);
    // The dialog is cancelled, yet TRUE is expected: the result tells that the dialog ran, not
    // that its choice was accepted.
    driver->dialogAccepted = false;
    EXPECT_EQ(capSendMessage(hWnd, WM_CAP_DLG_VIDEOSOURCE), TRUE);
    EXPECT_EQ(driver->dialogsRun, std::vector<CaptureDialog>{CaptureDialog::Source});
    EXPECT_TRUE(boxes.boxes.empty() && errors.entries.empty()) << "no driver is no message";

    // The same window connects once the driver can.
    driver->connectError.clear();
    EXPECT_TRUE(capSendMessage(hWnd, WM_CAP_DRIVER_CONNECT, 0));
    EXPECT_TRUE(window->noPictureReason().empty());
    EXPECT_EQ(ReadStatus(hWnd).uiImageWidth, 160u);
    CloseCaptureWindow(hWnd);
}

TEST(CaptureWindow, CapabilitiesNameTheDialogsTheDriverHas)
{
    FakeCaptureDriver* driver;
    HWND hWnd = OpenFakeCaptureWindow(&driver);
    driver->dialogs = {CaptureDialog::Format};
    CAPDRIVERCAPS caps;
    // Set to TRUE beforehand, so that the FALSE found afterwards proves the window wrote the field
    // and did not merely leave it as it was.
    caps.fHasOverlay = TRUE;
    EXPECT_TRUE(capDriverGetCaps(hWnd, caps));
    EXPECT_TRUE(caps.fCaptureInitialized && caps.fDriverSuppliesPalettes);
    EXPECT_FALSE(caps.fHasOverlay);
    EXPECT_TRUE(caps.fHasDlgVideoFormat);
    EXPECT_FALSE(caps.fHasDlgVideoSource || caps.fHasDlgVideoDisplay);
    EXPECT_EQ(capSendMessage(hWnd, WM_CAP_DLG_VIDEOSOURCE), FALSE);
    EXPECT_EQ(capSendMessage(hWnd, WM_CAP_DLG_VIDEOFORMAT), TRUE);
    ASSERT_EQ(driver->dialogsRun.size(), 1u) << "only the dialog it has";
    EXPECT_EQ(driver->dialogsRun[0], CaptureDialog::Format);
    // Overlay cannot be turned on, as the capabilities say, but turning it off succeeds, since
    // that asks for nothing the window lacks.
    EXPECT_EQ(capSendMessage(hWnd, WM_CAP_SET_OVERLAY, 1), FALSE);
    EXPECT_EQ(capSendMessage(hWnd, WM_CAP_SET_OVERLAY, 0), TRUE);
    CloseCaptureWindow(hWnd);
}

// Each row writes its abort settings, lets the callback act at frame 4, and compares the number of
// frames and the recorded end. An action that counts makes frame 4 the last one; one that does not
// count leaves the run to the plan's own stop at frame 8, recorded as CAP_SEQUENCE_STOPPED.
TEST(CaptureWindow, ASequenceEndsOnStopAbortAndTheAbortKeyOnly)
{
    struct Case {
        const char* name;
        SequencePlan::Action action;
        UINT vKeyAbort;
        BOOL abortLeftMouse;
        int key;
        int expectedFrames;
        DWORD expectedEnd;
    };
    // WM_CAP_ABORT is recorded as CAP_SEQUENCE_STOPPED, just like WM_CAP_STOP; in this table only
    // the abort key and an enabled click give CAP_SEQUENCE_USER_ABORT. A vKeyAbort of 0 means that
    // no key aborts.
    const Case cases[] = {
        {"WM_CAP_STOP from the callback", SequencePlan::SendStop, 27, FALSE, 0, 4,
         CAP_SEQUENCE_STOPPED},
        {"WM_CAP_ABORT from the callback", SequencePlan::SendAbort, 27, FALSE, 0, 4,
         CAP_SEQUENCE_STOPPED},
        {"Escape", SequencePlan::PostKey, 27, FALSE, Qt::Key_Escape, 4, CAP_SEQUENCE_USER_ABORT},
        {"another abort key", SequencePlan::PostKey, 'Q', FALSE, Qt::Key_Q, 4,
         CAP_SEQUENCE_USER_ABORT},
        {"Escape when it is not the abort key", SequencePlan::PostKey, 'Q', FALSE, Qt::Key_Escape,
         8, CAP_SEQUENCE_STOPPED},
        {"no abort key at all", SequencePlan::PostKey, 0, FALSE, Qt::Key_Escape, 8,
         CAP_SEQUENCE_STOPPED},
        {"a click without mouse abort", SequencePlan::PostLeftClick, 27, FALSE, 0, 8,
         CAP_SEQUENCE_STOPPED},
        {"a click with mouse abort", SequencePlan::PostLeftClick, 27, TRUE, 0, 4,
         CAP_SEQUENCE_USER_ABORT},
    };
    FakeCaptureDriver* driver;
    HWND hWnd = OpenFakeCaptureWindow(&driver);
    // A single colour makes the frames alike whatever their place in the run, so the frame pulled
    // by hand at the end can be compared with the first frame of the last sequence.
    driver->colours = {{1, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAPTUREPARMS parms = FastSetup(hWnd);
        parms.vKeyAbort = c.vKeyAbort;
        parms.fAbortLeftMouse = c.abortLeftMouse;
        ASSERT_TRUE(WriteSetup(hWnd, parms));
        SequencePlan run;
        run.action = c.action;
        run.actionAt = 4;
        run.key = c.key;
        // The source runs on from case to case and framesMade keeps adding up, so only the
        // difference belongs to this case.
        const int madeBefore = driver->framesMade;
        EXPECT_EQ(RunSequence(hWnd, run), TRUE);
        EXPECT_EQ(g_sequence.frames, c.expectedFrames);
        EXPECT_EQ(driver->framesMade - madeBefore, c.expectedFrames) << "each frame pulled once";
        EXPECT_EQ(g_sequence.wrongSizes, 0);
        EXPECT_EQ(g_sequence.framesNotCapturing, 0) << "fCapturingNow is set while frames come";
        const CAPSTATUS after = ReadStatus(hWnd);
        EXPECT_FALSE(after.fCapturingNow);
        EXPECT_EQ(after.dwReturn, c.expectedEnd);
        EXPECT_EQ(after.dwCurrentVideoFrame, static_cast<DWORD>(c.expectedFrames));
    }
    // The callback gets the driver's bytes as it makes them top row first, and is told so.
    std::vector<BYTE> made;
    // This gives a frame only because the source is still running after the last sequence. A
    // timeout of 0 is enough, as the fake makes its frame on the spot.
    driver->pullFrame(made, 0, CaptureDriver::Rows::TopFirst);
    EXPECT_EQ(g_sequence.firstFrame, made);
    EXPECT_TRUE(g_sequence.firstFlags & VHDR_TOP_ROW_FIRST);
    EXPECT_TRUE(driver->stops.empty()) << "a sequence that ends leaves the source running";
    CloseCaptureWindow(hWnd);
}

TEST(CaptureWindow, StopSentBetweenFramesReachesTheSequence)
{
    FakeCaptureDriver* driver;
    HWND hWnd = OpenFakeCaptureWindow(&driver);
    SetPeriod(hWnd, 1000);
    // As the Stop Transfer command does: from an event handled while the sequence waits.
    QTimer::singleShot(150, [hWnd] { capSendMessage(hWnd, WM_CAP_STOP); });
    SequencePlan run;
    // At 1 ms a frame this stop is at least 100 seconds away, so the timer at 150 ms comes long
    // before it. It only bounds the run should the message fail to get through, and the check for
    // fewer than 100000 frames then tells the two ends apart.
    run.safetyStopAt = 100000;
    EXPECT_EQ(RunSequence(hWnd, run), TRUE);
    EXPECT_GE(g_sequence.frames, 1);
    EXPECT_LT(g_sequence.frames, 100000);
    EXPECT_EQ(ReadStatus(hWnd).dwReturn, CAP_SEQUENCE_STOPPED);
    // Nothing to stop any more.
    EXPECT_EQ(capSendMessage(hWnd, WM_CAP_STOP), FALSE);
    EXPECT_EQ(capSendMessage(hWnd, WM_CAP_ABORT), FALSE);
    CloseCaptureWindow(hWnd);
}

TEST(CaptureWindow, TheCallbacksDecideWhetherASequenceStartsAndGoesOn)
{
    FakeCaptureDriver* driver;
    HWND hWnd = OpenFakeCaptureWindow(&driver);
    ASSERT_TRUE(WriteSetup(hWnd, FastSetup(hWnd)));
    capSetCallbackOnCapControl(hWnd, Control);
    capSetCallbackOnYield(hWnd, CountingYield);

    SCOPED_TRACE("both say go on");
    g_answer = TRUE;
    g_yields = 0;
    g_controlStates.clear();
    SequencePlan run;
    run.safetyStopAt = 3;
    EXPECT_EQ(RunSequence(hWnd, run), TRUE);
    EXPECT_EQ(g_sequence.frames, 3);
    ASSERT_FALSE(g_controlStates.empty());
    EXPECT_EQ(g_controlStates[0], CONTROLCALLBACK_PREROLL);
    // One preroll state and one state before each of the 3 frames make at least 4.
    EXPECT_GE(g_controlStates.size(), 4u) << "asked before every frame";
    EXPECT_GE(g_yields, 3);

    SCOPED_TRACE("they say stop");
    // Control still allows the preroll, so this sequence does start and returns TRUE, but ends
    // before its first frame. That sets it apart from the refused start further down, which
    // returns FALSE and is recorded as CAP_SEQUENCE_NOT_STARTED.
    g_answer = FALSE;
    EXPECT_EQ(RunSequence(hWnd, SequencePlan()), TRUE);
    EXPECT_EQ(g_sequence.frames, 0);
    EXPECT_EQ(ReadStatus(hWnd).dwReturn, CAP_SEQUENCE_STOPPED);

    SCOPED_TRACE("the capture control refuses the start");
    // The yield callback is taken away so that the refusal can come from the capture control
    // alone, which now says no to the preroll as well.
    capSetCallbackOnYield(hWnd, nullptr);
    capSetCallbackOnCapControl(hWnd, [](HWND, int) -> LRESULT { return FALSE; });
    EXPECT_EQ(RunSequence(hWnd, SequencePlan()), FALSE);
    EXPECT_EQ(g_sequence.frames, 0);
    EXPECT_EQ(ReadStatus(hWnd).dwReturn, CAP_SEQUENCE_NOT_STARTED);
    g_answer = TRUE;
    CloseCaptureWindow(hWnd);
}

TEST(CaptureWindow, ARunningSequenceRefusesWhatWouldChangeItsFrames)
{
    FakeCaptureDriver* driver;
    HWND hWnd = OpenFakeCaptureWindow(&driver);
    ASSERT_TRUE(WriteSetup(hWnd, FastSetup(hWnd)));
    // Neither TRUE nor FALSE, so a callback that was never called fails the checks and does not
    // pass for a refusal.
    LRESULT setup = -1, nested = -1, connect = -1, dialog = -1;
    SequencePlan run = CallAt(2, [&](HWND h) {
        CAPTUREPARMS parms = ReadSequenceSetup(h);
        parms.dwRequestMicroSecPerFrame = 5;
        setup = WriteSetup(h, parms);
        nested = capSendMessage(h, WM_CAP_SEQUENCE_NOFILE);
        connect = capSendMessage(h, WM_CAP_DRIVER_CONNECT, 0);
        dialog = capSendMessage(h, WM_CAP_DLG_VIDEOFORMAT);
    });
    // One frame more than the frame of the call, which shows that the refused messages did not end
    // the run either.
    run.safetyStopAt = 3;
    EXPECT_EQ(RunSequence(hWnd, run), TRUE);
    EXPECT_EQ(setup, FALSE);
    EXPECT_EQ(nested, FALSE);
    EXPECT_EQ(connect, FALSE);
    EXPECT_EQ(dialog, FALSE);
    EXPECT_EQ(g_sequence.frames, 3) << "the sequence ran on";
    // The 1 is from opening the window. The fake counts every connect it gets, so the nested one
    // was refused before it reached the driver.
    EXPECT_EQ(driver->connects, 1);
    EXPECT_TRUE(driver->dialogsRun.empty());
    EXPECT_EQ(ReadSequenceSetup(hWnd).dwRequestMicroSecPerFrame, 1000u);
    CloseCaptureWindow(hWnd);
}

// The disconnect is sent from inside the callback of frame 2 and has to be put off: the sequence
// ends first, with that frame as its last, and only then is the driver disconnected.
TEST(CaptureWindow, DisconnectDuringASequenceEndsItAndThenLetsGoOfTheDriver)
{
    FakeCaptureDriver* driver;
    HWND hWnd = OpenFakeCaptureWindow(&driver);
    ASSERT_TRUE(WriteSetup(hWnd, FastSetup(hWnd)));
    int disconnectsInside = -1;
    const auto disconnect = [&](HWND h) {
        capSendMessage(h, WM_CAP_DRIVER_DISCONNECT);
        // Read straight after the message, while the sequence is still on the stack; the count
        // after RunSequence could not tell a postponed disconnect from an immediate one.
        disconnectsInside = driver->disconnects;
    };
    EXPECT_EQ(RunSequence(hWnd, CallAt(2, disconnect)), TRUE);
    EXPECT_EQ(g_sequence.frames, 2);
    EXPECT_EQ(disconnectsInside, 0) << "not under the running sequence's feet";
    EXPECT_EQ(driver->disconnects, 1);
    // The driver can still be asked here, because disconnecting does not destroy it; the window
    // keeps it until it is closed itself.
    EXPECT_FALSE(driver->isConnected());
    EXPECT_EQ(ReadStatus(hWnd).uiImageWidth, 0u);
    CloseCaptureWindow(hWnd);
}

TEST(CaptureWindow, AWindowClosedDuringASequenceEndsIt)
{
    // A destroyed window makes the sequence return FALSE, as there is no window left to answer for
    // it; a hidden one still exists, so its sequence returns TRUE and the end can be read from its
    // status.
    struct Case {
        const char* name;
        std::function<void(HWND)> close;
        LRESULT result;
    };
    const Case cases[] = {
        {"the window destroyed by the callback", [](HWND h) { CloseCaptureWindow(h); }, FALSE},
        {"the window hidden, as a closed main window is",
         [](HWND h) { CaptureWindow::fromHandle(h)->hide(); }, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCaptureDriver* driver;
        HWND hWnd = OpenFakeCaptureWindow(&driver);
        ASSERT_TRUE(WriteSetup(hWnd, FastSetup(hWnd)));
        EXPECT_EQ(RunSequence(hWnd, CallAt(2, c.close)), c.result);
        EXPECT_EQ(g_sequence.frames, 2);
        // After the first case the handle is dead and there is neither a status to read nor a
        // window to close.
        if (IsCaptureWindow(hWnd)) {
            EXPECT_EQ(ReadStatus(hWnd).dwReturn, CAP_SEQUENCE_USER_ABORT);
            CloseCaptureWindow(hWnd);
        }
    }
}

TEST(CaptureWindow, ASourceThatCannotStartRefusesTheTransferWithOneError)
{
    FakeCaptureDriver* driver;
    HWND hWnd = OpenFakeCaptureWindow(&driver);
    // Opening the window has already started the source, and start succeeds at once on a running
    // source without looking at startError. It has to be stopped first for the error to come up.
    driver->stop("unplugged");
    driver->startError = "The camera /dev/video0 cannot start: it is gone";
    MessageBoxRecorder boxes;
    CaptureErrorLog errors(hWnd);
    EXPECT_EQ(RunSequence(hWnd, SequencePlan()), FALSE);
    EXPECT_EQ(g_sequence.frames, 0);
    ASSERT_EQ(errors.entries.size(), 1u);
    EXPECT_EQ(errors.entries[0].id, CAPERR_SOURCE_CANNOT_START);
    EXPECT_EQ(errors.entries[0].text, "The camera /dev/video0 cannot start: it is gone");
    EXPECT_TRUE(boxes.boxes.empty()) << "the window tells its callback, never the user";
    EXPECT_EQ(ReadStatus(hWnd).dwReturn, CAP_SEQUENCE_SOURCE_FAILED);
    EXPECT_EQ(CaptureWindow::fromHandle(hWnd)->noPictureReason(),
              "The camera /dev/video0 cannot start: it is gone");
    CloseCaptureWindow(hWnd);
}

TEST(CaptureWindow, ASourceThatStopsDeliveringEndsTheSequenceWithOneError)
{
    // A value of -1 switches endAfter or silentAfter off, so each case has one cause. stops is
    // what the window is expected to ask for: 0 when the stream ended by itself, 1 when the window
    // has to stop a source that is still running but silent.
    struct Case {
        const char* name;
        int endAfter;
        int silentAfter;
        const char* text;
        size_t stops;
    };
    const Case cases[] = {
        {"the stream ends", 3, -1, "the stream ended", 0},
        {"the source falls silent", -1, 3, "no picture came for 0.2 seconds", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCaptureDriver* driver;
        // The stall limit of 200 ms is where the 0.2 seconds in the expected text come from, and
        // it keeps the silent case short.
        HWND hWnd = OpenFakeCaptureWindow(&driver, 200);
        ASSERT_TRUE(WriteSetup(hWnd, FastSetup(hWnd)));
        driver->endAfter = c.endAfter;
        driver->silentAfter = c.silentAfter;
        MessageBoxRecorder boxes;
        CaptureErrorLog errors(hWnd);
        SequencePlan run;
        run.safetyStopAt = 1000;
        EXPECT_EQ(RunSequence(hWnd, run), FALSE);
        EXPECT_EQ(g_sequence.frames, 3);
        ASSERT_EQ(errors.entries.size(), 1u);
        EXPECT_EQ(errors.entries[0].id, CAPERR_SOURCE_STOPPED);
        EXPECT_EQ(errors.entries[0].text, c.text);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(driver->stops.size(), c.stops) << "a silent source is stopped, so that it "
                                                    "starts afresh";
        const CAPSTATUS status = ReadStatus(hWnd);
        EXPECT_FALSE(status.fCapturingNow);
        EXPECT_EQ(status.dwReturn, CAP_SEQUENCE_SOURCE_FAILED);

        // Still usable: the next sequence starts the source again.
        errors.entries.clear();
        const int startsBefore = driver->starts;
        SequencePlan again;
        // endAfter and silentAfter are still set to 3, but a fresh start counts frames from 0
        // again, so a run of 1 frame ends before either applies.
        again.safetyStopAt = 1;
        EXPECT_EQ(RunSequence(hWnd, again), TRUE);
        EXPECT_EQ(g_sequence.frames, 1);
        EXPECT_EQ(driver->starts, startsBefore + 1);
        EXPECT_TRUE(errors.entries.empty());
        CloseCaptureWindow(hWnd);
    }
}

TEST(CaptureWindow, TheDriversDialogsRunOverTheWindowAndAFrozenPictureFollowsTheChoice)
{
    const struct {
        UINT msg;
        CaptureDialog dialog;
    } dialogs[] = {{WM_CAP_DLG_VIDEOSOURCE, CaptureDialog::Source},
                   {WM_CAP_DLG_VIDEOFORMAT, CaptureDialog::Format},
                   {WM_CAP_DLG_VIDEODISPLAY, CaptureDialog::Display}};
    FakeCaptureDriver* driver;
    HWND hWnd = OpenFakeCaptureWindow(&driver);
    auto* window = CaptureWindow::fromHandle(hWnd);
    // Freezes a picture first; without one there would be nothing for an accepted dialog to take
    // again.
    ASSERT_TRUE(capSendMessage(hWnd, WM_CAP_GRAB_FRAME));
    for (const auto& d : dialogs) {
        SCOPED_TRACE(static_cast<int>(d.dialog));
        driver->dialogsRun.clear();
        const int made = driver->framesMade;
        driver->dialogAccepted = false;
        EXPECT_EQ(capSendMessage(hWnd, d.msg), TRUE);
        EXPECT_EQ(driver->framesMade, made) << "cancel changes nothing";

        // Accepted: the frozen picture is taken again, at the size the dialog chose.
        driver->dialogAccepted = true;
        // Runs while the dialog is open, so the new width is in place before the window learns
        // that the choice was accepted and pulls the frame again.
        driver->onDialog = [&](CaptureDialog) { driver->frameWidth = 64; };
        EXPECT_EQ(capSendMessage(hWnd, d.msg), TRUE);
        EXPECT_EQ(driver->dialogsRun, (std::vector<CaptureDialog>{d.dialog, d.dialog}));
        EXPECT_EQ(driver->framesMade, made + 1);
        EXPECT_EQ(window->shownImage().width(), 64);
        // Back to the first width, so that 64 is a real change for the next dialog too.
        driver->frameWidth = 160;
        driver->onDialog = nullptr;
    }

    // A dialog whose window goes away meanwhile.
    driver->onDialog = [hWnd](CaptureDialog) { CloseCaptureWindow(hWnd); };
    EXPECT_EQ(capSendMessage(hWnd, WM_CAP_DLG_VIDEOFORMAT), FALSE);
    EXPECT_FALSE(IsCaptureWindow(hWnd));
}

// During a transfer the preview keeps its own pace, never faster than the screen refreshes
// however short the preview rate, and shows the newest frame upright; in a minimized window
// it shows nothing.
TEST(CaptureWindow, DuringASequenceThePreviewKeepsItsOwnPaceAndShowsTheNewestFrameUpright)
{
    FakeCaptureDriver* driver;
    HWND hWnd = OpenFakeCaptureWindow(&driver);
    auto* window = CaptureWindow::fromHandle(hWnd);
    driver->colours = {{9, 9, 9}};
    driver->topRow = Rgb{250, 0, 0};
    // Far shorter than a screen refresh, so if the preview followed this rate alone it would paint
    // much more often than the limit below allows.
    capSendMessage(hWnd, WM_CAP_SET_PREVIEWRATE, 1);
    ASSERT_TRUE(capSendMessage(hWnd, WM_CAP_SET_PREVIEW, 1));
    ASSERT_TRUE(WaitUntil([&] { return !window->shownImage().isNull(); }));
    ASSERT_TRUE(WriteSetup(hWnd, FastSetup(hWnd)));
    // Changed after the first preview picture is up: blue in the bottom row can then only come
    // from a frame of the sequence, while the red top row shows which way up it is.
    driver->colours = {{0, 0, 250}};

    PaintCounter counter(window);
    SequencePlan run;
    run.safetyStopAt = 60;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunSequence(hWnd, run), TRUE);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // At 60 Hz this is 1000 / 60, cut to 16. A run that took 60 ms then allows 60 / 16 + 2 = 5.75,
    // so at most 5 paints. Cutting the fraction makes the limit slightly looser, never tighter.
    const int refreshMs = static_cast<int>(1000 / window->screen()->refreshRate());
    EXPECT_GE(counter.paints, 1);
    // One paint for each time the timer came round, and one the preview before may have left.
    EXPECT_LE(counter.paints, ms / refreshMs + 2) << counter.paints << " paints in " << ms << " ms";
    EXPECT_EQ(window->shownImage().pixelColor(0, 0), QColor(250, 0, 0)) << "the top row on top";
    EXPECT_EQ(window->shownImage().pixelColor(0, 119), QColor(0, 0, 250));

    window->showMinimized();
    ASSERT_TRUE(window->isMinimized());
    // Green marks the frames of the minimized run; the picture has to stay blue although all 60
    // frames reach the callback.
    driver->colours = {{0, 250, 0}};
    counter.paints = 0;
    ASSERT_EQ(RunSequence(hWnd, run), TRUE);
    EXPECT_EQ(g_sequence.frames, 60);
    // No frame of this run is shown; at most the minimizing itself brings one late paint of the
    // picture as it was, when the machine is busy.
    EXPECT_LE(counter.paints, 1);
    EXPECT_EQ(window->shownImage().pixelColor(0, 119), QColor(0, 0, 250));
    CloseCaptureWindow(hWnd);
}

TEST(CaptureWindow, PreviewAndFreezeShowThePictureUpright)
{
    FakeCaptureDriver* driver;
    HWND hWnd = OpenFakeCaptureWindow(&driver, 200);
    auto* window = CaptureWindow::fromHandle(hWnd);
    driver->colours = {{0, 0, 250}};
    driver->topRow = Rgb{250, 0, 0};
    capSendMessage(hWnd, WM_CAP_SET_PREVIEWRATE, 10);
    ASSERT_TRUE(capSendMessage(hWnd, WM_CAP_SET_PREVIEW, 1));
    EXPECT_TRUE(ReadStatus(hWnd).fLiveWindow);
    ASSERT_TRUE(WaitUntil([&] { return !window->shownImage().isNull(); }));
    EXPECT_EQ(window->shownImage().pixelColor(0, 0), QColor(250, 0, 0)) << "the top row on top";
    EXPECT_EQ(window->shownImage().pixelColor(0, 119), QColor(0, 0, 250));

    // Freeze: preview ends and the picture stays.
    driver->colours = {{0, 250, 0}};
    driver->topRow.reset();
    EXPECT_TRUE(capSendMessage(hWnd, WM_CAP_GRAB_FRAME));
    EXPECT_FALSE(ReadStatus(hWnd).fLiveWindow);
    const int made = driver->framesMade;
    QCoreApplication::processEvents();
    EXPECT_EQ(driver->framesMade, made) << "no preview after the freeze";
    EXPECT_EQ(window->shownImage().pixelColor(0, 0), QColor(0, 250, 0));

    // A source gone silent or ended says so on screen.
    driver->silentAfter = 0;
    EXPECT_FALSE(capSendMessage(hWnd, WM_CAP_GRAB_FRAME));
    EXPECT_EQ(window->noPictureReason(), "no picture came");
    driver->silentAfter = -1;
    driver->endAfter = 0;
    EXPECT_FALSE(capSendMessage(hWnd, WM_CAP_GRAB_FRAME));
    EXPECT_EQ(window->noPictureReason(), "the stream ended");
    CloseCaptureWindow(hWnd);
}
