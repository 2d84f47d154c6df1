// What became of one frame, as a value: the window's stream callback and qamo-broadcast hand it
// to the transfer runner, which decides what comes next, and to their presenter, which tells the
// user.
#pragma once

#include "app/archive.h"
#include "app/destination.h"
#include "image/encode_outcome.h"

#include <cstddef>

struct FrameOutcome {
    enum class Problem {
        None,
        WrongSize, // the driver's frame holds less than the picture the buffer was made for
        NoMemory,  // no image buffer for the picture: `width` x `height`
        NotSent,   // an image type that is never sent: nothing to say
        Encode,    // `encode` says why
        Publish,   // the destination failed: `sent` says why
        Reopen,    // logging in again before the frame failed: `sent` says why
    };

    Problem problem = Problem::None;
    EncodeOutcome encode;
    // The publish's outcome; for a frame that went up, what it may leave to know.
    DestinationOutcome sent;
    std::size_t bytes = 0; // the JPEG that went up
    unsigned width = 0;
    unsigned height = 0;
    // What the archive did after the picture went up; its failures never fail the frame.
    ArchiveNews archive;

    bool ok() const { return problem == Problem::None; }

    static FrameOutcome Failed(Problem problem)
    {
        FrameOutcome outcome;
        outcome.problem = problem;
        return outcome;
    }
};
