// The live capture windows behind their handles, and the one way a message reaches them. No
// widget here: a program that only sends messages to a handle (and finds it gone) links none of
// the window's code.
#pragma once

#include "capture/capture_records.h"

#include <functional>

// What a live capture window is to the messages sent to it.
class CaptureMessageTarget
{
  public:
    virtual LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;

  protected:
    ~CaptureMessageTarget() = default;
};

// A window adds itself when it is made and removes itself when it goes.
void AddLiveCaptureWindow(HWND hWnd, CaptureMessageTarget* target);
void RemoveLiveCaptureWindow(HWND hWnd);
// The live window with that handle, or null.
CaptureMessageTarget* FindLiveCaptureWindow(HWND hWnd);

// Sees every message sent to a live capture window before the window handles it; for tests and
// diagnostics. Returns the previous hook.
using CaptureMessageHook = std::function<void(HWND, UINT, WPARAM, LPARAM)>;
CaptureMessageHook SetCaptureMessageHook(CaptureMessageHook hook);
