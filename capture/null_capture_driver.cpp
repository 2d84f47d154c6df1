/*
 * Makes constant frames under the control of two flags: connect sets connected_ and calls start,
 * which sets running_ only when connected, and pullFrame delivers only while running_ is set.
 */
#include "capture/null_capture_driver.h"

bool NullCaptureDriver::connect(const CaptureDriverOptions& options)
{
    stallTimeoutMs_ = options.dwStallTimeoutMS;
    connected_ = true;
    return start();
}

void NullCaptureDriver::disconnect()
{
    connected_ = false;
    running_ = false;
}

bool NullCaptureDriver::changeFrameSize(int width, int height, std::string* error)
{
    if (width == kWidth && height == kHeight)
        return true;
    if (error)
        *error = "The null capture driver makes only " + std::to_string(kWidth) + "x" +
                 std::to_string(kHeight) + " pictures.";
    return false;
}

bool NullCaptureDriver::start()
{
    if (!connected_) {
        lastError_ = kNotConnected;
        return false;
    }
    running_ = true;
    lastError_.clear();
    return true;
}

CaptureDriver::Pull NullCaptureDriver::pullFrame(std::vector<BYTE>& frame, int, Rows)
{
    if (!running_) {
        // After stop on a connected driver, lastError_ keeps the reason given there; only a
        // missing connection replaces it.
        if (!connected_)
            lastError_ = kNotConnected;
        return Pull::Ended;
    }
    // 160 * 120 * 3 = 57600 bytes, whatever size the vector had before.
    frame.assign(static_cast<size_t>(kWidth) * kHeight * 3, kGrey);
    return Pull::Frame;
}

void NullCaptureDriver::stop(const std::string& reason)
{
    running_ = false;
    lastError_ = reason;
}
