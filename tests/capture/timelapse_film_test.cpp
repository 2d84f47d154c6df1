// A day's film made from a small day of pictures and decoded back: as many frames as pictures
// could be read, each of the pictures' size.
#include "capture/timelapse_film.h"

#include "image/frame_encoder.h"
#include "platform/private_temp_dir.h"
#include "tests/support/temp_dir.h"

#include <fstream>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;

std::vector<BYTE> PictureJpeg(unsigned width, unsigned height, BYTE shade)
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

Decoded DecodeFilm(const std::string& film)
{
    Decoded decoded;
    GError* err = nullptr;
    GstElement* pipeline = gst_parse_launch(
        ("filesrc location=\"" + film + "\" ! matroskademux ! vp8dec ! appsink name=out sync=false")
            .c_str(),
        &err);
    g_clear_error(&err);
    if (!pipeline)
        return decoded;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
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

class TimelapseFilm : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(MakePrivateTempDir(error)) << error;
    }
    void TearDown() override { RemovePrivateTempDir(); }
    TempDir dir;
};
} // namespace

TEST_F(TimelapseFilm, ADayOfPicturesBecomesAWebmFilmOfAsManyFrames)
{
    std::vector<std::string> pictures;
    for (int i = 0; i < 12; ++i) {
        pictures.push_back(dir.file("cam-" + std::to_string(i) + ".jpg"));
        const std::vector<BYTE> jpeg = PictureJpeg(64, 48, BYTE(i * 20));
        std::ofstream(pictures.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    }
    // A copy that went missing since is left out.
    pictures.insert(pictures.begin() + 5, dir.file("gone.jpg"));
    const std::string film = dir.file("day.webm");
    FilmOutcome made;
    int niceness = 0;
    // On a thread of its own, as a run makes it: that thread, and only it, goes low.
    std::thread maker([&] {
        made = MakeTimelapseFilm(pictures, 4, film, 60s);
        niceness = ::getpriority(PRIO_PROCESS, pid_t(::gettid()));
    });
    maker.join();
    ASSERT_TRUE(made.ok()) << made.error;
    EXPECT_EQ(made.frames, 12);
    EXPECT_EQ(niceness, 19);
    EXPECT_LT(::getpriority(PRIO_PROCESS, pid_t(::gettid())), 19) << "the caller's own stays";
    const Decoded decoded = DecodeFilm(film);
    EXPECT_EQ(decoded.frames, 12);
    EXPECT_EQ(decoded.width, 64);
    EXPECT_EQ(decoded.height, 48);
}

TEST_F(TimelapseFilm, NothingToFilmLeavesNoFile)
{
    const std::string film = dir.file("day.webm");
    std::ofstream(dir.file("not-a-picture.jpg")) << "not a picture";
    for (const auto& pictures :
         {std::vector<std::string>{}, std::vector<std::string>{dir.file("missing.jpg")}}) {
        FilmOutcome made;
        std::thread maker([&] { made = MakeTimelapseFilm(pictures, 4, film, 30s); });
        maker.join();
        EXPECT_FALSE(made.ok());
        EXPECT_FALSE(std::ifstream(film).good()) << made.error;
    }
    FilmOutcome made;
    std::thread maker(
        [&] { made = MakeTimelapseFilm({dir.file("not-a-picture.jpg")}, 4, film, 30s); });
    maker.join();
    EXPECT_FALSE(made.ok()) << "a file that is no JPEG is left out, and then nothing is left";
    EXPECT_FALSE(std::ifstream(film).good()) << made.error;
}
