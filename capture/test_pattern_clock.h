// The test pattern's clock: the time of day stamped into its frames, so that the preview and the
// uploaded pictures show that they are live although the pattern itself stands still.
#pragma once

#include "capture/capture_driver.h"
#include "platform/types.h"

#include <ctime>
#include <vector>

// Draws `at` as HH:MM:SS, local time, white on black, into the bottom right corner of a frame of
// width x height pixels, 3 bytes a pixel, its rows in the order `rows`. A frame too small for it is
// left as it is. Returns the rectangle drawn, as x, y (from the top), width and height; all zero
// when nothing was drawn.
struct ClockPlace {
    int x = 0, y = 0, width = 0, height = 0;
};
ClockPlace StampClock(std::vector<BYTE>& frame, int width, int height, std::time_t at,
                      CaptureDriver::Rows rows);
