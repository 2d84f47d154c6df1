// Which driver a capture window or qamo-broadcast runs on: the one place a CaptureDriver is made
// for them. It makes no widget, so a program without a window can use it.
#pragma once

#include "capture/capture_driver.h"

#include <memory>

enum class CaptureDriverChoice {
    GStreamer, // driver 0: a camera, the test pattern or a source pipeline
    Null,      // no source at all: plain frames of one small size (NullCaptureDriver)
};

std::unique_ptr<CaptureDriver>
MakeCaptureDriver(CaptureDriverChoice choice = CaptureDriverChoice::GStreamer);
