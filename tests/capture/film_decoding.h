// For tests of the day's film: small pictures of one shade, and a film decoded back to its
// frames and their size.
#pragma once

#include "image/frame_encoder.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// All three channels of each pixel get the same shade, so the picture is a uniform grey. A failed
// encode marks the running test as failed, but jpeg is still returned.
inline std::vector<BYTE> PictureJpeg(unsigned width, unsigned height, BYTE shade)
{
    std::vector<BYTE> rgb(size_t(width) * height * 3, shade);
    FrameToEncode frame;
    frame.picture = rgb.data();
    frame.width = width;
    frame.height = height;
    frame.rowsAvailable = height;
    std::vector<BYTE> jpeg;
    EncodeOutcome outcome;
    EXPECT_TRUE(EncodeFrameToMemory(frame, jpeg, outcome));
    return jpeg;
}

struct Decoded {
    int frames = 0;
    int width = 0, height = 0;
};

// A pipeline that cannot be built gives zeros, and a film that yields no picture leaves the count
// at 0, so callers check frames before trusting the size.
inline Decoded DecodeFilm(const std::string& film)
{
    Decoded decoded;
    gst_init(nullptr, nullptr);
    GError* err = nullptr;
    GstElement* pipeline = gst_parse_launch(
        ("filesrc location=\"" + film + "\" ! matroskademux ! vp8dec ! appsink name=out sync=false")
            .c_str(),
        &err);
    // The parser can report an error and still return a pipeline, so the pointer decides, not err.
    g_clear_error(&err);
    if (!pipeline)
        return decoded;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // Null means the end of the film or five seconds without a picture, so a stuck decoder cannot
    // hang the test.
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND)) {
        if (decoded.frames++ == 0) {
            const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
            gst_structure_get_int(s, "width", &decoded.width);
            gst_structure_get_int(s, "height", &decoded.height);
        }
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return decoded;
}
