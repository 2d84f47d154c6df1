// Capture windows on real GStreamer sources for the capture tests, a log of the messages they
// are sent, and a stream callback that counts frames and acts at a chosen one.
#pragma once

#include "capture/capture_records.h"
#include "tests/support/temp_dir.h"

#include <QtCore/qnamespace.h>
#include <functional>
#include <string>
#include <vector>

class QDialog;

// A capture window connected to `source`, its driver settings (frame size) in dir. Null when
// the driver does not connect.
HWND OpenCaptureWindow(const TempDir& dir, const std::string& source, int width = 320,
                       int height = 240, DWORD stallTimeoutMs = 5000);
void CloseCaptureWindow(HWND hWnd);

CAPSTATUS ReadStatus(HWND hWnd);
CAPTUREPARMS ReadSequenceSetup(HWND hWnd);
// Sets the period between frames (and leaves the rest of the setup as it is).
void SetPeriod(HWND hWnd, DWORD microseconds);

// Every message sent to a live capture window while it exists.
class MessageLog
{
  public:
    MessageLog();
    ~MessageLog();
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    struct Entry {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Entry> entries;
    // Runs for each message after it is logged, before the window handles it.
    std::function<void(const Entry&)> onMessage;
    int count(UINT msg) const;
};

// The failures a capture window reports through its error callback, installed on hWnd (a dead
// handle is fine) for the log's lifetime. One log at a time.
class CaptureErrorLog
{
  public:
    explicit CaptureErrorLog(HWND hWnd);
    ~CaptureErrorLog();
    CaptureErrorLog(const CaptureErrorLog&) = delete;
    CaptureErrorLog& operator=(const CaptureErrorLog&) = delete;

    struct Entry {
        int id;
        std::string text;
    };
    std::vector<Entry> entries;

  private:
    HWND hWnd_;
};

// An RGB pixel of a frame or buffer of rows of `width` pixels; `row` counts rows in memory.
struct Pixel {
    int r, g, b;
};
Pixel PixelAt(const std::vector<BYTE>& frame, int width, int row, int x);

// What CountingCallback does, and what it saw.
struct SequencePlan {
    enum Action { None, SendStop, SendAbort, PostKey, PostLeftClick, Call };
    Action action = None;
    int actionAt = 0;
    int key = Qt::Key_Escape;
    std::function<void(HWND)> call;
    int safetyStopAt = 8; // the callback itself stops a sequence nothing else ends
    int frames = 0;
    int framesNotCapturing = 0;
    DWORD expectedBytes = 0;
    int wrongSizes = 0;
    std::vector<BYTE> firstFrame;
    DWORD firstFlags = 0; // of the first frame's header
};
extern SequencePlan g_sequence;

LRESULT CountingCallback(HWND hWnd, VIDEOHDR* header);
// Runs one sequence with the counting callback; returns what WM_CAP_SEQUENCE_NOFILE answered.
LRESULT RunSequence(HWND hWnd, SequencePlan plan);

// Handles events until done() or ms have passed; false on the time.
bool WaitUntil(const std::function<bool()>& done, int ms = 5000);
// Runs act on the modal dialog that send opens, once it is up.
LRESULT WithModalDialog(const char* objectName, const std::function<void(QDialog*)>& act,
                        const std::function<LRESULT()>& send);
