// A capture driver without a source: it connects at once, has one small frame size and gives a
// plain grey frame whenever one is pulled. No GStreamer, no settings file, no dialogs. Tests
// choose it (capture_driver_choice.h) to run a capture window or a sequence without a pipeline.
#pragma once

#include "capture/capture_driver.h"

#include <string>
#include <vector>

class NullCaptureDriver : public CaptureDriver
{
  public:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;
    static constexpr BYTE kGrey = 128;

    bool connect(const CaptureDriverOptions& options) override;
    void disconnect() override;
    bool isConnected() const override { return connected_; }
    int width() const override { return kWidth; }
    int height() const override { return kHeight; }
    // Only the one size it has.
    bool changeFrameSize(int width, int height, std::string* error) override;
    bool start() override;
    using CaptureDriver::pullFrame;
    // Every pixel kGrey, so both row orders are the same frame; never waits.
    Pull pullFrame(std::vector<BYTE>& frame, int timeoutMs, Rows rows) override;
    void stop(const std::string& reason) override;
    int stallTimeoutMs() const override { return static_cast<int>(stallTimeoutMs_); }
    const std::string& lastError() const override { return lastError_; }
    bool mirrorPreview() const override { return false; }
    bool showDuringSequence() const override { return true; }

  private:
    bool connected_ = false;
    bool running_ = false;
    DWORD stallTimeoutMs_ = CaptureDriverOptions().dwStallTimeoutMS;
    std::string lastError_;
};
