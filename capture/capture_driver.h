// What the capture window asks of the driver behind it: open a source, its frame format, start
// it, pull a frame, stop it. The driver's own dialogs are a piece apart
// (capture/capture_driver_dialogs.h), so that a program without a window can use a driver without
// linking them. The GStreamer driver is driver 0; MakeCaptureDriver (capture_driver_choice.h)
// makes the one a program runs on, and a test can put any other behind a capture window.
// Everything is called from the user-interface thread.
#pragma once

#include "capture/capture_records.h"

#include <string>
#include <vector>

// "5 seconds", "0.5 seconds".
std::string DescribeDuration(DWORD ms);
// A driver's reason as the end of a sentence: with a full stop.
std::string AsSentence(std::string text);

class CaptureDriver
{
  public:
    // The frame sizes a capture window takes, each way.
    static constexpr int kMinFrameSide = 16;
    static constexpr int kMaxFrameSide = 4096;
    static bool isFrameSize(int width, int height)
    {
        return width >= kMinFrameSide && width <= kMaxFrameSide && height >= kMinFrameSide &&
               height <= kMaxFrameSide;
    }

    // Said by every operation that needs a running source when none is connected.
    static constexpr const char* kNotConnected = "The capture driver is not connected.";

    enum class Pull { Frame, NoFrame, Ended };
    // The order of a frame's rows in memory.
    enum class Rows { BottomFirst, TopFirst };

    CaptureDriver() = default;
    virtual ~CaptureDriver() = default;
    CaptureDriver(const CaptureDriver&) = delete;
    CaptureDriver& operator=(const CaptureDriver&) = delete;

    // Opens the source the options (or the driver's own settings) name and starts it; false
    // with lastError() when it cannot deliver pictures.
    virtual bool connect(const CaptureDriverOptions& options) = 0;
    virtual void disconnect() = 0;
    virtual bool isConnected() const = 0;

    // The frame format: W × H pixels of red, green, blue, rows of exactly W × 3 bytes, the
    // bottom row first in memory unless the top row is asked for first.
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Tries the size on the running source and keeps it only when pictures of that size come;
    // otherwise the previous size runs on and error says why.
    virtual bool changeFrameSize(int width, int height, std::string* error) = 0;

    // Starts the source unless it runs. False with lastError() if it cannot.
    virtual bool start() = 0;
    // Waits at most timeoutMs for the next frame and copies it into frame, its rows in the order
    // asked for. Ended: the source has stopped (see lastError()); NoFrame: nothing new within the
    // time. Sources make their pictures top row first, as the screen and the image buffer want
    // them: asked for that order, the rows are copied out as they are, not reversed.
    virtual Pull pullFrame(std::vector<BYTE>& frame, int timeoutMs, Rows rows) = 0;
    Pull pullFrame(std::vector<BYTE>& frame, int timeoutMs)
    {
        return pullFrame(frame, timeoutMs, Rows::BottomFirst);
    }
    // Stops the source for the reason given: pullFrame says Ended until start() runs it again.
    virtual void stop(const std::string& reason) = 0;
    // How long the source may stay silent during a sequence before it counts as stopped.
    virtual int stallTimeoutMs() const = 0;
    virtual const std::string& lastError() const = 0;

    // How the window shows the pictures; the frames themselves are never changed by them.
    virtual bool mirrorPreview() const = 0;
    virtual bool showDuringSequence() const = 0;
};
