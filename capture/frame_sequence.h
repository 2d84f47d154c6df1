// The streaming sequence without a window: the source started, then frame after frame pulled at
// the period asked for and handed on, the caller's events and yield run between frames, until
// the caller stops it or the source stops delivering. The capture window's WM_CAP_SEQUENCE_NOFILE
// runs it, and so does qamo-broadcast, which has no window.
#pragma once

#include "capture/capture_driver.h"
#include "capture/capture_records.h"

#include <functional>
#include <string>
#include <vector>

// What the caller answers between frames and after each one. Gone: the caller's own objects
// (the window, the driver) are gone, and the sequence returns without touching anything.
enum class SequenceNext { Go, Stop, UserAbort, Gone };

struct FrameSequenceHooks {
    // Runs after the pending events were handled, before every frame, and while the next frame
    // is not yet due whenever an event, a termination signal (OnTerminationSignals) or a console
    // key woke the wait, or else every few seconds.
    std::function<SequenceNext()> yield;
    // The yield hook reads the console's keys (ReadConsoleKey): one typed wakes the wait. A hook
    // that leaves them unread would be woken again at once.
    bool consoleKeys = false;
    // Gets every frame: W x H pixels of red, green, blue, the top row first (VHDR_TOP_ROW_FIRST
    // in its flags), valid until the call returns.
    std::function<SequenceNext(VIDEOHDR& header)> frame;
};

struct FrameSequenceResult {
    DWORD end = CAP_SEQUENCE_STOPPED; // how it ended (CAP_SEQUENCE_...)
    DWORD frames = 0;
    DWORD elapsedMs = 0;
    bool gone = false; // a hook answered Gone
    // When the source could not start or stopped delivering: CAPERR_... and the driver's reason
    // in its own words; the program words what the user reads (CaptureFailureText).
    int errorId = 0;
    std::string reason;
};

// Starts the driver unless it runs and streams from it, one frame every microSecPerFrame, into
// frame (kept by the caller so that it can show the newest one). Runs on the thread of the
// application object and handles its events between frames.
FrameSequenceResult RunFrameSequence(CaptureDriver& driver, DWORD microSecPerFrame,
                                     std::vector<BYTE>& frame, const FrameSequenceHooks& hooks);
