// The status file of qamo-broadcast: the run's tally as one JSON object, replaced as a whole after
// every frame and every failure, for a monitoring system that checks how stale the picture on the
// server is. It is the run's own file: never a link, a folder, a device, nor a file the run reads.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A file the run reads, by what it is to the user: "the settings file".
struct RunInput {
    std::string path;
    const char* what;
};

class StatusFile
{
  public:
    // An empty path: no status file. Takes the umask, so it is made before any other thread.
    explicit StatusFile(std::string path);

    bool wanted() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // Created readable by its owner alone, narrowed further by the umask.
    mode_t mode() const { return mode_; }

    // Why the run may not write it, as said at start; empty when it may: the name is a regular
    // file or names nothing yet, and is none of `reads`.
    std::string refusal(const std::vector<RunInput>& reads) const;

    // Writes the tally's JSON (UploadTally::json, made once for every place it goes); a name
    // that is no longer a regular file is left alone. On standard error, the first failure in a
    // row says why (after an open progress line on a terminal).
    bool update(const std::string& json, bool onTerminal);

  private:
    std::string path_;
    mode_t mode_;
    bool failed_ = false; // the last write failed, and that was said
};
