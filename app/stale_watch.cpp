/*
 * Decides when the last upload is too old, and turns that and the user's time limits into text and
 * back. StaleWatch::check() is a two-state switch that expects to be called again and again: it
 * reports a change only in the call that finds it, and None otherwise.
 */
#include "app/stale_watch.h"

#include "platform/outside_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

StaleWatch::Change StaleWatch::check(WallClock::time_point lastUpload, WallClock::time_point now)
{
    const WallClock::time_point from = std::max(lastUpload, since_);
    if (stale_) {
        // Only an upload later than the one it went stale after counts. With a limit of 10 min and
        // a start at 12:00, 12:10 gives Stale, and a picture of 12:11 gives Recovered.
        if (lastUpload > staleFrom_) {
            stale_ = false;
            return Change::Recovered;
        }
        return Change::None;
    }
    if (now - from < after_)
        return Change::None;
    stale_ = true;
    staleFrom_ = from;
    return Change::Stale;
}

namespace
{
// "2026-12-25T14:03:22+0100", local time; empty for none.
std::string LocalIsoTime(UploadTally::WallClock::time_point at)
{
    if (at == UploadTally::WallClock::time_point{})
        return {};
    const std::time_t t = UploadTally::WallClock::to_time_t(at);
    std::tm local{};
    char text[40] = "";
    // Should either call fail, the text stays empty, as for no upload.
    if (::localtime_r(&t, &local))
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    return text;
}
} // namespace

std::map<std::string, std::string> StaleEventEnvironment(bool stale, const UploadTally& tally,
                                                         const ServerLogin& login)
{
    return {{"QAMO_EVENT", stale ? "stale" : "recovered"},
            {"QAMO_LAST_UPLOAD", LocalIsoTime(tally.lastUpload())},
            {"QAMO_REASON", ShownOnOneLine(tally.lastError())},
            {"QAMO_SERVER", login.server},
            {"QAMO_FILE", login.fileName}};
}

std::optional<std::chrono::seconds> ParseDuration(const std::string& text)
{
    if (text.empty() || text.size() > 12)
        return std::nullopt;
    long long unit = 1;
    std::string digits = text;
    switch (text.back()) {
    case 's':
        digits.pop_back();
        break;
    case 'm':
        unit = 60;
        digits.pop_back();
        break;
    case 'h':
        unit = 3600;
        digits.pop_back();
        break;
    default:
        break;
    }
    // Only digits may remain, which refuses signs, spaces, fractions and a unit on its own;
    // strtoll would let some of these through.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    errno = 0;
    const long long n = std::strtoll(digits.c_str(), nullptr, 10);
    constexpr long long kWeek = 7 * 24 * 3600;
    // The limit is divided rather than n multiplied, so nothing overflows before the check: 604800
    // / 3600 = 168, so "168h" passes and "169h" does not.
    if (errno != 0 || n < 1 || n > kWeek / unit)
        return std::nullopt;
    return std::chrono::seconds(n * unit);
}

// Takes the largest unit that divides evenly, so nothing is rounded: 7200 gives "2 h", 5400 "90
// min" and 90 "90 s".
std::string DurationText(std::chrono::seconds duration)
{
    const long long s = duration.count();
    if (s % 3600 == 0)
        return std::to_string(s / 3600) + " h";
    if (s % 60 == 0)
        return std::to_string(s / 60) + " min";
    return std::to_string(s) + " s";
}
