// Whether the picture on the server has gone stale: no upload for longer than the user allows,
// counted from the last upload or, before any, from the start of the run. Told once when it
// goes stale and once when a picture goes up again.
#pragma once

#include "app/server_relogin.h"
#include "app/upload_tally.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>

class StaleWatch
{
  public:
    using WallClock = std::chrono::system_clock;
    enum class Change { None, Stale, Recovered };

    StaleWatch(std::chrono::seconds after, WallClock::time_point since)
        : after_(after), since_(since)
    {
    }

    // `lastUpload` is the time of the last picture that went up (the epoch for none).
    Change check(WallClock::time_point lastUpload, WallClock::time_point now);
    bool stale() const { return stale_; }
    std::chrono::seconds after() const { return after_; }

  private:
    std::chrono::seconds after_;
    WallClock::time_point since_;
    bool stale_ = false;
    WallClock::time_point staleFrom_{}; // the upload, or the start, it went stale after
};

// What the user's command finds in its environment: QAMO_EVENT (stale or recovered),
// QAMO_LAST_UPLOAD (local time, ISO 8601; empty before the first), QAMO_REASON (the last error,
// on one line), QAMO_SERVER and QAMO_FILE.
std::map<std::string, std::string> StaleEventEnvironment(bool stale, const UploadTally& tally,
                                                         const ServerLogin& login);

// "90", "90s", "10m", "2h": from 1 s to 7 days; none for anything else.
std::optional<std::chrono::seconds> ParseDuration(const std::string& text);
// "10 min", "90 s", "2 h": as the log says it.
std::string DurationText(std::chrono::seconds duration);
