// Builds a palette for a set of pictures by median cut: the colours, counted on a 5-bit-per-
// channel grid, are split into boxes, always the box with the largest squared error, across its
// widest channel at the median pixel; each box gives the mean colour of its pixels.
#pragma once

#include "capture/capture_palette.h"

#include <cstdint>
#include <vector>

class MedianCutQuantizer
{
  public:
    MedianCutQuantizer();

    // Counts pixelCount pixels of 3 bytes each, red, green, blue.
    void addPixels(const BYTE* rgb, size_t pixelCount);
    uint64_t pixelCount() const { return pixels_; }

    // At most maxColours entries, fewer when the pictures hold fewer colours; empty when no
    // pixel was counted or maxColours is below 1.
    std::vector<PALETTEENTRY> buildPalette(int maxColours) const;

  private:
    struct Cell {
        uint64_t count = 0;
        uint64_t sum[3] = {0, 0, 0};
    };
    std::vector<Cell> cells_;
    uint64_t pixels_ = 0;
};
