// Capture windows on real GStreamer sources for the capture tests, and a log of the messages
// they are sent.
#pragma once

#include "capture/capture_records.h"
#include "tests/support/temp_dir.h"

#include <functional>
#include <string>
#include <vector>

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

// An RGB pixel of a frame as the callbacks get it: row 0 is the bottom of the picture.
struct Pixel {
    int r, g, b;
};
Pixel PixelAt(const std::vector<BYTE>& frame, int width, int rowFromBottom, int x);
