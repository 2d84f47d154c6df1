#include "tests/capture/capture_test_support.h"

#include "capture/capture_window.h"

#include <algorithm>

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
    if (!capSendMessage(hWnd, WM_CAP_DRIVER_CONNECT, 0, reinterpret_cast<LPARAM>(&options))) {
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
    capSendMessage(hWnd, WM_CAP_GET_STATUS, sizeof status, reinterpret_cast<LPARAM>(&status));
    return status;
}

CAPTUREPARMS ReadSequenceSetup(HWND hWnd)
{
    CAPTUREPARMS parms;
    capSendMessage(hWnd, WM_CAP_GET_SEQUENCE_SETUP, sizeof parms, reinterpret_cast<LPARAM>(&parms));
    return parms;
}

void SetPeriod(HWND hWnd, DWORD microseconds)
{
    CAPTUREPARMS parms = ReadSequenceSetup(hWnd);
    parms.dwRequestMicroSecPerFrame = microseconds;
    capSendMessage(hWnd, WM_CAP_SET_SEQUENCE_SETUP, sizeof parms, reinterpret_cast<LPARAM>(&parms));
}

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

Pixel PixelAt(const std::vector<BYTE>& frame, int width, int rowFromBottom, int x)
{
    const size_t at = (static_cast<size_t>(rowFromBottom) * width + x) * 3;
    return {frame[at], frame[at + 1], frame[at + 2]};
}
