// The work done for each frame of a streaming sequence, without any window: the program's video
// stream callback and qamo-broadcast both hand their frames here.
#pragma once

#include "app/frame_outcome.h"
#include "capture/capture_records.h"
#include "platform/types.h"

class AppCore;

// Checks that the frame holds a whole W x H picture of app.m_CapStatus, puts it upright into the
// image buffer when Translate is on (otherwise it goes as the capture platform's frames are, the
// bottom row first), then encodes and publishes it. What became of it is for the caller to say.
FrameOutcome SendStreamedFrame(AppCore& app, const VIDEOHDR* lpVHdr);
