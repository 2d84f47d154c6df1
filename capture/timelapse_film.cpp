#include "capture/timelapse_film.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
// What the pipeline below is made of.
constexpr const char* kFilmElements[] = {"appsrc", "jpegdec", "videoconvert", "vp8enc", "webmmux",
                                         "filesink"};

// A picture larger than this is no copy of a camera's.
constexpr std::streamsize kLargestPicture = 32 * 1024 * 1024;

// The encoder is fed no further ahead than this, so that a day of pictures is never in memory.
constexpr guint64 kMostQueuedBytes = 4 * 1024 * 1024;

bool readPicture(const std::string& path, std::vector<char>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A JPEG begins with its SOI marker; anything else would only be dropped by the decoder.
    return !in.bad() && bytes.size() > 2 && std::streamsize(bytes.size()) <= kLargestPicture &&
           static_cast<unsigned char>(bytes[0]) == 0xff &&
           static_cast<unsigned char>(bytes[1]) == 0xd8;
}

// What the pipeline says when it has ended, waiting at most `wait`: an error in words, "" for
// the end of the film or nothing yet (`ended` tells which).
std::string pipelineEnd(GstBus* bus, GstClockTime wait, GstMessageType types, bool& ended)
{
    GstMessage* message = gst_bus_timed_pop_filtered(bus, wait, types);
    ended = message != nullptr;
    if (!message)
        return std::string();
    std::string why;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        why = std::string("the film failed: ") + (error ? error->message : "");
        g_clear_error(&error);
    }
    gst_message_unref(message);
    return why;
}

FilmOutcome failed(const std::string& why, const std::string& film)
{
    std::remove(film.c_str());
    FilmOutcome outcome;
    outcome.error = why;
    return outcome;
}
} // namespace

std::string MissingFilmElements()
{
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return "GStreamer itself";
    std::string missing;
    for (const char* element : kFilmElements) {
        GstElementFactory* factory = gst_element_factory_find(element);
        if (factory)
            gst_object_unref(factory);
        else
            missing += (missing.empty() ? "" : ", ") + std::string(element);
    }
    return missing;
}

FilmOutcome MakeTimelapseFilm(const std::vector<std::string>& pictures, int framesPerSecond,
                              const std::string& film, std::chrono::seconds bound,
                              const std::atomic<bool>* stop)
{
    if (pictures.empty())
        return failed("there are no pictures to make a film of", film);
    if (framesPerSecond < 1 || framesPerSecond > 60)
        return failed("the frame rate is not between 1 and 60", film);
    // The live picture comes first: this thread, and the encoder's threads made from it, take
    // only what the machine has to spare.
    ::setpriority(PRIO_PROCESS, pid_t(::gettid()), 19);
    GError* err = nullptr;
    if (!gst_init_check(nullptr, nullptr, &err)) {
        const std::string why = std::string("GStreamer cannot start: ") +
                                (err ? err->message : "unknown");
        g_clear_error(&err);
        return failed(why, film);
    }
    GstElement* pipeline = gst_parse_launch(
        "appsrc name=pictures format=time ! jpegdec ! videoconvert ! "
        "vp8enc deadline=1 threads=1 keyframe-max-dist=60 ! webmmux ! filesink name=film",
        &err);
    if (!pipeline) {
        const std::string why =
            std::string("the film cannot be made here: ") + (err ? err->message : "unknown");
        g_clear_error(&err);
        return failed(why, film);
    }
    g_clear_error(&err); // a warning with a pipeline all the same
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "pictures");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "film");
    g_object_set(sink, "location", film.c_str(), nullptr);
    GstCaps* caps = gst_caps_new_simple("image/jpeg", "framerate", GST_TYPE_FRACTION,
                                        framesPerSecond, 1, nullptr);
    g_object_set(source, "caps", caps, nullptr);
    gst_caps_unref(caps);
    gst_object_unref(sink);

    FilmOutcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    const std::string late = "the film was not done within " + std::to_string(bound.count()) +
                             " seconds";
    const std::string stopped = "the film was stopped";
    auto cut = [&] { return stop && stop->load(); };
    GstBus* bus = gst_element_get_bus(pipeline);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        outcome.error = "the film's pipeline would not start";
    const GstClockTime frame = GST_SECOND / GstClockTime(framesPerSecond);
    std::vector<char> bytes;
    for (size_t i = 0; outcome.ok() && i < pictures.size(); ++i) {
        while (outcome.ok() && !cut() &&
               gst_app_src_get_current_level_bytes(GST_APP_SRC(source)) > kMostQueuedBytes) {
            bool ended = false;
            outcome.error = pipelineEnd(bus, 10 * GST_MSECOND, GST_MESSAGE_ERROR, ended);
            if (outcome.ok() && std::chrono::steady_clock::now() > deadline)
                outcome.error = late;
        }
        if (outcome.ok() && cut())
            outcome.error = stopped;
        if (!outcome.ok())
            break;
        // A copy that went missing, is unreadable or is no JPEG is left out of the film.
        if (!readPicture(pictures[i], bytes))
            continue;
        GstBuffer* buffer = gst_buffer_new_memdup(bytes.data(), bytes.size());
        GST_BUFFER_PTS(buffer) = GstClockTime(outcome.frames) * frame;
        GST_BUFFER_DURATION(buffer) = frame;
        if (gst_app_src_push_buffer(GST_APP_SRC(source), buffer) != GST_FLOW_OK)
            outcome.error = "the film's encoder stopped taking pictures";
        else
            ++outcome.frames;
    }
    if (outcome.ok() && outcome.frames == 0)
        outcome.error = "none of the pictures could be read";
    gst_app_src_end_of_stream(GST_APP_SRC(source));
    gst_object_unref(source);

    // The end waited for in short slices, so that a stop is heard.
    for (bool ended = false; outcome.ok() && !ended;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            outcome.error = late;
            break;
        }
        if (cut()) {
            outcome.error = stopped;
            break;
        }
        outcome.error = pipelineEnd(bus, GstClockTime(std::min<long long>(left.count(), 100)) *
                                             GST_MSECOND,
                                    GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR), ended);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (!outcome.ok())
        return failed(outcome.error, film);
    return outcome;
}
