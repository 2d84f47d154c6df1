// A file replaced as a whole: the new contents go to a temporary file in the same folder, which
// is then renamed over the old one, so a reader sees the old file or the new one, never a part.
#pragma once

#include <string>
#include <sys/types.h>

// Writes `data` to `target` with the permission bits `mode`. Durable: on disk before the rename
// (a profile); otherwise a crash may lose the newest contents but never leaves a broken file (a
// status written after every picture). False with `error` (the system's words) when it failed;
// the old file then stays as it was.
bool ReplaceFile(const std::string& target, const std::string& data, mode_t mode, bool durable,
                 std::string& error);
