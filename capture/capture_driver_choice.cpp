/*
 * Makes the null driver when it is asked for; the GStreamer case leaves the switch for the final
 * return, which also covers any other value.
 */
#include "capture/capture_driver_choice.h"

#include "capture/gst_capture_driver.h"
#include "capture/null_capture_driver.h"

std::unique_ptr<CaptureDriver> MakeCaptureDriver(CaptureDriverChoice choice)
{
    switch (choice) {
    case CaptureDriverChoice::Null:
        return std::make_unique<NullCaptureDriver>();
    case CaptureDriverChoice::GStreamer:
        break;
    }
    return std::make_unique<GstCaptureDriver>();
}
