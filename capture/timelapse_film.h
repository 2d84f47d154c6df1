// A film of a day's pictures: WebM with VP8, from Debian's GStreamer good plug-ins (jpegdec,
// vp8enc, webmmux), which every machine that runs the capture driver has already. VP8 rather
// than VP9: it encodes several times faster for the same small pictures, which matters on a
// small board, and every browser plays it. The pictures are JPEG files of one size, taken in
// the order given.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

struct FilmOutcome {
    std::string error; // empty when the film was made
    int frames = 0;    // the pictures that went into it

    bool ok() const { return error.empty(); }
};

// Makes `film` from `pictures` at `framesPerSecond` (1 to 60), within `bound`; a film cut
// short by the bound or an error is removed. It lowers the calling thread's priority to the
// lowest first, and the encoder's threads inherit it: run it on a thread of its own, never on
// the live picture's. A `stop` that becomes true ends it within a tenth of a second or so, as
// a failure.
FilmOutcome MakeTimelapseFilm(const std::vector<std::string>& pictures, int framesPerSecond,
                              const std::string& film, std::chrono::seconds bound,
                              const std::atomic<bool>* stop = nullptr);

// The GStreamer elements a film needs that are not installed, separated by ", "; empty when
// a film can be made. Nothing is made.
std::string MissingFilmElements();
