/*
 * Plays the source behind a capture window with a few flags. connect goes on to start, which alone
 * sets running_ and begins a new frame count; pullFrame makes frames while running_ holds. A
 * stream that ends, stop and disconnect clear it, so the next start counts as a fresh one. The
 * functions at the end put the driver and its dialogs into a real CaptureWindow, which owns both,
 * while the test keeps a plain pointer to the driver.
 */
#include "tests/capture/fake_capture_driver.h"

#include "capture/capture_messages.h"
#include "capture/capture_window.h"

#include <algorithm>
#include <chrono>
#include <thread>

bool FakeCaptureDriver::connect(const CaptureDriverOptions& opened)
{
    ++connects;
    options = opened;
    if (!connectError.empty()) {
        lastError_ = connectError;
        return false;
    }
    connected_ = true;
    running_ = false;
    return start();
}

void FakeCaptureDriver::disconnect()
{
    ++disconnects;
    connected_ = false;
    running_ = false;
}

bool FakeCaptureDriver::changeFrameSize(int width, int height, std::string* error)
{
    if (!isFrameSize(width, height)) {
        if (error)
            *error = "not a frame size";
        return false;
    }
    frameWidth = width;
    frameHeight = height;
    return true;
}

bool FakeCaptureDriver::start()
{
    if (!connected_) {
        lastError_ = "not connected";
        return false;
    }
    // A running source is left as it is: starts does not go up, the frame count goes on and
    // startError is not looked at.
    if (running_)
        return true;
    if (!startError.empty()) {
        lastError_ = startError;
        return false;
    }
    ++starts;
    running_ = true;
    framesThisRun_ = 0;
    lastError_.clear();
    return true;
}

CaptureDriver::Pull FakeCaptureDriver::pullFrame(std::vector<BYTE>& frame, int timeoutMs, Rows rows)
{
    if (!running_) {
        if (lastError_.empty())
            lastError_ = "the source is not running";
        return Pull::Ended;
    }
    if (endAfter >= 0 && framesThisRun_ >= endAfter) {
        running_ = false;
        lastError_ = "the stream ended";
        return Pull::Ended;
    }
    if (silentAfter >= 0 && framesThisRun_ >= silentAfter) {
        // Waits out the whole timeout, so that silence costs the caller real time; a negative
        // timeout counts as 0.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(timeoutMs, 0)));
        return Pull::NoFrame;
    }
    ++framesThisRun_;
    ++framesMade;
    // The count is already raised, hence the - 1: with two colours, frame 3 takes index 2 % 2 = 0.
    // colours must not be empty.
    const Rgb colour = colours[static_cast<size_t>(framesThisRun_ - 1) % colours.size()];
    const size_t row = static_cast<size_t>(frameWidth) * 3;
    frame.resize(row * static_cast<size_t>(frameHeight));
    for (size_t at = 0; at < frame.size(); at += 3) {
        // At 160 by 120 a row is 480 bytes and a frame 57600, so the top row is bytes 0 to 479, or
        // from 57120 on when the bottom row comes first.
        const bool inTopRow = rows == Rows::TopFirst ? at < row : at >= frame.size() - row;
        const Rgb p = topRow && inTopRow ? *topRow : colour;
        frame[at] = p.r;
        frame[at + 1] = p.g;
        frame[at + 2] = p.b;
    }
    return Pull::Frame;
}

void FakeCaptureDriver::stop(const std::string& reason)
{
    stops.push_back(reason);
    running_ = false;
    lastError_ = reason;
}

bool FakeCaptureDriver::runDialog(CaptureDialog dialog)
{
    dialogsRun.push_back(dialog);
    if (onDialog)
        onDialog(dialog);
    return dialogAccepted;
}

namespace
{

// The fake driver's dialogs, as a capture window sees them.
class FakeCaptureDialogs : public CaptureDriverDialogs
{
  public:
    explicit FakeCaptureDialogs(FakeCaptureDriver& driver) : driver_(driver) {}
    bool hasDialog(CaptureDialog dialog) const override { return driver_.hasDialog(dialog); }
    bool runDialog(CaptureDialog dialog, QWidget*) override { return driver_.runDialog(dialog); }

  private:
    FakeCaptureDriver& driver_;
};

} // namespace

HWND CreateFakeCaptureWindow(FakeCaptureDriver** driver)
{
    auto fake = std::make_unique<FakeCaptureDriver>();
    *driver = fake.get();
    // Made before fake is moved from; the move hands over ownership but leaves the driver at its
    // address, so this reference and *driver stay good.
    auto dialogs = std::make_unique<FakeCaptureDialogs>(*fake);
    auto* window = new CaptureWindow(std::move(fake), std::move(dialogs));
    window->setGeometry(0, 0, 160, 120);
    window->show();
    return window->handle();
}

HWND OpenFakeCaptureWindow(FakeCaptureDriver** driver, DWORD stallTimeoutMs)
{
    HWND hWnd = CreateFakeCaptureWindow(driver);
    CaptureDriverOptions options;
    options.dwStallTimeoutMS = stallTimeoutMs;
    capDriverConnect(hWnd, 0, options);
    return hWnd;
}
