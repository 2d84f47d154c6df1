/*
 * Gives the capture tests a window on a chosen source, ways to record what it is sent and reports,
 * and a scripted stream callback. RunSequence() stores a SequencePlan in g_sequence, and
 * CountingCallback() follows it and writes its counts there for the test to read afterwards. The
 * message hook, g_errorLog and g_sequence are global, so one log of each kind and one sequence can
 * be in use at a time. WaitUntil() and WithModalDialog() rely on Qt's event loop and need a
 * running application object.
 */
#include "tests/capture/capture_test_support.h"

#include "capture/capture_messages.h"
#include "capture/capture_window.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

// The frame size reaches the driver through the INI file, which must be written before connecting.
// If connecting fails the window is deleted here, so a null result leaves the caller nothing to
// close.
HWND OpenCaptureWindow(const TempDir& dir, const std::string& source, int width, int height,
                       DWORD stallTimeoutMs)
{
    const std::string settings = dir.file("qamo-capture.INI");
    WriteFile(settings, "[DRIVER]\nWidth=" + std::to_string(width) +
                            "\nHeight=" + std::to_string(height) + "\n");
    HWND hWnd = capCreateCaptureWindowA(" ", WS_VISIBLE, 0, 0, width, height, nullptr, 0);
    if (!hWnd)
        return nullptr;
    CaptureDriverOptions options;
    options.settingsFile = settings;
    options.source = source;
    options.dwStallTimeoutMS = stallTimeoutMs;
    if (!capDriverConnect(hWnd, 0, options)) {
        CloseCaptureWindow(hWnd);
        return nullptr;
    }
    return hWnd;
}

void CloseCaptureWindow(HWND hWnd)
{
    delete CaptureWindow::fromHandle(hWnd);
}

CAPSTATUS ReadStatus(HWND hWnd)
{
    CAPSTATUS status;
    capGetStatus(hWnd, status);
    return status;
}

CAPTUREPARMS ReadSequenceSetup(HWND hWnd)
{
    CAPTUREPARMS parms;
    capCaptureGetSetup(hWnd, parms);
    return parms;
}

void SetPeriod(HWND hWnd, DWORD microseconds)
{
    CAPTUREPARMS parms = ReadSequenceSetup(hWnd);
    parms.dwRequestMicroSecPerFrame = microseconds;
    capCaptureSetSetup(hWnd, parms);
}

// The hook holds `this`, so the log must outlive its use. The entry passed to onMessage is a
// reference into `entries`: it holds only until the next message is logged, so a handler that
// sends one must copy it first.
MessageLog::MessageLog()
{
    SetCaptureMessageHook([this](HWND, UINT msg, WPARAM w, LPARAM l) {
        entries.push_back({msg, w, l});
        if (onMessage)
            onMessage(entries.back());
    });
}

MessageLog::~MessageLog()
{
    SetCaptureMessageHook(nullptr);
}

int MessageLog::count(UINT msg) const
{
    return static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                          [msg](const Entry& e) { return e.msg == msg; }));
}

namespace
{
// LogError() gets no context argument, so it finds its log through this pointer, which is null
// while no log exists.
CaptureErrorLog* g_errorLog = nullptr;

LRESULT LogError(HWND, int id, const char* text)
{
    if (g_errorLog)
        g_errorLog->entries.push_back({id, text ? text : ""});
    return TRUE;
}
} // namespace

CaptureErrorLog::CaptureErrorLog(HWND hWnd) : hWnd_(hWnd)
{
    // Set before the callback is installed, and cleared after it is removed, so the callback has a
    // log for as long as it is installed.
    g_errorLog = this;
    capSetCallbackOnError(hWnd, LogError);
}

CaptureErrorLog::~CaptureErrorLog()
{
    capSetCallbackOnError(hWnd_, nullptr);
    g_errorLog = nullptr;
}

Pixel PixelAt(const std::vector<BYTE>& frame, int width, int row, int x)
{
    // Rows are packed with no padding: at width 64, row 2, x 5 the pixel starts at (2 * 64 + 5) *
    // 3 = 399. Row and x must lie inside the frame, as nothing checks them.
    const size_t at = (static_cast<size_t>(row) * width + x) * 3;
    return {frame[at], frame[at + 1], frame[at + 2]};
}

SequencePlan g_sequence;

LRESULT CountingCallback(HWND hWnd, VIDEOHDR* header)
{
    SequencePlan& run = g_sequence;
    ++run.frames;
    if (header->dwBytesUsed != run.expectedBytes)
        ++run.wrongSizes;
    if (!ReadStatus(hWnd).fCapturingNow)
        ++run.framesNotCapturing;
    if (run.frames == 1) {
        run.firstFrame.assign(header->lpData, header->lpData + header->dwBytesUsed);
        run.firstFlags = header->dwFlags;
    }
    // Frames count from 1, so the action happens once, at that frame, and the default actionAt of
    // 0 never matches.
    if (run.frames == run.actionAt) {
        QWidget* window = CaptureWindow::fromHandle(hWnd);
        switch (run.action) {
        case SequencePlan::SendStop:
            capSendMessage(hWnd, WM_CAP_STOP);
            break;
        case SequencePlan::SendAbort:
            capSendMessage(hWnd, WM_CAP_ABORT);
            break;
        case SequencePlan::PostKey:
            // Posted, as a key press is: it arrives when the sequence next looks at events.
            QCoreApplication::postEvent(window,
                                        new QKeyEvent(QEvent::KeyPress, run.key, Qt::NoModifier));
            break;
        case SequencePlan::PostLeftClick:
            QCoreApplication::postEvent(
                window, new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5),
                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
            break;
        case SequencePlan::Call:
            // An action of Call needs `call` to be set; an empty std::function would throw here.
            run.call(hWnd);
            break;
        case SequencePlan::None:
            break;
        }
    }
    // Checked after the action and with >=, so the stop is sent again at each further frame if the
    // sequence goes on.
    if (run.frames >= run.safetyStopAt)
        capSendMessage(hWnd, WM_CAP_STOP);
    return TRUE;
}

LRESULT RunSequence(HWND hWnd, SequencePlan plan)
{
    const CAPSTATUS status = ReadStatus(hWnd);
    g_sequence = std::move(plan);
    // Replaces whatever the plan held: three bytes a pixel, so 64 by 48 gives 9216. The plan and
    // this size must be in place before the sequence delivers its first frame.
    g_sequence.expectedBytes = status.uiImageWidth * status.uiImageHeight * 3;
    capSetCallbackOnVideoStream(hWnd, CountingCallback);
    return capSendMessage(hWnd, WM_CAP_SEQUENCE_NOFILE);
}

bool WaitUntil(const std::function<bool()>& done, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        // done() is asked before the clock, so a condition met during the last sleep still counts.
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

LRESULT WithModalDialog(const char* objectName, const std::function<void(QDialog*)>& act,
                        const std::function<LRESULT()>& send)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != objectName || seen)
            return;
        // Set before act, which may run events itself and let the timer fire again.
        seen = true;
        act(dialog);
    });
    poll.start();
    // The timer has to be running already, because send does not return while the dialog is open;
    // the ticks arrive in the dialog's own event loop. For that reason act must also close the
    // dialog.
    LRESULT result = send();
    EXPECT_TRUE(seen) << objectName << " did not open";
    return result;
}
