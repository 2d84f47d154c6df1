/*
 * Keeps the table of live windows by handle and passes messages through it. capSendMessage looks
 * the handle up, shows the message to the hook if one is set, then returns the window's own
 * answer. For an unknown handle it returns 0 and the hook is not called.
 */
#include "capture/capture_window_handles.h"

#include <unordered_map>
#include <utility>

namespace
{

std::unordered_map<HWND, CaptureMessageTarget*>& liveWindows()
{
    // Built on first use, so it is ready even for a call made while other statics are being
    // initialised.
    static std::unordered_map<HWND, CaptureMessageTarget*> windows;
    return windows;
}

CaptureMessageHook& messageHook()
{
    static CaptureMessageHook hook;
    return hook;
}

} // namespace

void AddLiveCaptureWindow(HWND hWnd, CaptureMessageTarget* target)
{
    liveWindows()[hWnd] = target;
}

void RemoveLiveCaptureWindow(HWND hWnd)
{
    liveWindows().erase(hWnd);
}

CaptureMessageTarget* FindLiveCaptureWindow(HWND hWnd)
{
    if (!hWnd)
        return nullptr;
    auto it = liveWindows().find(hWnd);
    return it == liveWindows().end() ? nullptr : it->second;
}

CaptureMessageHook SetCaptureMessageHook(CaptureMessageHook hook)
{
    return std::exchange(messageHook(), std::move(hook));
}

LRESULT capSendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    CaptureMessageTarget* window = FindLiveCaptureWindow(hWnd);
    if (!window)
        return 0;
    if (messageHook())
        messageHook()(hWnd, msg, wParam, lParam);
    return window->handleMessage(msg, wParam, lParam);
}

BOOL IsCaptureWindow(HWND hWnd)
{
    return FindLiveCaptureWindow(hWnd) != nullptr;
}
