// The name under which a camera stays itself when it comes back: its link under
// /dev/v4l/by-id/, made from its maker, model and serial number, holds when the camera is
// plugged in again on another port and becomes another /dev/videoN.
#pragma once

#include <string>

constexpr const char* kStableDeviceFolder = "/dev/v4l/by-id";

// The link in `folder` that leads to the same device node as `device` (the first by name when
// several do), or `device` itself when it is such a link already; empty when none does.
std::string StableDeviceName(const std::string& device,
                             const std::string& folder = kStableDeviceFolder);
