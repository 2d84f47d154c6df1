// The work done for each frame of a streaming sequence, without any window: the program's video
// stream callback and qamo-broadcast both hand their frames here.
#pragma once

#include "capture/capture_records.h"
#include "platform/types.h"

class CQAMOApp;

// Checks that the frame holds a whole W x H picture of app.m_CapStatus, puts it upright into the
// image buffer when Translate is on (otherwise it goes as the capture platform's frames are, the
// bottom row first), then encodes and uploads it. A frame that cannot go says why in a box.
// TRUE: uploaded.
BOOL SendStreamedFrame(CQAMOApp& app, const VIDEOHDR* lpVHdr);
