// The capture window's messages that carry a record, a name or a callback, as typed calls: each
// sends its message with capSendMessage (the record's size in wParam, its address in lParam) and
// returns the window's answer, so that no caller turns a pointer into an LPARAM itself. The
// messages without one are sent with capSendMessage as they are.
#pragma once

#include "capture/capture_records.h"

// The one place a pointer becomes an LPARAM on its way to the window.
template <typename Pointer> LPARAM capPointerArg(Pointer pointer)
{
    return reinterpret_cast<LPARAM>(pointer);
}

// Sends record with msg, telling the window it is size bytes long (the window takes none
// smaller than its own). The calls below always give its full size.
template <typename Record>
LRESULT capSendRecord(HWND hWnd, UINT msg, Record& record, WPARAM size = sizeof(Record))
{
    return capSendMessage(hWnd, msg, size, capPointerArg(&record));
}

// WM_CAP_DRIVER_CONNECT: opens driver index with those options.
inline LRESULT capDriverConnect(HWND hWnd, int index, const CaptureDriverOptions& options)
{
    return capSendMessage(hWnd, WM_CAP_DRIVER_CONNECT, static_cast<WPARAM>(index),
                          capPointerArg(&options));
}

inline LRESULT capDriverGetCaps(HWND hWnd, CAPDRIVERCAPS& caps)
{
    return capSendRecord(hWnd, WM_CAP_DRIVER_GET_CAPS, caps);
}

inline LRESULT capGetStatus(HWND hWnd, CAPSTATUS& status)
{
    return capSendRecord(hWnd, WM_CAP_GET_STATUS, status);
}

// WM_CAP_GET_SEQUENCE_SETUP and WM_CAP_SET_SEQUENCE_SETUP.
inline LRESULT capCaptureGetSetup(HWND hWnd, CAPTUREPARMS& parms)
{
    return capSendRecord(hWnd, WM_CAP_GET_SEQUENCE_SETUP, parms);
}

inline LRESULT capCaptureSetSetup(HWND hWnd, const CAPTUREPARMS& parms)
{
    return capSendRecord(hWnd, WM_CAP_SET_SEQUENCE_SETUP, parms);
}

// The callbacks; null takes the callback away.
inline LRESULT capSetCallbackOnVideoStream(HWND hWnd, CAPVIDEOCALLBACK callback)
{
    return capSendMessage(hWnd, WM_CAP_SET_CALLBACK_VIDEOSTREAM, 0, capPointerArg(callback));
}

inline LRESULT capSetCallbackOnYield(HWND hWnd, CAPYIELDCALLBACK callback)
{
    return capSendMessage(hWnd, WM_CAP_SET_CALLBACK_YIELD, 0, capPointerArg(callback));
}

inline LRESULT capSetCallbackOnCapControl(HWND hWnd, CAPCONTROLCALLBACK callback)
{
    return capSendMessage(hWnd, WM_CAP_SET_CALLBACK_CAPCONTROL, 0, capPointerArg(callback));
}

inline LRESULT capSetCallbackOnError(HWND hWnd, CAPERRORCALLBACK callback)
{
    return capSendMessage(hWnd, WM_CAP_SET_CALLBACK_ERROR, 0, capPointerArg(callback));
}

// WM_CAP_PAL_OPEN and WM_CAP_PAL_SAVE: the palette file's name (null: none).
inline LRESULT capPaletteOpen(HWND hWnd, const char* name)
{
    return capSendMessage(hWnd, WM_CAP_PAL_OPEN, 0, capPointerArg(name));
}

inline LRESULT capPaletteSave(HWND hWnd, const char* name)
{
    return capSendMessage(hWnd, WM_CAP_PAL_SAVE, 0, capPointerArg(name));
}
