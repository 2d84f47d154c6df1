// What the encoding of one frame ended with, as a value: the caller decides how the user is
// told.
#pragma once

#include <string>

struct EncodeOutcome {
    enum class Problem {
        None,
        NotEncoded,   // nothing to encode (no picture, or an image type that is never sent)
        CantOpen,     // the file could not be created
        CantRead,     // the file written could not be read back
        CantDelete,   // the file read back could not be removed
        LibraryError, // libjpeg stopped with a fatal error: `detail` holds its message
    };
    // CantRead of a file the system read without complaint, but that was not what was written.
    enum class FileFault { None, Empty, NotRegularFile, Shrank };

    Problem problem = Problem::None;
    std::string path;                  // the file concerned
    int systemError = 0;               // errno, when the system said why
    FileFault fault = FileFault::None; // CantRead without a system error
    std::string detail;                // the library's message, or why the private folder failed

    bool ok() const { return problem == Problem::None; }
};
