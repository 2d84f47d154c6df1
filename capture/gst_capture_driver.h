// Capture driver 0: frames from a GStreamer source pulled out of an appsink. The source is a V4L2
// camera, the built-in test pattern or a source pipeline the user typed; frames come out as W × H
// pixels of red, green, blue, rows of exactly W × 3 bytes, in the row order asked for. The
// driver keeps its choices (source, frame size, display settings) in its own settings file. It
// uses no widget; its dialogs are GstCaptureDriverDialogs. Everything is called from the
// user-interface thread.
#pragma once

#include "capture/capture_driver.h"

#include <memory>
#include <string>
#include <vector>

struct CameraDevice {
    std::string name;       // as the system names it
    std::string path;       // /dev/videoN
    std::string stablePath; // under /dev/v4l/by-id/, when the system made one
};

class GstCaptureDriver : public CaptureDriver
{
  public:
    static constexpr int kDefaultWidth = 320;
    static constexpr int kDefaultHeight = 240;
    // The test pattern's frame rate; cameras and pipelines bring their own.
    static constexpr int kTestPatternFps = 30;
    // The frame rate to ask a source for when a frame is taken every `usedEveryUS`; 0 when the
    // source's own rate is wanted (no interval, or one that needs about as many frames).
    static int FramesPerSecondFor(DWORD usedEveryUS);

    GstCaptureDriver();
    ~GstCaptureDriver() override;

    // Reads the settings file, takes options.source (when given) for this run and starts the
    // source; false with lastError() when it cannot start. A pipeline stored in a settings file
    // someone else may have written is not run: the first camera is, and
    // options.settingNotTaken is told why.
    bool connect(const CaptureDriverOptions& options) override;
    void disconnect() override;
    bool isConnected() const override { return connected_; }

    // The source as chosen: "auto", "test", a device path or a pipeline description.
    const std::string& source() const { return source_; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    bool mirrorPreview() const override { return mirror_; }
    bool showDuringSequence() const override { return showDuringSequence_; }
    const std::string& lastError() const override { return lastError_; }
    int stallTimeoutMs() const override { return static_cast<int>(options_.dwStallTimeoutMS); }

    // Each of these tries the new choice and keeps it (and stores it) only when the source
    // delivers a picture with it; otherwise the previous one runs again and error says why.
    // A source chosen while none runs (none could start) connects the driver.
    bool changeSource(const std::string& source, std::string* error);
    bool changeFrameSize(int width, int height, std::string* error) override;
    void changeDisplay(bool mirrorPreview, bool showDuringSequence);

    // Starts the source again if it has ended, failed or gone silent.
    bool start() override;
    using CaptureDriver::pullFrame;
    Pull pullFrame(std::vector<BYTE>& frame, int timeoutMs, Rows rows) override;
    // The pipeline stays until start() replaces it, so that a camera is let go of only when
    // another picture is wanted.
    void stop(const std::string& reason) override;

    // The V4L2 cameras the system has, as GStreamer's device monitor finds them.
    static std::vector<CameraDevice> listCameras();
    // "Cannot start ...": what the user reads about a source that failed.
    static std::string describeSource(const std::string& source);

  private:
    struct Pipeline;

    std::unique_ptr<Pipeline> build(const std::string& source, int width, int height,
                                    std::string* error);
    bool switchTo(const std::string& source, int width, int height, std::string* error);
    // Keeps the running camera's stable name (or its device) for start() to open again.
    void noteDevice();
    void loadSettings();
    void saveSettings();

    CaptureDriverOptions options_;
    std::unique_ptr<Pipeline> pipeline_;
    bool connected_ = false;
    std::string source_ = "auto";       // running now
    std::string storedSource_ = "auto"; // kept in the settings file (--source is for one run)
    std::string storedSourceRefused_;   // why the stored source is not run; empty when it may be
    std::string device_;                // the camera last opened, by its stable name if it has one
    int width_ = kDefaultWidth;
    int height_ = kDefaultHeight;
    bool mirror_ = false;
    bool showDuringSequence_ = true;
    std::string lastError_;
};
