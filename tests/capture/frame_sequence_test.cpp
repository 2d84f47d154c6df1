// The streaming loop on its own, over a driver without a pipeline and without any window: what
// the caller's answers do, and how a failing source comes back as a value.
#include "capture/frame_sequence.h"
#include "tests/capture/fake_capture_driver.h"
#include "capture/console_keyboard.h"
#include "platform/termination_signals.h"
#include "tests/support/recorders.h"
#include "tests/support/terminal_on_stdin.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace
{

// Hands back the driver it was given, so a test can connect it and use it in one expression. The
// stall timeout is how long the source may stay silent before the sequence gives up on it.
FakeCaptureDriver& connected(FakeCaptureDriver& driver, DWORD stallTimeoutMs = 5000)
{
    CaptureDriverOptions options;
    options.dwStallTimeoutMS = stallTimeoutMs;
    driver.connect(options);
    return driver;
}

// Written in a signal handler and read by the yield hook, hence the volatile sig_atomic_t.
volatile std::sig_atomic_t g_terminationSignal = 0;

void noteTerminationSignal(int sig)
{
    g_terminationSignal = sig;
}

// The handlers of OnTerminationSignals for the test's lifetime, then the ones before.
class TerminationSignalsCaught
{
  public:
    TerminationSignalsCaught()
    {
        // The old actions are saved before the new ones are installed; the other way round, the
        // destructor would put back the test's own handler.
        for (size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], nullptr, &saved_[i]);
        g_terminationSignal = 0;
        OnTerminationSignals(noteTerminationSignal);
    }
    ~TerminationSignalsCaught()
    {
        for (size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &saved_[i], nullptr);
    }

  private:
    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
    struct sigaction saved_[std::size(kSignals)] {
    };
};

} // namespace

TEST(FrameSequence, TheCallersAnswersEndItWithoutAnotherFrame)
{
    struct Case {
        const char* name;
        // The counters are incremented before they are compared, so they start at 1 and -1 never
        // matches: that hook answers Go throughout.
        int answerAtFrame; // the frame hook answers at this frame
        int answerAtYield; // or the yield hook at this call
        SequenceNext answer;
        DWORD end;
        DWORD frames;
    };
    // A frame counts once its hook has run, even if the hook ends the sequence: stopping at frame
    // 3 gives 3. The yield hook runs ahead of the frame, so its answer at call 2 leaves 1 frame,
    // and at call 3 leaves 2.
    const Case cases[] = {
        {"the frame hook stops", 3, -1, SequenceNext::Stop, CAP_SEQUENCE_STOPPED, 3},
        {"the yield hook stops", -1, 2, SequenceNext::Stop, CAP_SEQUENCE_STOPPED, 1},
        {"the user aborts", -1, 3, SequenceNext::UserAbort, CAP_SEQUENCE_USER_ABORT, 2},
        {"the caller is gone", 2, -1, SequenceNext::Gone, CAP_SEQUENCE_STOPPED, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCaptureDriver driver;
        std::vector<BYTE> frame;
        int frames = 0, yields = 0;
        FrameSequenceHooks hooks;
        hooks.yield = [&] { return ++yields == c.answerAtYield ? c.answer : SequenceNext::Go; };
        hooks.frame = [&](VIDEOHDR& header) {
            EXPECT_EQ(header.dwBytesUsed, 160u * 120 * 3);
            // The header points into the caller's own buffer, which holds 160 x 120 pixels of 3
            // bytes, 57600 in all.
            EXPECT_EQ(header.lpData, frame.data());
            return ++frames == c.answerAtFrame ? c.answer : SequenceNext::Go;
        };
        const FrameSequenceResult result = RunFrameSequence(connected(driver), 0, frame, hooks);
        EXPECT_EQ(result.gone, c.answer == SequenceNext::Gone);
        EXPECT_EQ(result.frames, c.frames);
        EXPECT_EQ(frames, static_cast<int>(c.frames));
        // For a caller that is gone, only the flag and the frame count matter, so the end code in
        // that row is not compared.
        if (!result.gone) {
            EXPECT_EQ(result.end, c.end);
        }
        EXPECT_EQ(result.errorId, 0);
        EXPECT_GE(yields, frames) << "the yield hook runs before every frame";
    }
}

TEST(FrameSequence, ASourceThatFailsIsAValueAndNoMessage)
{
    MessageBoxRecorder boxes;
    {
        SCOPED_TRACE("cannot start");
        FakeCaptureDriver driver;
        // Stopped after connecting, the driver has to be started by the sequence itself, which
        // then meets startError before any frame is delivered.
        connected(driver).stop("unplugged");
        driver.startError = "The camera cannot start: it is gone";
        std::vector<BYTE> frame;
        int frames = 0;
        FrameSequenceHooks hooks;
        hooks.frame = [&](VIDEOHDR&) {
            ++frames;
            return SequenceNext::Go;
        };
        const FrameSequenceResult result = RunFrameSequence(driver, 0, frame, hooks);
        EXPECT_EQ(result.end, CAP_SEQUENCE_SOURCE_FAILED);
        EXPECT_EQ(result.errorId, CAPERR_SOURCE_CANNOT_START);
        EXPECT_EQ(result.reason, "The camera cannot start: it is gone");
        EXPECT_EQ(frames, 0);
    }
    {
        SCOPED_TRACE("falls silent");
        FakeCaptureDriver driver;
        // Two frames come and then nothing; the 100 ms timeout is what the reason below reports as
        // 0.1 seconds.
        connected(driver, 100).silentAfter = 2;
        std::vector<BYTE> frame;
        // Both hooks are left empty here, so the sequence must run without them.
        const FrameSequenceResult result = RunFrameSequence(driver, 0, frame, {});
        EXPECT_EQ(result.end, CAP_SEQUENCE_SOURCE_FAILED);
        EXPECT_EQ(result.frames, 2u);
        EXPECT_EQ(result.errorId, CAPERR_SOURCE_STOPPED);
        EXPECT_EQ(result.reason, "no picture came for 0.1 seconds");
        EXPECT_EQ(driver.stops.size(), 1u) << "a silent source is stopped, to start afresh";
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(FrameSequence, TheWaitForALaterFrameEndsOnlyWhenItIsDueOrSomethingHappens)
{
    using namespace std::chrono_literals;
    enum class Happens { Nothing, TerminationSignal, EscapeOnTheConsole };
    struct Case {
        const char* name;
        Happens happens;
        DWORD microSecPerFrame;
        DWORD frames;
        DWORD end;
    };
    // The periods are in microseconds: 2000000 is 2 s and 60000000 a minute. The first case gets
    // its second frame, whose hook stops it; the others must end during the wait, with one frame.
    const Case cases[] = {
        {"nothing before the second frame is due", Happens::Nothing, 2000000, 2,
         CAP_SEQUENCE_STOPPED},
        {"SIGTERM during a minute's wait", Happens::TerminationSignal, 60000000, 1,
         CAP_SEQUENCE_STOPPED},
        {"Escape on the console during a minute's wait", Happens::EscapeOnTheConsole, 60000000,
         1, CAP_SEQUENCE_USER_ABORT},
    };
    // Must outlive every case: without these handlers, the SIGTERM sent below would end the test
    // process.
    TerminationSignalsCaught caught;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalOnStdin terminal;
        ASSERT_TRUE(terminal.ok());
        FakeCaptureDriver driver;
        std::vector<BYTE> frame;
        int frames = 0, yieldsAfterTheFirst = 0;
        std::thread later;
        FrameSequenceHooks hooks;
        hooks.consoleKeys = c.happens == Happens::EscapeOnTheConsole;
        hooks.yield = [&] {
            // Adds one only while exactly one frame has been delivered, so it counts the calls
            // made during the wait for the second.
            yieldsAfterTheFirst += frames == 1;
            if (g_terminationSignal)
                return SequenceNext::Stop;
            if (hooks.consoleKeys && ReadConsoleKey() == kEscapeKey)
                return SequenceNext::UserAbort;
            return SequenceNext::Go;
        };
        hooks.frame = [&](VIDEOHDR&) {
            // The first frame starts a thread that acts 200 ms later, when the sequence is already
            // waiting. It has to be another thread, because RunFrameSequence holds this one until
            // it returns.
            if (++frames == 1 && c.happens != Happens::Nothing)
                later = std::thread([&] {
                    std::this_thread::sleep_for(200ms);
                    if (c.happens == Happens::TerminationSignal)
                        ::kill(::getpid(), SIGTERM);
                    else
                        terminal.typeLater("\x1b");
                });
            return frames == 2 ? SequenceNext::Stop : SequenceNext::Go;
        };
        const FrameSequenceResult result =
            RunFrameSequence(connected(driver), c.microSecPerFrame, frame, hooks);
        // The case where nothing happens starts no thread. In the others the join must come before
        // the end of the loop body: the thread uses locals by reference, and destroying a joinable
        // std::thread terminates the program.
        if (later.joinable())
            later.join();
        EXPECT_EQ(result.end, c.end);
        EXPECT_EQ(result.frames, c.frames);
        EXPECT_LT(result.elapsedMs, 30000u) << "it ended long before the next frame was due";
        // Woken for nothing, the hook would run every tenth of a second: 20 times in 2 s.
        EXPECT_GE(yieldsAfterTheFirst, 1);
        EXPECT_LE(yieldsAfterTheFirst, 3);
        // Both the flag and the wake outlast a case. Left set, the flag would make the next case's
        // yield hook answer Stop before its first frame.
        g_terminationSignal = 0;
        ClearTerminationWake();
    }
}
