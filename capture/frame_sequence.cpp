#include "capture/frame_sequence.h"

#include "capture/console_keyboard.h"
#include "platform/termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>

namespace
{

using Clock = std::chrono::steady_clock;

// How long one pull may hold the thread before events are looked at again.
constexpr std::chrono::milliseconds kSlice{5};
// The longest the sequence sleeps between two calls of the yield hook. Events, a termination
// signal and a key wake it at once; only a program brought from the background of its terminal
// to the front has nothing that tells it to watch its keys again.
constexpr std::chrono::milliseconds kLongestWait{3000};
constexpr DWORD VHDR_DONE = 0x1;
constexpr DWORD VHDR_KEYFRAME = 0x8;

DWORD millisecondsSince(Clock::time_point start)
{
    return static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The sleep until the next frame is due, in the event loop: input, a termination signal and (when
// the yield hook reads them) a key on the console end it at once, with no wake in between.
class FrameWait
{
  public:
    explicit FrameWait(bool consoleKeys) : consoleKeys_(consoleKeys)
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        if (TerminationWakeFd() >= 0) {
            // Emptied here; the yield hook looks at the flag the signal's handler set.
            signal_ = std::make_unique<QSocketNotifier>(TerminationWakeFd(), QSocketNotifier::Read);
            QObject::connect(signal_.get(), &QSocketNotifier::activated,
                             [] { ClearTerminationWake(); });
        }
    }

    void sleep(Clock::duration most)
    {
        // Watched for this sleep alone and once: the key stays waiting until the yield hook reads
        // it, and a box opened meanwhile must not spin on it.
        std::unique_ptr<QSocketNotifier> key;
        const int keyFd = consoleKeys_ ? ConsoleKeyFd() : -1;
        if (keyFd >= 0) {
            key = std::make_unique<QSocketNotifier>(keyFd, QSocketNotifier::Read);
            QSocketNotifier* watched = key.get();
            QObject::connect(watched, &QSocketNotifier::activated,
                             [watched] { watched->setEnabled(false); });
        }
        timer_.start(std::chrono::ceil<std::chrono::milliseconds>(most));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        timer_.stop();
    }

  private:
    bool consoleKeys_;
    QTimer timer_;
    std::unique_ptr<QSocketNotifier> signal_;
};

} // namespace

FrameSequenceResult RunFrameSequence(CaptureDriver& driver, DWORD microSecPerFrame,
                                     std::vector<BYTE>& frame, const FrameSequenceHooks& hooks)
{
    FrameSequenceResult result;
    if (!driver.start()) {
        result.end = CAP_SEQUENCE_SOURCE_FAILED;
        result.errorId = CAPERR_SOURCE_CANNOT_START;
        result.reason = driver.lastError();
        return result;
    }

    const auto period = std::chrono::microseconds(microSecPerFrame);
    const auto stallLimit = std::chrono::milliseconds(driver.stallTimeoutMs());
    const Clock::time_point start = Clock::now();
    Clock::time_point next = start;
    Clock::time_point lastPicture = start;
    std::string failure;
    FrameWait frameWait(hooks.consoleKeys);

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
            frameWait.sleep(std::min<Clock::duration>(next - now, kLongestWait));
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
    }
    return result;
}
