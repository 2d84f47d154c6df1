// A day's film made from a small day of pictures and decoded back: as many frames as pictures
// could be read, each of the pictures' size.
#include "capture/timelapse_film.h"

#include "platform/private_temp_dir.h"
#include "tests/capture/film_decoding.h"
#include "tests/support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;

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
