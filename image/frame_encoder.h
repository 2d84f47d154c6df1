// The encoding half of the per-frame operation: one picture to the bytes of a JPEG file in
// memory, ready for the upload.
#pragma once

#include "image/encode_outcome.h"
#include "image/image_type.h"
#include "platform/types.h"

#include <cstddef>
#include <vector>

struct FrameToEncode {
    const BYTE* picture = nullptr;          // rows top first, 3 bytes a pixel (R, G, B)
    unsigned width = 0;                     // W
    unsigned height = 0;                    // H
    int stripHeight = 0;                    // S, m_nWindowHeight
    bool stripOn = false;                   // m_bTextWindow
    size_t rowsAvailable = 0;               // rows the picture really holds
    ImageType imageType = ImageType::Rgb24; // m_nImageType
    int quality = 75;                       // m_nQuality
};

// Writes "temp10.jpg" in the process's private folder (platform/private_temp_dir.h), reads it
// back whole, deletes it, and leaves the complete JPEG file in `jpeg`. FALSE when the frame
// cannot be encoded; `outcome` then names the file and says why.
BOOL EncodeFrameToMemory(const FrameToEncode& frame, std::vector<BYTE>& jpeg,
                         EncodeOutcome& outcome);
