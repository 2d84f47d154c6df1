// The picture that stands in for a camera that has gone: a plain grey picture of the frame size
// whose caption strip reads "Camera offline since" and the local time, uploaded under the final
// name, so that visitors of the page see why the picture does not change. Both programs send it
// once when their camera disappears; the first real frame replaces it on the server.
#pragma once

#include "app/frame_outcome.h"
#include "image/caption_render.h"
#include "platform/types.h"

#include <ctime>
#include <string>

class AppCore;

// "Camera offline since 2026-12-22 14:03:22", local time.
std::string OfflineCaption(std::time_t since);

// Paints the picture into the application's Rgb24 image buffer, the strip as `look` draws the
// caption field (LiveCaption::paintText: a field without a size follows the frame; the strip on
// even when the caption is off), encodes and uploads it like a frame, then puts the buffer and
// the strip setting back as they were, so the next frame carries the caller's own caption again.
// What became of it is for the caller to say, as for a frame.
FrameOutcome SendOfflinePicture(AppCore& app, std::time_t since, const CaptionLook& look);
