// A capture driver without a pipeline, for the tests of the capture window's own logic: it makes
// solid-coloured frames when they are pulled, ends or falls silent when told to, and notes what
// the window asked of it. Its dialogs are answered as it is told, without a widget.
#pragma once

#include "capture/capture_driver.h"
#include "capture/capture_driver_dialogs.h"
#include "image/rgb.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class FakeCaptureDriver : public CaptureDriver
{
  public:
    // What it does.
    int frameWidth = 160;
    int frameHeight = 120;
    // Frame n of a run is colours[(n - 1) % size], its top row topRow when that is set.
    std::vector<Rgb> colours = {{200, 10, 10}};
    std::optional<Rgb> topRow;
    std::string connectError; // connect fails with this reason when not empty
    std::string startError;   // start fails with this reason when not empty
    int endAfter = -1;        // the stream ends after that many frames of a run
    int silentAfter = -1;     // no frame comes after that many frames of a run
    std::set<CaptureDialog> dialogs = {CaptureDialog::Source, CaptureDialog::Format,
                                       CaptureDialog::Display};
    bool dialogAccepted = true;
    std::function<void(CaptureDialog)> onDialog; // runs while the "dialog" is open

    // What it was asked.
    CaptureDriverOptions options;
    int connects = 0;
    int disconnects = 0;
    int starts = 0; // the source started afresh
    std::vector<std::string> stops;
    int framesMade = 0;
    std::vector<CaptureDialog> dialogsRun;

    bool connect(const CaptureDriverOptions& options) override;
    void disconnect() override;
    bool isConnected() const override { return connected_; }
    int width() const override { return frameWidth; }
    int height() const override { return frameHeight; }
    bool changeFrameSize(int width, int height, std::string* error) override;
    bool start() override;
    using CaptureDriver::pullFrame;
    Pull pullFrame(std::vector<BYTE>& frame, int timeoutMs, Rows rows) override;
    void stop(const std::string& reason) override;
    int stallTimeoutMs() const override { return static_cast<int>(options.dwStallTimeoutMS); }
    const std::string& lastError() const override { return lastError_; }
    bool mirrorPreview() const override { return false; }
    bool showDuringSequence() const override { return true; }
    bool hasDialog(CaptureDialog dialog) const { return dialogs.count(dialog) != 0; }
    bool runDialog(CaptureDialog dialog);

  private:
    bool connected_ = false;
    bool running_ = false;
    int framesThisRun_ = 0;
    std::string lastError_;
};

// A capture window over a new fake driver, not yet connected; driver is set to the driver, which
// lives as long as the window.
HWND CreateFakeCaptureWindow(FakeCaptureDriver** driver);
// The same, connected, with the given stall limit.
HWND OpenFakeCaptureWindow(FakeCaptureDriver** driver, DWORD stallTimeoutMs = 5000);
