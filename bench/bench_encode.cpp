// The encoding half of the per-frame operation (JPEG through "temp10.jpg" and back into
// memory) against a plain libjpeg-turbo encode of the same pixels straight into memory. Then
// what a live caption adds to a frame: its strip painted at 640 x 77 (codes expanded, drawn,
// stored under the picture) over the encode of that frame.
#include "app/live_caption.h"
#include "app/app_core.h"
#include "bench/paired_rounds.h"
#include "bench/references.h"
#include "image/frame_encoder.h"
#include "tests/support/temp_dir.h"

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace
{

// The image buffer as both programs hold it.
AppCore core;

using Clock = std::chrono::steady_clock;

// Gradients, a soft diagonal ripple and sensor-like noise: what a camera gives, not a flat colour.
std::vector<BYTE> cameraLikePicture(unsigned width, unsigned height)
{
    std::vector<BYTE> picture(size_t(width) * height * 3);
    unsigned seed = 12345;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            BYTE* p = &picture[(size_t(y) * width + x) * 3];
            const int base[3] = {int(x * 200 / width) + 20, int(y * 180 / height) + 30,
                                 int((x + y) * 100 / (width + height)) + 60 +
                                     int(((x / 7 + y / 5) % 9)) * 4};
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1103515245u + 12345u;
                const int noise = int((seed >> 16) % 17) - 8;
                p[c] = BYTE(std::clamp(base[c] + noise, 0, 255));
            }
        }
    return picture;
}

// What the file adds: create "temp10.jpg", write the bytes, close, open, read whole, delete.
void fileRoundTrip(const std::vector<BYTE>& bytes)
{
    const int out = ::open("temp10.jpg", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (out < 0 || ::write(out, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        std::abort();
    ::close(out);
    std::vector<BYTE> back(bytes.size());
    const int in = ::open("temp10.jpg", O_RDONLY | O_NOFOLLOW);
    if (in < 0 || ::read(in, back.data(), back.size()) != ssize_t(back.size()))
        std::abort();
    ::close(in);
    ::unlink("temp10.jpg");
}

// Pairs per figure, and encodes in each side of a pair: one encode is too short to stand for a
// side, and the median of a batch is not moved by the odd one the machine delayed.
constexpr int kEncodePairs = 9;

template <typename F> double microseconds(F&& f)
{
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

template <typename F> double medianMicroseconds(int repetitions, F&& f)
{
    std::vector<double> runs;
    for (int i = 0; i < repetitions; ++i)
        runs.push_back(microseconds(f));
    return Median(runs);
}

void measure(unsigned width, unsigned height, int perSide)
{
    const auto picture = cameraLikePicture(width, height);
    FrameToEncode frame;
    frame.picture = picture.data();
    frame.width = width;
    frame.height = height;
    frame.rowsAvailable = height;
    frame.quality = 75;

    std::vector<double> fileOnly;
    std::vector<BYTE> jpeg;
    EncodeOutcome outcome;
    size_t rawSize = 0;
    for (int i = 0; i < 20; ++i) { // warm caches and the file system
        EncodeFrameToMemory(frame, jpeg, outcome);
        rawSize = RawEncode(picture, width, height, 75);
    }
    const PairedRatio ratio = MeasurePairs(
        kEncodePairs,
        [&] {
            return medianMicroseconds(perSide,
                                      [&] { rawSize = RawEncode(picture, width, height, 75); });
        },
        [&] {
            const double ours = medianMicroseconds(perSide, [&] {
                if (!EncodeFrameToMemory(frame, jpeg, outcome))
                    std::abort();
            });
            fileOnly.push_back(medianMicroseconds(perSide, [&] { fileRoundTrip(jpeg); }));
            return ours;
        });
    PrintRatio("encode_" + std::to_string(width) + "x" + std::to_string(height) + "_vs_raw", ratio);
    std::printf("  %ux%u q75, %zu pairs of %d encodes a side, medians: ours %.1f us, raw %.1f us, "
                "the file round trip alone %.1f us; JPEG %zu bytes (raw %zu)\n",
                width, height, ratio.pairs(), perSide, Median(ratio.program),
                Median(ratio.reference), Median(fileOnly), jpeg.size(), rawSize);
}

void measureLiveCaption(int perSide)
{
    constexpr unsigned W = 640, H = 480;
    constexpr int S = 77;
    core.m_nImageType = ImageType::Rgb24;
    core.m_CapStatus.uiImageWidth = W;
    core.m_CapStatus.uiImageHeight = H;
    core.m_nWindowHeight = S;
    if (!core.AllocImageBuffer())
        std::abort();
    const auto picture = cameraLikePicture(W, H);
    std::memcpy(core.m_pImageBuffer, picture.data(), picture.size());

    LiveCaption caption;
    caption.setText("Roof, north  %Y-%m-%d %H:%M:%S\nWind 3 m/s, 21.5 C");
    CaptionLook look;
    look.font = CaptionFont("DejaVu Sans", 12); // the field follows the frame
    caption.setLook(look);

    FrameToEncode frame;
    frame.picture = core.m_pImageBuffer;
    frame.width = W;
    frame.height = H;
    frame.stripHeight = S;
    frame.stripOn = true;
    frame.rowsAvailable = core.m_nImageBufferRows;
    frame.quality = 75;
    std::vector<BYTE> jpeg;
    EncodeOutcome outcome;
    for (int i = 0; i < 20; ++i) {
        caption.paintStrip(core);
        EncodeFrameToMemory(frame, jpeg, outcome);
    }
    const PairedRatio ratio = MeasurePairs(
        kEncodePairs,
        [&] {
            return medianMicroseconds(perSide, [&] {
                if (!EncodeFrameToMemory(frame, jpeg, outcome))
                    std::abort();
            });
        },
        [&] {
            return medianMicroseconds(perSide, [&] {
                if (!caption.paintStrip(core))
                    std::abort();
            });
        });
    PrintRatio("caption_render_vs_encode", ratio);
    std::printf("  640x77 strip, two lines with time codes: render %.1f us; the 640x%d frame's "
                "encode %.1f us (%zu pairs of %d a side)\n",
                Median(ratio.program), int(H) + S - 8, Median(ratio.reference), ratio.pairs(),
                perSide);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv); // the caption is drawn with Qt's fonts
    // "temp10.jpg" goes to the current directory: use a scratch one.
    TempDir dir;
    ScopedCurrentDir cwd(dir.path());
    measure(640, 480, 40);
    measure(320, 240, 100);
    measureLiveCaption(40);
    return 0;
}
