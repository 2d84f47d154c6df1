// The functions the capture window calls during a streaming sequence, and the frame counter
// shown in the title.
#pragma once

#include "capture/capture_records.h"

#include <functional>

// Number of the next streamed frame: 1 at start, one more for every frame, never reset.
extern int g_nFrameNumber;

// Shows the frame number in the title, encodes and uploads the frame, and ends the sequence
// after a failed frame (unless the transfer keeps going: ui/window_transfer.h) or, in
// palette-per-frame mode, after every frame. TRUE: uploaded, or kept going.
LRESULT VideoStreamCallback(HWND hWnd, VIDEOHDR* lpVHdr);
// An Escape typed on the console ends the sequence. Always TRUE.
LRESULT YieldCallback(HWND hWnd);
// Every sequence starts at once and goes on. Always TRUE.
LRESULT CapControlCallback(HWND hWnd, int nState);
// What the capture window reports (a source that cannot start or stopped delivering, and the
// driver's reason), worded as CaptureFailureText, in a box with the program's title, or in pane
// 0 while the transfer keeps going. Always TRUE.
LRESULT ErrorCallback(HWND hWnd, int nID, const char* lpszText);
