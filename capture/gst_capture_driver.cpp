#include "capture/gst_capture_driver.h"

#include "capture/stable_device_name.h"
#include "capture/test_pattern_clock.h"
#include "platform/ini_profile.h"
#include "platform/outside_text.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>

namespace
{
const char* const kSection = "DRIVER";

bool initGstreamer(std::string* error)
{
    static bool done = false;
    static std::string failure;
    if (!done) {
        GError* err = nullptr;
        if (!gst_init_check(nullptr, nullptr, &err)) {
            failure = std::string("GStreamer cannot start: ") + (err ? err->message : "unknown");
            g_clear_error(&err);
        }
        done = true;
    }
    if (!failure.empty() && error)
        *error = failure;
    return failure.empty();
}

bool fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

bool isDevicePath(const std::string& source)
{
    return !source.empty() && source[0] == '/';
}

bool isPipeline(const std::string& source)
{
    return source != "auto" && source != "test" && !isDevicePath(source);
}

// Orders /dev/video2 before /dev/video10.
bool devicePathLess(const CameraDevice& a, const CameraDevice& b)
{
    auto number = [](const std::string& p) {
        size_t digits = p.find_last_not_of("0123456789") + 1;
        return digits < p.size() ? std::stol(p.substr(digits)) : -1L;
    };
    if (number(a.path) != number(b.path))
        return number(a.path) < number(b.path);
    return a.path < b.path;
}

} // namespace

namespace
{

int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

struct GstCaptureDriver::Pipeline {
    GstElement* pipeline = nullptr;
    GstElement* sink = nullptr; // owned by pipeline
    GstCaps* caps = nullptr;    // of the last sample, with info describing it
    GstVideoInfo info{};
    GstSample* pending = nullptr; // the picture that proved the source works, not yet pulled
    int width = 0;
    int height = 0;
    bool ended = false;
    bool clock = false; // the test pattern: the time is stamped into each frame taken
    std::string device; // the camera's device, for a camera
    // The source's frames come as the source makes them; only a frame that is pulled is turned
    // into W x H red, green, blue, so the frames nobody takes cost nothing.
    GstVideoConverter* converter = nullptr; // from info to rgbInfo
    GstVideoInfo rgbInfo{};
    GstBuffer* rgb = nullptr; // the converted frame

    std::mutex mutex; // the bus handler runs on GStreamer's threads
    std::string busError;
    bool busEnded = false;

    ~Pipeline()
    {
        if (pending)
            gst_sample_unref(pending);
        if (converter)
            gst_video_converter_free(converter);
        if (rgb)
            gst_buffer_unref(rgb);
        if (caps)
            gst_caps_unref(caps);
        if (pipeline) {
            // Setting NULL joins the streaming threads, so the bus handler is quiet after it.
            gst_element_set_state(pipeline, GST_STATE_NULL);
            GstBus* bus = gst_element_get_bus(pipeline);
            gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
            gst_object_unref(bus);
            gst_object_unref(pipeline);
        }
    }

    // Every bus message is dropped here, so none pile up over a long run; errors and the end
    // of the stream are noted.
    static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data)
    {
        auto* self = static_cast<Pipeline*>(data);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* err = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_error(message, &err, &debug);
            std::string text = err && err->message ? err->message : "unknown error";
            if (debug && std::strstr(debug, "not-negotiated"))
                text += " (its output cannot be converted to the frame format)";
            std::lock_guard<std::mutex> lock(self->mutex);
            if (self->busError.empty())
                self->busError = text;
            g_clear_error(&err);
            g_free(debug);
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->busEnded = true;
        }
        return GST_BUS_DROP;
    }

    // Why the source has stopped, or empty while it runs.
    std::string stopReason()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!busError.empty())
                return busError;
            if (busEnded)
                return "the stream ended";
        }
        if (gst_app_sink_is_eos(GST_APP_SINK(sink)))
            return "the stream ended";
        return {};
    }

    // A sample of any raw format and size as W x H red, green, blue, copied out in the row order
    // asked for; false when it cannot be read.
    bool copyOut(GstSample* sample, std::vector<BYTE>& frame, Rows rows)
    {
        GstCaps* sampleCaps = gst_sample_get_caps(sample);
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (!sampleCaps || !buffer)
            return false;
        if (sampleCaps != caps) {
            GstVideoInfo newInfo;
            if (!gst_video_info_from_caps(&newInfo, sampleCaps))
                return false;
            if (converter && !gst_video_info_is_equal(&newInfo, &info)) {
                gst_video_converter_free(converter);
                converter = nullptr;
            }
            info = newInfo;
            gst_caps_replace(&caps, sampleCaps);
        }
        GstVideoFrame video;
        if (!gst_video_frame_map(&video, &info, buffer, GST_MAP_READ))
            return false;
        bool ok = true;
        if (GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_RGB &&
            GST_VIDEO_INFO_WIDTH(&info) == width && GST_VIDEO_INFO_HEIGHT(&info) == height) {
            store(video, frame, rows);
        } else {
            if (!converter) {
                gst_video_info_set_format(&rgbInfo, GST_VIDEO_FORMAT_RGB, static_cast<guint>(width),
                                          static_cast<guint>(height));
                // The converter changes the pixels only, never the timing.
                GST_VIDEO_INFO_FPS_N(&rgbInfo) = GST_VIDEO_INFO_FPS_N(&info);
                GST_VIDEO_INFO_FPS_D(&rgbInfo) = GST_VIDEO_INFO_FPS_D(&info);
                GST_VIDEO_INFO_INTERLACE_MODE(&rgbInfo) = GST_VIDEO_INFO_INTERLACE_MODE(&info);
                converter = gst_video_converter_new(&info, &rgbInfo, nullptr);
                if (!rgb)
                    rgb = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&rgbInfo), nullptr);
            }
            GstVideoFrame out;
            ok = converter && rgb && gst_video_frame_map(&out, &rgbInfo, rgb, GST_MAP_WRITE);
            if (ok) {
                gst_video_converter_frame(converter, &video, &out);
                store(out, frame, rows);
                gst_video_frame_unmap(&out);
            }
        }
        gst_video_frame_unmap(&video);
        return ok;
    }

    // A W x H red, green, blue frame (top row first, as GStreamer has it) into rows of exactly
    // W x 3 bytes in the order asked for.
    void store(const GstVideoFrame& video, std::vector<BYTE>& frame, Rows rows) const
    {
        const size_t rowBytes = static_cast<size_t>(width) * 3;
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&video, 0);
        const auto* data = static_cast<const BYTE*>(GST_VIDEO_FRAME_PLANE_DATA(&video, 0));
        frame.resize(rowBytes * static_cast<size_t>(height));
        if (rows == Rows::TopFirst && static_cast<size_t>(stride) == rowBytes) {
            std::memcpy(frame.data(), data, frame.size());
            return;
        }
        for (int row = 0; row < height; ++row) {
            const int to = rows == Rows::TopFirst ? row : height - 1 - row;
            std::memcpy(frame.data() + static_cast<size_t>(to) * rowBytes,
                        data + static_cast<ptrdiff_t>(row) * stride, rowBytes);
        }
    }
};

int GstCaptureDriver::FramesPerSecondFor(DWORD usedEveryUS)
{
    if (usedEveryUS == 0)
        return 0;
    // Three frames for every one taken, at least two a second: the one taken is never older than
    // a third of the interval, and a camera's exposure still follows the light.
    const double perSecond = 3e6 / double(usedEveryUS);
    if (perSecond >= kTestPatternFps)
        return 0;
    return std::max(2, int(std::ceil(perSecond)));
}

GstCaptureDriver::GstCaptureDriver() = default;

GstCaptureDriver::~GstCaptureDriver()
{
    disconnect();
}

bool GstCaptureDriver::connect(const CaptureDriverOptions& options)
{
    disconnect();
    options_ = options;
    loadSettings();
    // The stored source, unless one is given for this run or the stored one may not run.
    source_ = options.source;
    if (source_.empty()) {
        source_ = storedSourceRefused_.empty() ? storedSource_ : "auto";
        if (!storedSourceRefused_.empty() && options.settingNotTaken)
            options.settingNotTaken(storedSourceRefused_);
    }
    if (!initGstreamer(&lastError_))
        return false;
    pipeline_ = build(source_, width_, height_, &lastError_);
    noteDevice();
    connected_ = pipeline_ != nullptr;
    return connected_;
}

void GstCaptureDriver::disconnect()
{
    pipeline_.reset();
    connected_ = false;
}

bool GstCaptureDriver::changeSource(const std::string& source, std::string* error)
{
    if (source.empty())
        return fail(error, "No source was chosen.");
    if (!connected_) {
        // None could start so far: the chosen one connects the driver.
        if (!initGstreamer(error))
            return false;
        pipeline_ = build(source, width_, height_, error);
        if (!pipeline_)
            return false;
        connected_ = true;
        source_ = source;
        lastError_.clear();
        noteDevice();
    } else if (!switchTo(source, width_, height_, error)) {
        return false;
    }
    storedSource_ = source;
    saveSettings();
    return true;
}

bool GstCaptureDriver::changeFrameSize(int width, int height, std::string* error)
{
    if (!isFrameSize(width, height))
        return fail(error, "The frame size must be between " + std::to_string(kMinFrameSide) +
                               " and " + std::to_string(kMaxFrameSide) + " pixels each way.");
    if (!switchTo(source_, width, height, error))
        return false;
    saveSettings();
    return true;
}

void GstCaptureDriver::changeDisplay(bool mirrorPreview, bool showDuringSequence)
{
    mirror_ = mirrorPreview;
    showDuringSequence_ = showDuringSequence;
    saveSettings();
}

bool GstCaptureDriver::switchTo(const std::string& source, int width, int height,
                                std::string* error)
{
    if (!connected_)
        return fail(error, kNotConnected);
    // A camera can be opened by one pipeline at a time: let go of the running one first.
    pipeline_.reset();
    std::string why;
    pipeline_ = build(source, width, height, &why);
    if (pipeline_) {
        source_ = source;
        width_ = width;
        height_ = height;
        noteDevice();
        return true;
    }
    fail(error, why);
    pipeline_ = build(source_, width_, height_, &lastError_);
    noteDevice();
    return false;
}

void GstCaptureDriver::stop(const std::string& reason)
{
    lastError_ = reason;
    if (pipeline_)
        pipeline_->ended = true;
}

bool GstCaptureDriver::start()
{
    if (!connected_)
        return fail(&lastError_, kNotConnected);
    if (pipeline_ && !pipeline_->ended && pipeline_->stopReason().empty())
        return true;
    pipeline_.reset();
    // The camera that ran before, by its stable name where it has one: it may come back as
    // another /dev/videoN. The first camera found is looked for again only if that one is gone.
    if (!device_.empty() && device_ != source_) {
        pipeline_ = build(device_, width_, height_, &lastError_);
        if (pipeline_ || source_ != "auto")
            return pipeline_ != nullptr;
    }
    pipeline_ = build(source_, width_, height_, &lastError_);
    noteDevice();
    return pipeline_ != nullptr;
}

void GstCaptureDriver::noteDevice()
{
    device_.clear();
    if (pipeline_ && !pipeline_->device.empty()) {
        const std::string stable = StableDeviceName(pipeline_->device);
        device_ = stable.empty() ? pipeline_->device : stable;
    }
}

GstCaptureDriver::Pull GstCaptureDriver::pullFrame(std::vector<BYTE>& frame, int timeoutMs,
                                                   Rows rows)
{
    if (!pipeline_ || pipeline_->ended) {
        if (!pipeline_)
            lastError_ = "the source is not running";
        return Pull::Ended;
    }
    Pipeline& p = *pipeline_;
    const int64_t deadline = nowMs() + std::max(timeoutMs, 0);
    for (;;) {
        GstSample* sample = p.pending;
        p.pending = nullptr;
        if (!sample) {
            int64_t left = std::max<int64_t>(deadline - nowMs(), 0);
            sample = gst_app_sink_try_pull_sample(GST_APP_SINK(p.sink),
                                                  static_cast<GstClockTime>(left) * GST_MSECOND);
        }
        if (!sample) {
            std::string reason = p.stopReason();
            if (!reason.empty()) {
                p.ended = true;
                lastError_ = reason;
                return Pull::Ended;
            }
            return Pull::NoFrame;
        }
        const bool copied = p.copyOut(sample, frame, rows);
        gst_sample_unref(sample);
        if (copied && p.clock)
            StampClock(frame, p.width, p.height, std::time(nullptr), rows);
        if (copied)
            return Pull::Frame;
        if (nowMs() >= deadline)
            return Pull::NoFrame;
    }
}

std::unique_ptr<GstCaptureDriver::Pipeline>
GstCaptureDriver::build(const std::string& source, int width, int height, std::string* error)
{
    const std::string prefix = describeSource(source) + ": ";
    if (!initGstreamer(error))
        return nullptr;

    auto p = std::make_unique<Pipeline>();
    p->width = width;
    p->height = height;
    p->pipeline = gst_pipeline_new("qamo-capture");
    GstBus* bus = gst_element_get_bus(p->pipeline);
    gst_bus_set_sync_handler(bus, &Pipeline::onBusMessage, p.get(), nullptr);
    gst_object_unref(bus);

    auto make = [&](const char* factory) -> GstElement* {
        GstElement* e = gst_element_factory_make(factory, nullptr);
        if (e)
            gst_bin_add(GST_BIN(p->pipeline), e);
        return e;
    };

    GstElement* src = nullptr;
    bool testPattern = false;
    GstElement* freeze = nullptr;
    if (source == "test") {
        src = make("videotestsrc");
        // The pattern does not move: drawn once and repeated at the frame rate, it costs as
        // little between the frames used as a camera does. Without imagefreeze it is drawn anew
        // for every frame. Its clock is drawn only into the frames taken.
        p->clock = true;
        freeze = make("imagefreeze");
        if (src && freeze) {
            g_object_set(src, "num-buffers", 1, nullptr);
            g_object_set(freeze, "is-live", TRUE, nullptr);
        } else if (src) {
            g_object_set(src, "is-live", TRUE, nullptr);
        }
        testPattern = true;
    } else if (source == "auto" || isDevicePath(source)) {
        std::string device = source;
        if (source == "auto") {
            std::vector<CameraDevice> cameras = listCameras();
            if (cameras.empty()) {
                fail(error, prefix + "no camera was found.");
                return nullptr;
            }
            device = cameras.front().path;
        }
        src = make("v4l2src");
        if (src)
            g_object_set(src, "device", device.c_str(), nullptr);
        p->device = device;
    } else {
        // The user's text becomes a bin of its own whose one free output feeds the frame
        // conversion; it cannot reach into the rest of the pipeline.
        GError* err = nullptr;
        GstElement* bin = gst_parse_bin_from_description_full(source.c_str(), TRUE, nullptr,
                                                              GST_PARSE_FLAG_FATAL_ERRORS, &err);
        if (!bin) {
            // The parser takes caps at the very end ("v4l2src ! video/x-raw,width=640") for an
            // element's name; with an element after them they are read as caps.
            const std::string withOutput = source + " ! identity";
            bin = gst_parse_bin_from_description_full(withOutput.c_str(), TRUE, nullptr,
                                                      GST_PARSE_FLAG_FATAL_ERRORS, nullptr);
        }
        if (!bin) {
            fail(error, prefix + (err && err->message ? err->message : "it does not parse."));
            g_clear_error(&err);
            return nullptr;
        }
        g_clear_error(&err);
        gst_bin_add(GST_BIN(p->pipeline), bin);
        GstPad* out = gst_element_get_static_pad(bin, "src");
        if (!out) {
            fail(error, prefix + "it has no free output to take pictures from.");
            return nullptr;
        }
        gst_object_unref(out);
        src = bin;
    }
    const char* missing = nullptr;
    if (!src)
        missing = testPattern ? "videotestsrc" : "v4l2src";
    GstElement* filter = make("capsfilter");
    GstElement* sink = make("appsink");
    if (!filter)
        missing = "capsfilter";
    else if (!sink)
        missing = "appsink";
    if (missing) {
        fail(error, prefix + "the GStreamer element '" + missing +
                        "' is missing (packages gstreamer1.0-plugins-base and -good).");
        return nullptr;
    }

    // Raw video as the source makes it, at the frame size when the source can make it and at
    // its own size otherwise: pullFrame converts and scales only the frames it takes. Formats
    // that are cheap to make come first; a source that offers none of them is taken as it is.
    const std::string size =
        ",width=" + std::to_string(width) + ",height=" + std::to_string(height);
    // Without a window a frame is taken every so often; a source that is asked for only the
    // frames that keep that one fresh wakes, converts and ships far fewer. One that cannot give
    // that rate is taken at its own.
    const int fewest = FramesPerSecondFor(options_.dwFramesUsedEveryUS);
    const std::string rate =
        testPattern ? ",framerate=" + std::to_string(fewest ? fewest : kTestPatternFps) + "/1"
                    : std::string();
    const std::string cheap = "video/x-raw,format={RGB,I420,NV12,YUY2,UYVY,BGR,RGBx,BGRx,xRGB,"
                              "xBGR,RGBA,BGRA,ARGB,ABGR,GRAY8}";
    // RGB at the frame size needs no conversion at all: a source that can make it (the test
    // pattern can) is asked for it first, before it picks a format of its own liking.
    std::string wanted = "video/x-raw,format=RGB" + size + rate + ";" + cheap + size + rate + ";" +
                         cheap + rate + ";video/x-raw" + rate;
    // Cameras seldom go below five frames a second: the fewest first, then the usual steps.
    if (!testPattern && fewest) {
        std::vector<int> steps{fewest};
        for (int fps : {5, 10, 15})
            if (fps > fewest)
                steps.push_back(fps);
        std::string fewer;
        for (int fps : steps) {
            const std::string r = ",framerate=" + std::to_string(fps) + "/1";
            fewer += "video/x-raw,format=RGB" + size + r + ";" + cheap + size + r + ";";
        }
        wanted = fewer + wanted;
    }
    GstCaps* caps = gst_caps_from_string(wanted.c_str());
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // Only the newest picture is kept, and it is taken when the program wants it rather than
    // when the clock says.
    gst_app_sink_set_max_buffers(GST_APP_SINK(sink), 1);
    gst_app_sink_set_drop(GST_APP_SINK(sink), TRUE);
    g_object_set(sink, "sync", FALSE, "enable-last-sample", FALSE, nullptr);
    p->sink = sink;

    const bool linked = freeze ? gst_element_link_many(src, freeze, filter, sink, nullptr)
                               : gst_element_link_many(src, filter, sink, nullptr);
    if (!linked) {
        fail(error, prefix + "its output is not raw video (a compressed source needs a decoder "
                             "at its end, for example \"! jpegdec\").");
        return nullptr;
    }

    // A source that is not live (a file, a pattern drawn without a clock) makes pictures as fast
    // as it can: dropping all but the newest would spend a core on pictures nobody takes and run
    // a file through in seconds. Such a source waits instead until its picture has been taken.
    const GstStateChangeReturn paused = gst_element_set_state(p->pipeline, GST_STATE_PAUSED);
    if (paused != GST_STATE_CHANGE_FAILURE && paused != GST_STATE_CHANGE_NO_PREROLL)
        gst_app_sink_set_drop(GST_APP_SINK(sink), FALSE);
    if (paused == GST_STATE_CHANGE_FAILURE ||
        gst_element_set_state(p->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        std::string reason = p->stopReason();
        fail(error, prefix + (reason.empty() ? "it refused to start." : reason));
        return nullptr;
    }

    // Connected means delivering: wait, bounded, for the first picture of the wanted size.
    const int64_t deadline = nowMs() + options_.dwStartTimeoutMS;
    std::vector<BYTE> scratch;
    for (;;) {
        std::string reason = p->stopReason();
        if (!reason.empty()) {
            fail(error, prefix + reason);
            return nullptr;
        }
        const int64_t left = deadline - nowMs();
        if (left <= 0) {
            fail(error, prefix + "it delivered no picture within " +
                            DescribeDuration(options_.dwStartTimeoutMS) + ".");
            return nullptr;
        }
        GstSample* sample = gst_app_sink_try_pull_sample(
            GST_APP_SINK(sink),
            static_cast<GstClockTime>(std::min<int64_t>(left, 50)) * GST_MSECOND);
        if (!sample)
            continue;
        if (p->copyOut(sample, scratch, Rows::TopFirst)) {
            p->pending = sample;
            return p;
        }
        gst_sample_unref(sample);
    }
}

std::vector<CameraDevice> GstCaptureDriver::listCameras()
{
    std::vector<CameraDevice> cameras;
    if (!initGstreamer(nullptr))
        return cameras;
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    if (!gst_device_monitor_start(monitor)) {
        gst_object_unref(monitor);
        return cameras;
    }
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* d = devices; d; d = d->next) {
        GstDevice* device = GST_DEVICE(d->data);
        GstStructure* props = gst_device_get_properties(device);
        const char* path = nullptr;
        if (props) {
            path = gst_structure_get_string(props, "device.path");
            if (!path)
                path = gst_structure_get_string(props, "api.v4l2.path");
        }
        if (path && std::strncmp(path, "/dev/", 5) == 0 &&
            std::none_of(cameras.begin(), cameras.end(),
                         [&](const CameraDevice& c) { return c.path == path; })) {
            gchar* name = gst_device_get_display_name(device);
            cameras.push_back({name ? name : path, path, StableDeviceName(path)});
            g_free(name);
        }
        if (props)
            gst_structure_free(props);
    }
    g_list_free_full(devices, gst_object_unref);
    gst_device_monitor_stop(monitor);
    gst_object_unref(monitor);
    std::sort(cameras.begin(), cameras.end(), devicePathLess);
    return cameras;
}

std::string GstCaptureDriver::describeSource(const std::string& source)
{
    if (source == "test")
        return "The test pattern cannot start";
    if (source == "auto")
        return "The first camera cannot start";
    if (isDevicePath(source))
        return "The camera " + source + " cannot start";
    return "The pipeline cannot start";
}

void GstCaptureDriver::loadSettings()
{
    storedSourceRefused_.clear();
    if (options_.settingsFile.empty())
        return;
    IniProfile ini(options_.settingsFile);
    std::string source = ini.getString(kSection, "Source", "auto");
    storedSource_ = source.empty() ? "auto" : source;
    // A pipeline can do whatever GStreamer can, such as write files or connect anywhere: it is
    // run from the file only when no one else can have put it there. A camera or the test
    // pattern is harmless whoever chose it.
    if (isPipeline(storedSource_) && !ini.whyNotOwnPrivate().empty())
        storedSourceRefused_ = "The source pipeline in " + ShownOutsideText(options_.settingsFile) +
                               " is not used, as " + ini.whyNotOwnPrivate() +
                               ": the first camera is used instead.";
    int w = ini.getInt(kSection, "Width", kDefaultWidth);
    int h = ini.getInt(kSection, "Height", kDefaultHeight);
    const bool sizeOk = isFrameSize(w, h);
    width_ = sizeOk ? w : kDefaultWidth;
    height_ = sizeOk ? h : kDefaultHeight;
    mirror_ = ini.getInt(kSection, "Mirror", 0) != 0;
    showDuringSequence_ = ini.getInt(kSection, "ShowDuringTransfer", 1) != 0;
}

void GstCaptureDriver::saveSettings()
{
    if (options_.settingsFile.empty() || options_.fReadOnlySettings)
        return;
    IniProfile ini(options_.settingsFile);
    ini.writeString(kSection, "Source", storedSource_);
    ini.writeInt(kSection, "Width", width_);
    ini.writeInt(kSection, "Height", height_);
    ini.writeInt(kSection, "Mirror", mirror_ ? 1 : 0);
    ini.writeInt(kSection, "ShowDuringTransfer", showDuringSequence_ ? 1 : 0);
}
