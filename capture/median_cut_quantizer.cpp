/*
 * Reduces counted pixels to a small palette. addPixels files each pixel in a fixed grid of cells,
 * and buildPalette turns the filled cells into a list of weighted mean colours, cuts that list
 * into ever more adjoining ranges and averages each one. Building only reads the grid, so more
 * pixels may be added afterwards and the palette built again.
 */
#include "capture/median_cut_quantizer.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr int kBits = 5;
constexpr size_t kCells = size_t{1} << (3 * kBits);

struct Colour {
    double mean[3];
    uint64_t count;
    uint64_t sum[3];
};

// A run [begin, end) of the colour list and what the split choice needs about it.
struct Box {
    size_t begin;
    size_t end;
    uint64_t count = 0;
    double error = 0; // sum over its colours of count * squared distance to the box's mean
    int axis = 0;     // the channel with the largest spread
};

// Gets each channel's squared error in one pass as the sum of n * v * v less the squared sum of n
// * v over the pixel count. Values 10 and 20, one pixel each, give 500 - 900 / 2 = 50, which is 25
// + 25. The box must hold at least one colour, or the division is by zero.
void measure(Box& box, const std::vector<Colour>& colours)
{
    double sum[3] = {0, 0, 0}, sumSq[3] = {0, 0, 0};
    box.count = 0;
    for (size_t i = box.begin; i < box.end; ++i) {
        const Colour& c = colours[i];
        box.count += c.count;
        for (int k = 0; k < 3; ++k) {
            sum[k] += c.mean[k] * static_cast<double>(c.count);
            sumSq[k] += c.mean[k] * c.mean[k] * static_cast<double>(c.count);
        }
    }
    box.error = 0;
    double widest = -1;
    for (int k = 0; k < 3; ++k) {
        double spread = sumSq[k] - sum[k] * sum[k] / static_cast<double>(box.count);
        box.error += spread;
        if (spread > widest) {
            widest = spread;
            box.axis = k;
        }
    }
}

} // namespace

MedianCutQuantizer::MedianCutQuantizer() : cells_(kCells) {}

void MedianCutQuantizer::addPixels(const BYTE* rgb, size_t pixelCount)
{
    constexpr int shift = 8 - kBits;
    for (size_t i = 0; i < pixelCount; ++i, rgb += 3) {
        // The top 5 bits of each channel make up the index: (255, 128, 8) becomes 31, 16, 1 and so
        // 31 * 1024 + 16 * 32 + 1 = 32257.
        size_t index = static_cast<size_t>(rgb[0] >> shift) << (2 * kBits) |
                       static_cast<size_t>(rgb[1] >> shift) << kBits |
                       static_cast<size_t>(rgb[2] >> shift);
        Cell& cell = cells_[index];
        ++cell.count;
        // The full 8-bit values are summed, so the means are not rounded to the grid.
        cell.sum[0] += rgb[0];
        cell.sum[1] += rgb[1];
        cell.sum[2] += rgb[2];
    }
    pixels_ += pixelCount;
}

std::vector<PALETTEENTRY> MedianCutQuantizer::buildPalette(int maxColours) const
{
    std::vector<PALETTEENTRY> palette;
    if (pixels_ == 0 || maxColours < 1)
        return palette;

    std::vector<Colour> colours;
    for (const Cell& cell : cells_) {
        if (cell.count == 0)
            continue;
        Colour c{};
        c.count = cell.count;
        for (int k = 0; k < 3; ++k) {
            c.sum[k] = cell.sum[k];
            c.mean[k] = static_cast<double>(cell.sum[k]) / static_cast<double>(cell.count);
        }
        colours.push_back(c);
    }

    std::vector<Box> boxes{Box{0, colours.size()}};
    measure(boxes[0], colours);
    while (boxes.size() < static_cast<size_t>(maxColours)) {
        // The box whose split gains most; a box of one colour cannot be split.
        Box* worst = nullptr;
        for (Box& b : boxes)
            if (b.end - b.begin > 1 && (!worst || b.error > worst->error))
                worst = &b;
        if (!worst)
            break;
        Box box = *worst;
        const int axis = box.axis;
        // Only this box's range is reordered, so the begin and end of the other boxes still hold.
        std::sort(colours.begin() + static_cast<std::ptrdiff_t>(box.begin),
                  colours.begin() + static_cast<std::ptrdiff_t>(box.end),
                  [axis](const Colour& a, const Colour& b) { return a.mean[axis] < b.mean[axis]; });
        // The first colour at which half the pixels are reached starts the upper box; both
        // halves keep at least one colour.
        uint64_t seen = 0;
        size_t split = box.begin + 1;
        // The colour that reaches half stays in the lower box: counts 5, 1, 2 split after the 5.
        // Stopping before the last colour leaves it for the upper box: counts 1, 1, 6 split before
        // the 6.
        for (size_t i = box.begin; i < box.end - 1; ++i) {
            seen += colours[i].count;
            split = i + 1;
            if (2 * seen >= box.count)
                break;
        }
        Box lower{box.begin, split}, upper{split, box.end};
        measure(lower, colours);
        measure(upper, colours);
        *worst = lower;
        // Adding a box can move the vector's storage and leave worst dangling, so the lower half
        // is stored first.
        boxes.push_back(upper);
    }

    for (const Box& b : boxes) {
        uint64_t sum[3] = {0, 0, 0};
        for (size_t i = b.begin; i < b.end; ++i)
            for (int k = 0; k < 3; ++k)
                sum[k] += colours[i].sum[k];
        // Adding half the count rounds to nearest: a sum of 5 over 2 pixels gives 3. A mean of
        // bytes cannot exceed 255, so the cast loses nothing.
        auto channel = [&](int k) { return static_cast<BYTE>((sum[k] + b.count / 2) / b.count); };
        palette.push_back({channel(0), channel(1), channel(2), 0});
    }
    return palette;
}
