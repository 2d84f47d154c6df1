// The day's film of the archive's copies: each copy is kept on this machine too (LocalStore);
// once a day after the time the user set, a thread of its own makes a film of that day's copies
// at low priority (capture/timelapse_film.h), and the frame thread publishes it between frames
// under its dated name and the fixed "latest" one, in what is left of a frame's period.
#pragma once

#include "app/archive.h"
#include "app/local_store.h"
#include "capture/timelapse_film.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

inline constexpr char kDefaultTimelapseAt[] = "23:55";
inline constexpr int kDefaultTimelapseFps = 10;
// A film not made within this long is given up for the day.
inline constexpr std::chrono::seconds kFilmBound{3600};

struct TimelapseRules {
    std::string name;            // the dated name, with time codes; empty: no film
    std::string latest;          // the fixed name too; empty: none
    int atMinute = 23 * 60 + 55; // of the day, local time
    int fps = kDefaultTimelapseFps;
    std::string store; // the local folder of the copies
    unsigned long long cap = 0;

    bool on() const { return !name.empty(); }
    bool operator==(const TimelapseRules&) const = default;
};

// The rules from the user's texts (the profile's [TIMELAPSE] keys, or the options), for the
// archive named `archive`; `why` says what is wrong when they are not taken (no film then).
// An empty `store` is DefaultStoreFolder(), an empty `at`, `fps` or `cap` the default.
std::optional<TimelapseRules> TimelapseRulesFrom(const std::string& archive,
                                                 const std::string& name, const std::string& latest,
                                                 const std::string& at, const std::string& fps,
                                                 const std::string& store, const std::string& cap,
                                                 std::string& why);

// A local day as the number yyyymmdd.
int LocalDayOf(std::time_t when);
// The first moment of local day `day` and of the day after it.
std::time_t LocalDayStart(int day);
std::time_t LocalDayEnd(int day);
// The day whose film is due at `now`: the last day whose `atMinute` has come, unless it is
// `done` or earlier. So a run that starts before the time makes the day before's film when it
// is missing.
std::optional<int> FilmDayDue(int atMinute, std::time_t now, std::optional<int> done);

class Timelapse
{
  public:
    using Clock = std::chrono::steady_clock;

    Timelapse() = default;
    Timelapse(const Timelapse&) = delete;
    Timelapse& operator=(const Timelapse&) = delete;
    ~Timelapse(); // a film under way is stopped

    // Taken at the next picture; while a film is made, once it is done.
    void setRules(const TimelapseRules& rules, const std::string& archivePattern);
    const TimelapseRules& rules() const { return rules_; }
    // A film is being made, or waits to be published.
    bool making() const { return worker_.joinable() || filmReady_; }

    // After the live picture (`liveBytes` that took `liveTook`) and the archive's `news` of it
    // at `now`: keeps its copy, starts the day's film when it is due, and publishes one that is
    // done when it fits into `left` (or has waited kMostDeferrals frames). Fills news.film and
    // news.storeError.
    void afterLivePicture(Destination& destination, const std::vector<BYTE>& jpeg, std::time_t now,
                          size_t liveBytes, Clock::duration liveTook,
                          std::optional<Clock::duration> left, ArchiveNews& news);

  private:
    void apply(const TimelapseRules& rules, const std::string& archivePattern);
    void startFilm(int day);
    void publishFilm(Destination& destination, std::time_t now, FilmNews& film);
    void sayStore(const std::string& why, ArchiveNews& news);

    TimelapseRules rules_, wanted_;
    std::string pattern_, wantedPattern_;
    LocalStore store_;
    std::string storeError_;   // said; empty once a copy is kept
    std::optional<int> tried_; // the last day whose film was tried in this run
    std::thread worker_;
    std::atomic<bool> done_{false}, stop_{false};
    int filmDay_ = 0;
    std::vector<std::string> pictures_;
    FilmOutcome made_;
    bool filmReady_ = false; // made (or failed), not yet published
    int deferred_ = 0;
};
