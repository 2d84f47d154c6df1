#include "capture/frame_sequence.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace
{

using Clock = std::chrono::steady_clock;

// How long one pull may hold the thread before events are looked at again.
constexpr std::chrono::milliseconds kSlice{5};
// The longest the sequence sleeps between two calls of the yield hook.
constexpr std::chrono::milliseconds kLongestWait{100};
constexpr DWORD VHDR_DONE = 0x1;
constexpr DWORD VHDR_KEYFRAME = 0x8;

DWORD millisecondsSince(Clock::time_point start)
{
    return static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Sleeps in the event loop: input and a stop request wake it at once.
void waitInEventLoop(Clock::duration most)
{
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(most);
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(wait);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

FrameSequenceResult RunFrameSequence(CaptureDriver& driver, DWORD microSecPerFrame,
                                     std::vector<BYTE>& frame, const FrameSequenceHooks& hooks)
{
    FrameSequenceResult result;
    if (!driver.start()) {
        result.end = CAP_SEQUENCE_SOURCE_FAILED;
        result.errorId = CAPERR_SOURCE_CANNOT_START;
        result.reason = driver.lastError();
        result.errorText = AsSentence(result.reason) + "\nThe transfer cannot run.";
        return result;
    }

    const auto period = std::chrono::microseconds(microSecPerFrame);
    const auto stallLimit = std::chrono::milliseconds(driver.stallTimeoutMs());
    const Clock::time_point start = Clock::now();
    Clock::time_point next = start;
    Clock::time_point lastPicture = start;
    std::string failure;

    auto ends = [&](SequenceNext answer) {
        if (answer == SequenceNext::UserAbort)
            result.end = CAP_SEQUENCE_USER_ABORT;
        return answer != SequenceNext::Go;
    };

    for (;;) {
        // Stop Transfer, the menus and the abort key reach the program here, between frames.
        QCoreApplication::processEvents();
        const SequenceNext answer = hooks.yield ? hooks.yield() : SequenceNext::Go;
        if (answer == SequenceNext::Gone) {
            result.gone = true;
            return result;
        }
        if (ends(answer))
            break;

        Clock::time_point now = Clock::now();
        if (now < next) {
            waitInEventLoop(std::min<Clock::duration>(next - now, kLongestWait));
            continue;
        }
        // In the order of the image buffer and the screen: nobody reverses the rows again.
        const auto pulled = driver.pullFrame(frame, static_cast<int>(kSlice.count()),
                                             CaptureDriver::Rows::TopFirst);
        now = Clock::now();
        if (pulled == CaptureDriver::Pull::Ended) {
            failure = driver.lastError();
            break;
        }
        if (pulled == CaptureDriver::Pull::NoFrame) {
            // Silent for the whole limit since this frame was due: with an interval longer than
            // the limit, the time since the last picture says nothing.
            if (now - std::max(lastPicture, next) > stallLimit) {
                failure = "no picture came for " +
                          DescribeDuration(static_cast<DWORD>(driver.stallTimeoutMs()));
                driver.stop(failure);
                break;
            }
            continue;
        }

        lastPicture = now;
        ++result.frames;
        VIDEOHDR header;
        header.lpData = frame.data();
        header.dwBufferLength = static_cast<DWORD>(frame.size());
        header.dwBytesUsed = static_cast<DWORD>(frame.size());
        header.dwTimeCaptured = millisecondsSince(start);
        header.dwFlags = VHDR_DONE | VHDR_KEYFRAME | VHDR_TOP_ROW_FIRST;
        const SequenceNext afterFrame = hooks.frame ? hooks.frame(header) : SequenceNext::Go;
        if (afterFrame == SequenceNext::Gone) {
            result.gone = true;
            return result;
        }
        if (ends(afterFrame))
            break;
        // Frames keep to the schedule set by the first one; one that comes late does not
        // make the next ones come early.
        next = (result.frames == 1 ? now : next) + period;
        if (next < Clock::now())
            next = Clock::now();
    }

    result.elapsedMs = millisecondsSince(start);
    if (!failure.empty()) {
        result.end = CAP_SEQUENCE_SOURCE_FAILED;
        result.errorId = CAPERR_SOURCE_STOPPED;
        result.reason = failure;
        result.errorText = "The video source stopped delivering pictures: " + AsSentence(failure) +
                           "\nThe transfer has ended.";
    }
    return result;
}
