// The capture window's streaming sequence against GStreamer alone. First the cost per frame: a
// sequence at period 0 from the test source at 640 × 480, its callback doing nothing, against a
// plain pipeline from the same source into an appsink pulled as fast as it delivers. Then the
// pacing: sequences at the default 66,000 µs of 60 frames each, the mean period over the one
// asked (a constant, the reference of each pair).
#include "bench/paired_rounds.h"
#include "capture/capture_messages.h"
#include "capture/capture_window.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 1000;
constexpr int kWarmUp = 20;
constexpr int kCapturePairs = 9; // short ones: more of them
// The test source unthrottled: it makes frames as fast as they are taken.
const char* const kSource = "videotestsrc pattern=smpte";

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The reference: mean seconds per frame pulled straight from an appsink.
double plainPipelinePerFrame()
{
    GError* err = nullptr;
    const std::string description =
        std::string(kSource) +
        " ! videoconvert ! videoscale ! video/x-raw,format=RGB,width=" + std::to_string(kWidth) +
        ",height=" + std::to_string(kHeight) + " ! appsink name=sink sync=false max-buffers=1";
    GstElement* pipeline = gst_parse_launch(description.c_str(), &err);
    if (!pipeline) {
        std::fprintf(stderr, "reference pipeline: %s\n", err ? err->message : "?");
        std::exit(1);
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    Clock::time_point start;
    for (int i = 0; i < kWarmUp + kFrames; ++i) {
        if (i == kWarmUp)
            start = Clock::now();
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND);
        if (!sample) {
            std::fprintf(stderr, "reference pipeline delivered nothing\n");
            std::exit(1);
        }
        gst_sample_unref(sample);
    }
    const double perFrame = seconds(Clock::now() - start) / kFrames;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return perFrame;
}

struct Timing {
    int wanted = 0;
    std::vector<Clock::time_point> times;
};
Timing g_timing;

LRESULT TimingCallback(HWND hWnd, VIDEOHDR*)
{
    g_timing.times.push_back(Clock::now());
    if (static_cast<int>(g_timing.times.size()) >= g_timing.wanted)
        capSendMessage(hWnd, WM_CAP_STOP);
    return TRUE;
}

HWND openWindow(const TempDir& dir, const std::string& source, int width, int height)
{
    const std::string settings = dir.file("qamo-capture.INI");
    WriteFile(settings, "[DRIVER]\nWidth=" + std::to_string(width) +
                            "\nHeight=" + std::to_string(height) + "\n");
    HWND hWnd = capCreateCaptureWindowA(" ", 0, 0, 0, width, height, nullptr, 0);
    CaptureDriverOptions options;
    options.settingsFile = settings;
    options.source = source;
    if (!capDriverConnect(hWnd, 0, options)) {
        std::fprintf(stderr, "the capture driver did not connect to %s\n", source.c_str());
        std::exit(1);
    }
    capSetCallbackOnVideoStream(hWnd, TimingCallback);
    return hWnd;
}

void setPeriod(HWND hWnd, DWORD microseconds)
{
    CAPTUREPARMS parms;
    capCaptureGetSetup(hWnd, parms);
    parms.dwRequestMicroSecPerFrame = microseconds;
    capCaptureSetSetup(hWnd, parms);
}

// Frame times of one sequence of `frames` frames.
std::vector<Clock::time_point> runSequence(HWND hWnd, int frames)
{
    g_timing = Timing();
    g_timing.wanted = frames;
    g_timing.times.reserve(static_cast<size_t>(frames));
    capSendMessage(hWnd, WM_CAP_SEQUENCE_NOFILE);
    return g_timing.times;
}

double meanPeriod(const std::vector<Clock::time_point>& times, size_t from)
{
    return seconds(times.back() - times[from]) / static_cast<double>(times.size() - 1 - from);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    TempDir dir;

    HWND hWnd = openWindow(dir, kSource, kWidth, kHeight);
    setPeriod(hWnd, 0);
    const PairedRatio perFrame = MeasurePairs(kCapturePairs, plainPipelinePerFrame, [&] {
        return meanPeriod(runSequence(hWnd, kWarmUp + kFrames), kWarmUp);
    });
    delete CaptureWindow::fromHandle(hWnd);
    std::printf("sequence %.3f ms/frame, plain appsink %.3f ms/frame (medians of %d frames "
                "each)\n",
                Median(perFrame.program) * 1e3, Median(perFrame.reference) * 1e3, kFrames);
    if (!PrintRatio("capture_vs_source", perFrame))
        return 1;

    constexpr DWORD kPeriod = 66000;
    constexpr int kPacedFrames = 60;
    HWND paced = openWindow(dir, "test", 320, 240);
    setPeriod(paced, kPeriod);
    const PairedRatio period = MeasurePairs(
        kPairs, [] { return kPeriod / 1e6; },
        [&] { return meanPeriod(runSequence(paced, kPacedFrames), 0); });
    delete CaptureWindow::fromHandle(paced);
    std::printf("period: asked %u us, median of the means %.1f us, %d frames each\n", kPeriod,
                Median(period.program) * 1e6, kPacedFrames);
    if (!PrintRatio("period_vs_requested", period, 4))
        return 1;
    return 0;
}
