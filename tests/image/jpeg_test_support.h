// What a viewer sees of a JPEG file, decoded with libjpeg, and pictures to feed the encoder.
#pragma once

#include "platform/types.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

struct DecodedJpeg {
    std::string error; // the library's message when decoding failed, else empty
    unsigned width = 0;
    unsigned height = 0;
    int components = 0;
    bool jfif = false;     // a JFIF APP0 marker was seen
    bool baseline = false; // the frame is SOF0, and no other frame type is present
    bool complete = false; // the file ends with EOI
    int hSamp[3] = {};
    int vSamp[3] = {};
    unsigned lumaQuant[64] = {};   // natural order
    unsigned chromaQuant[64] = {}; // natural order
    std::vector<BYTE> rgb;         // width * height * 3, top row first

    std::array<int, 3> pixel(unsigned x, unsigned y) const;
};

DecodedJpeg DecodeJpeg(const std::vector<BYTE>& bytes);

using PixelFunction = std::function<std::array<BYTE, 3>(unsigned x, unsigned y)>;

// rows of width pixels, 3 bytes each, row 0 first.
std::vector<BYTE> MakePicture(unsigned width, unsigned rows, const PixelFunction& pixel);

// Entries of /proc/self/fd: a leaked descriptor shows as a higher count.
int OpenDescriptorCount();
