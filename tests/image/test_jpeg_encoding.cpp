// The JPEG writer and the encoding half of the per-frame operation, checked by decoding what
// they wrote; their failures shown by the program's presenter, as the per-frame operation does.
#include "app/transfer_presenter.h"
#include "image/frame_encoder.h"
#include "image/jpeg_file.h"
#include "platform/private_temp_dir.h"
#include "tests/image/jpeg_test_support.h"
#include "tests/support/recorders.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr unsigned kWidth = 320;
constexpr unsigned kHeight = 240;

// Every test runs in its own empty current directory and private folder, with boxes recorded.
class Encoding : public ::testing::Test
{
  protected:
    // The order matters: cwd is built from dir's path, and it is undone before dir, since members
    // go in reverse order.
    TempDir dir;
    ScopedCurrentDir cwd{dir.path()};
    MessageBoxRecorder boxes;

    void SetUp() override
    {
        std::string why;
        // A failed assertion here keeps the test's body from running; TearDown still runs.
        ASSERT_TRUE(MakePrivateTempDir(why)) << why;
    }
    void TearDown() override { RemovePrivateTempDir(); }

    // Filled by the latest encode or writeRgb, and open to a test that wants the cause rather than
    // the box.
    EncodeOutcome outcome;

    // Goes the way a frame goes in the program: on failure the presenter turns outcome into a
    // message box, or into none, and boxes records it.
    BOOL encode(const FrameToEncode& frame, std::vector<BYTE>& jpeg)
    {
        if (EncodeFrameToMemory(frame, jpeg, outcome))
            return TRUE;
        TransferPresenter().ReportEncodeFailure(outcome);
        return FALSE;
    }
    // Writes straight to a named file at quality 75, without the temp file and the clean-up encode
    // brings, so a test can choose the target or look at what a failure leaves.
    BOOL writeRgb(const std::string& fileName, const BYTE* data, UINT width, UINT height)
    {
        if (JpegFile::WriteRGB(fileName, data, width, height, 75, outcome))
            return TRUE;
        TransferPresenter().ReportEncodeFailure(outcome);
        return FALSE;
    }

    // Asked for again at each use, since the private folder can change during a test.
    static std::string tempFile() { return PrivateTempDir() + "/temp10.jpg"; }
    static std::string cantOpen(const std::string& file, int error)
    {
        return "JpegFile :\nCan't open " + file + "\n" + std::strerror(error) + "\n";
    }

    // The frame points into picture, which has to outlive it. rowsAvailable comes from the bytes
    // held and not from height: 304320 bytes at width 320 give 317 rows even when height is 240.
    static FrameToEncode frameOf(const std::vector<BYTE>& picture, unsigned width, unsigned height)
    {
        FrameToEncode frame;
        frame.picture = picture.data();
        frame.width = width;
        frame.height = height;
        frame.rowsAvailable = picture.size() / (size_t(width) * 3);
        return frame;
    }
};

// A grey that falls slowly from top to bottom, so each decoded row says where it came from.
std::array<BYTE, 3> verticalGradient(unsigned, unsigned y)
{
    // Row 0 is 230, row 239 is 230 - 159 = 71 and row 316, the last any case holds, is 20. From
    // row 347 on the value would fall below 0 and wrap.
    const BYTE grey = BYTE(230 - y * 2 / 3);
    return {grey, grey, grey};
}

// A frame too wide for the library: the compressor fails at start, after the file is open.
FrameToEncode tooWideFrame(const std::vector<BYTE>& oneRow)
{
    FrameToEncode frame;
    frame.picture = oneRow.data();
    // One more than libjpeg's limit of 65500. The picture behind it can be far shorter than 65501
    // pixels, because the library refuses the size before it asks for a row.
    frame.width = 65501;
    frame.height = 1;
    frame.rowsAvailable = 1;
    return frame;
}

TEST_F(Encoding, EncodedHeightFollowsStripAndNeverPassesTheRowsHeld)
{
    struct Case {
        const char* what;
        bool stripOn;
        int stripHeight;
        size_t rowsHeld;
        unsigned expectedHeight;
    };
    // With the strip on, the height is picture + strip - 8, capped at the rows held: 240 + 77 - 8
    // = 309, 240 + 3 - 8 = 235, and 240 + 200 - 8 = 432 comes down to 317.
    const Case cases[] = {
        {"strip off", false, 77, kHeight + 77, 240},
        {"strip on", true, 77, kHeight + 77, 309},
        {"strip of 8 rows adds none", true, 8, kHeight + 8, 240},
        {"strip under 8 rows cuts the picture", true, 3, kHeight + 3, 235},
        {"driver frame holds no strip rows", true, 77, kHeight, 240},
        {"strip grew after the allocation", true, 200, kHeight + 77, 317},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto picture = MakePicture(kWidth, unsigned(c.rowsHeld), verticalGradient);
        FrameToEncode frame = frameOf(picture, kWidth, kHeight);
        frame.stripOn = c.stripOn;
        frame.stripHeight = c.stripHeight;

        std::vector<BYTE> jpeg;
        ASSERT_TRUE(encode(frame, jpeg));
        EXPECT_FALSE(FileExists(tempFile()));

        const DecodedJpeg image = DecodeJpeg(jpeg);
        ASSERT_EQ(image.error, "");
        EXPECT_EQ(image.width, kWidth);
        ASSERT_EQ(image.height, c.expectedHeight);
        // Compares each row with the same row of the source, strip rows included, so lost or
        // repeated rows would show.
        for (unsigned y : {0u, image.height / 2, image.height - 1})
            EXPECT_NEAR(image.pixel(kWidth / 2, y)[1], verticalGradient(0, y)[1], 4) << "row " << y;
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Encoding, FileIsBaselineJfifWithChromaHalvedBothWays)
{
    const auto picture = MakePicture(kWidth, kHeight, verticalGradient);
    std::vector<BYTE> jpeg;
    ASSERT_TRUE(encode(frameOf(picture, kWidth, kHeight), jpeg));

    const DecodedJpeg image = DecodeJpeg(jpeg);
    ASSERT_EQ(image.error, "");
    EXPECT_TRUE(image.baseline);
    EXPECT_TRUE(image.jfif);
    EXPECT_TRUE(image.complete);
    ASSERT_EQ(image.components, 3);
    // Luminance at 2 by 2 against 1 by 1 means one chrominance sample for four pixels, and a block
    // group of 16 by 16 pixels.
    EXPECT_EQ(image.hSamp[0], 2);
    EXPECT_EQ(image.vSamp[0], 2);
    for (int c : {1, 2}) {
        EXPECT_EQ(image.hSamp[c], 1);
        EXPECT_EQ(image.vSamp[c], 1);
    }
}

TEST_F(Encoding, QualityScalesTheQuantisationTables)
{
    // First and last entries of the standard tables (16 and 99 for luminance, 17 and 99 for
    // chrominance), scaled for the quality; baseline tables stop at 255.
    struct Case {
        int quality;
        unsigned lumaFirst, lumaLast, chromaFirst, chromaLast;
    };
    // libjpeg scales each entry by 200 - 2q percent from quality 50 up and by 5000 / q below.
    // Quality 75 gives 50 percent, (16 * 50 + 50) / 100 = 8; quality 25 gives 200 percent, 32.
    // Entries are kept between 1 and 255, and the qualities 0 and 101 act as 1 and 100.
    const Case cases[] = {
        {50, 16, 99, 17, 99}, {75, 8, 50, 9, 50},      {25, 32, 198, 34, 198},
        {100, 1, 1, 1, 1},    {0, 255, 255, 255, 255}, {101, 1, 1, 1, 1},
    };
    const auto picture = MakePicture(64, 32, verticalGradient);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        FrameToEncode frame = frameOf(picture, 64, 32);
        frame.quality = c.quality;
        std::vector<BYTE> jpeg;
        ASSERT_TRUE(encode(frame, jpeg));
        const DecodedJpeg image = DecodeJpeg(jpeg);
        ASSERT_EQ(image.error, "");
        // Entries 0 and 63 sit at the same place in natural and zigzag order.
        EXPECT_EQ(image.lumaQuant[0], c.lumaFirst);
        EXPECT_EQ(image.lumaQuant[63], c.lumaLast);
        EXPECT_EQ(image.chromaQuant[0], c.chromaFirst);
        EXPECT_EQ(image.chromaQuant[63], c.chromaLast);
    }
}

TEST_F(Encoding, ByteOrderIsRedGreenBlue)
{
    // Three bands, each two MCUs wide: red, green, blue.
    const auto picture = MakePicture(96, 48, [](unsigned x, unsigned) -> std::array<BYTE, 3> {
        if (x < 32)
            return {255, 0, 0};
        if (x < 64)
            return {0, 255, 0};
        return {0, 0, 255};
    });
    std::vector<BYTE> jpeg;
    ASSERT_TRUE(encode(frameOf(picture, 96, 48), jpeg));
    const DecodedJpeg image = DecodeJpeg(jpeg);
    ASSERT_EQ(image.error, "");
    for (int band = 0; band < 3; ++band) {
        SCOPED_TRACE(band);
        // Column 16, 48 or 80 is the middle of its band, 16 pixels from the neighbours, out of
        // reach of the chrominance that blends at the edges.
        const auto p = image.pixel(unsigned(band) * 32 + 16, 24);
        for (int channel = 0; channel < 3; ++channel) {
            if (channel == band)
                EXPECT_GE(p[channel], 235);
            else
                EXPECT_LE(p[channel], 20);
        }
    }
}

TEST_F(Encoding, EmptyPictureIsRefusedWithoutABox)
{
    const auto picture = MakePicture(16, 16, verticalGradient);
    struct Case {
        const char* what;
        const BYTE* data;
        UINT width, height;
    };
    const Case cases[] = {
        {"null data", nullptr, 16, 16},
        {"width 0", picture.data(), 0, 16},
        {"height 0", picture.data(), 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The failure still goes through the presenter, which shows nothing for it.
        EXPECT_FALSE(writeRgb("out.jpg", c.data, c.width, c.height));
        EXPECT_FALSE(FileExists("out.jpg"));
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Encoding, TypesOtherThanJpegFailTheFrameSilently)
{
    const auto picture = MakePicture(kWidth, kHeight, verticalGradient);
    for (ImageType type : {ImageType::PaletteIndex8, ImageType(2), ImageType(-1)}) {
        SCOPED_TRACE(type);
        FrameToEncode frame = frameOf(picture, kWidth, kHeight);
        frame.imageType = type;
        // Starts with bytes in it, so that an empty vector afterwards proves that the failure
        // cleared it.
        std::vector<BYTE> jpeg{1, 2, 3};
        EXPECT_FALSE(encode(frame, jpeg));
        EXPECT_TRUE(jpeg.empty());
        EXPECT_FALSE(FileExists(tempFile()));
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Encoding, TempFileThatCannotBeCreatedShowsCantOpenWithThePathAndTheReason)
{
    // A directory in the file's place: refused for root as well.
    ASSERT_TRUE(std::filesystem::create_directory(tempFile()));
    const auto picture = MakePicture(kWidth, kHeight, verticalGradient);
    std::vector<BYTE> jpeg;
    for (int frameNo = 0; frameNo < 2; ++frameNo)
        EXPECT_FALSE(encode(frameOf(picture, kWidth, kHeight), jpeg));
    EXPECT_TRUE(jpeg.empty());
    ASSERT_EQ(boxes.boxes.size(), 2u); // every frame tried says so
    // EISDIR is what opening a directory for writing gives.
    EXPECT_EQ(boxes.boxes[0].text, cantOpen(tempFile(), EISDIR));
    EXPECT_EQ(boxes.boxes[0].caption, "QAMO");
    EXPECT_EQ(boxes.boxes[0].flags, unsigned(MB_OK));
    EXPECT_TRUE(std::filesystem::is_directory(tempFile()));
}

TEST_F(Encoding, APrivateFolderThatHasGoneIsMadeAgain)
{
    // A session's runtime folder goes at logout; a cleaner of old files may take /tmp's.
    const std::string first = PrivateTempDir();
    std::filesystem::remove_all(first);
    const auto picture = MakePicture(kWidth, kHeight, verticalGradient);
    std::vector<BYTE> jpeg;
    ASSERT_TRUE(encode(frameOf(picture, kWidth, kHeight), jpeg));
    EXPECT_EQ(DecodeJpeg(jpeg).height, kHeight);
    // The new folder has another name, so a path kept from before would be stale.
    EXPECT_NE(PrivateTempDir(), first);
    EXPECT_TRUE(std::filesystem::is_directory(PrivateTempDir()));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Encoding, PlantedLinkIsNotFollowed)
{
    TempDir elsewhere;
    const std::string victim = elsewhere.file("victim");
    const std::string missing = elsewhere.file("missing");
    WriteFile(victim, "precious");
    const auto picture = MakePicture(kWidth, kHeight, verticalGradient);

    // One target exists and one doesn't: a link followed would overwrite the first or create the
    // second.
    for (const std::string& target : {victim, missing}) {
        SCOPED_TRACE(target);
        // The second round can place its link only because the first link has been removed.
        std::filesystem::create_symlink(target, tempFile());
        std::vector<BYTE> jpeg;
        EXPECT_FALSE(encode(frameOf(picture, kWidth, kHeight), jpeg));
        ASSERT_FALSE(boxes.boxes.empty());
        // ELOOP is the error open gives for a symbolic link when told not to follow one.
        EXPECT_EQ(boxes.boxes.back().text, cantOpen(tempFile(), ELOOP));
        EXPECT_FALSE(FileExists(tempFile())) << "the link is removed, not what it names";
    }
    EXPECT_EQ(ReadFile(victim), "precious");
    EXPECT_FALSE(FileExists(missing));
}

TEST_F(Encoding, LibraryFatalErrorIsShownAndLeaksNoFile)
{
    const std::vector<BYTE> oneRow(3 * 16);
    const int descriptorsBefore = OpenDescriptorCount();
    std::vector<BYTE> jpeg;
    EXPECT_FALSE(encode(tooWideFrame(oneRow), jpeg));
    EXPECT_FALSE(FileExists(tempFile())) << "the half-written file is removed";
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);
    EXPECT_TRUE(jpeg.empty());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Maximum supported image dimension is 65500 pixels");
    EXPECT_EQ(boxes.boxes[0].caption, "JPEG Fatal Error");
    EXPECT_EQ(boxes.boxes[0].flags, unsigned(MB_OK | MB_ICONERROR));

    // The next frame is encoded as if nothing had happened.
    const auto picture = MakePicture(kWidth, kHeight, verticalGradient);
    // Reuses the same vector and outcome, so anything a failure leaves in them would show.
    ASSERT_TRUE(encode(frameOf(picture, kWidth, kHeight), jpeg));
    EXPECT_EQ(DecodeJpeg(jpeg).height, kHeight);
    EXPECT_FALSE(FileExists(tempFile()));
}

TEST_F(Encoding, WriteErrorInsideTheLibraryReturnsToTheCaller)
{
    // /dev/full opens like an ordinary file and fails each write for lack of space.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no writable /dev/full here";
    // Noise does not compress, so the library's buffer fills and is written mid-picture.
    unsigned seed = 1;
    // The generator's state is captured by reference, so it runs on from pixel to pixel and gives
    // the same noise on every run. The lowest byte, which repeats after 256 steps, isn't used.
    const auto picture = MakePicture(640, 480, [&seed](unsigned, unsigned) -> std::array<BYTE, 3> {
        seed = seed * 1103515245u + 12345u;
        return {BYTE(seed >> 16), BYTE(seed >> 8), BYTE(seed >> 24)};
    });
    const int descriptorsBefore = OpenDescriptorCount();
    EXPECT_FALSE(writeRgb("/dev/full", picture.data(), 640, 480));
    // The file has to be closed on this way out as well.
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Output file write error --- out of disk space?");
    EXPECT_EQ(boxes.boxes[0].caption, "JPEG Fatal Error");
}

TEST_F(Encoding, AJpegOfManyWritesComesBackWhole)
{
    // Noise above a flat band at the bottom: megabytes of JPEG, written in many pieces, and the
    // last rows, in the last piece, decode to the band's colour only when every piece is there.
    constexpr unsigned kBigWidth = 1600, kBigHeight = 1200, kBand = 64;
    unsigned seed = 7;
    const auto picture =
        MakePicture(kBigWidth, kBigHeight, [&seed](unsigned, unsigned y) -> std::array<BYTE, 3> {
            if (y >= kBigHeight - kBand)
                return {200, 40, 90};
            seed = seed * 1103515245u + 12345u;
            return {BYTE(seed >> 16), BYTE(seed >> 8), BYTE(seed >> 24)};
        });
    std::vector<BYTE> jpeg;
    ASSERT_TRUE(encode(frameOf(picture, kBigWidth, kBigHeight), jpeg));
    // Checks the test's own premise, a JPEG above 1 MiB.
    EXPECT_GT(jpeg.size(), size_t(1) << 20);
    const DecodedJpeg decoded = DecodeJpeg(jpeg);
    // An empty error alone proves little, since libjpeg only warns about data that stops early and
    // fills in the rest. The end marker and the band's colour close that gap.
    ASSERT_EQ(decoded.error, "");
    EXPECT_TRUE(decoded.complete);
    ASSERT_EQ(decoded.height, kBigHeight);
    // Row 1200 - 32 = 1168 is the middle of the band, read at both edges and in the centre.
    for (unsigned x : {0u, kBigWidth / 2, kBigWidth - 1}) {
        const std::array<int, 3> p = decoded.pixel(x, kBigHeight - kBand / 2);
        EXPECT_NEAR(p[0], 200, 6);
        EXPECT_NEAR(p[1], 40, 6);
        EXPECT_NEAR(p[2], 90, 6);
    }
    EXPECT_FALSE(FileExists(tempFile()));
}

TEST_F(Encoding, TempFileIsPrivateToItsOwner)
{
    // Seen after the library stopped with the file open, which the writer leaves where it is.
    // With no umask the mode is the one the program asked for; a file left by an earlier run
    // readable by everybody is made private too.
    for (bool leftOver : {false, true}) {
        SCOPED_TRACE(leftOver ? "left over from an earlier run" : "new");
        if (leftOver) {
            WriteFile(tempFile(), "old");
            // chmod isn't subject to the umask, so the old file is 0644 whatever the umask was.
            ASSERT_EQ(::chmod(tempFile().c_str(), 0644), 0);
        }
        // The umask belongs to the whole process, so it is put back straight after the write,
        // before any check can end the test.
        const mode_t previousMask = ::umask(0);
        const std::vector<BYTE> oneRow(3 * 16);
        const FrameToEncode frame = tooWideFrame(oneRow);
        // writeRgb and not encode, which would remove the file before its mode could be read.
        const BOOL written = writeRgb(tempFile(), frame.picture, frame.width, frame.height);
        ::umask(previousMask);

        EXPECT_FALSE(written);
        EXPECT_EQ(outcome.problem, EncodeOutcome::Problem::LibraryError);
        struct stat seen {
        };
        // lstat looks at the name itself, so a link in the file's place wouldn't pass as a regular
        // file.
        ASSERT_EQ(::lstat(tempFile().c_str(), &seen), 0);
        EXPECT_TRUE(S_ISREG(seen.st_mode));
        EXPECT_EQ(seen.st_mode & 07777, mode_t(0600));
        ::unlink(tempFile().c_str());
    }
}

TEST_F(Encoding, NothingIsWrittenInTheCurrentFolder)
{
    // Two programs started in one folder, or a service started in one it may not write, each
    // have their own place for the file.
    WriteFile("temp10.jpg", "another program's picture");
    const auto picture = MakePicture(kWidth, kHeight, verticalGradient);
    std::vector<BYTE> jpeg;
    ASSERT_TRUE(encode(frameOf(picture, kWidth, kHeight), jpeg));
    EXPECT_EQ(DecodeJpeg(jpeg).height, kHeight);
    EXPECT_EQ(ReadFile("temp10.jpg"), "another program's picture");
    // The one entry is the file written above: the encoder added none.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_TRUE(std::filesystem::is_empty(PrivateTempDir()));
    EXPECT_TRUE(boxes.boxes.empty());
}

} // namespace
