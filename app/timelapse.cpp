/*
 * Keeps archive copies in a local store and once a day makes a film of them, which it publishes
 * beside the live picture. afterLivePicture() drives it all, moving on a little with each picture:
 * it takes over new rules, keeps the copy, then waits for, publishes or starts a film. The film is
 * made on worker_, which shares pictures_, made_, done_ and stop_ with the caller's thread; made_
 * is read only after the join. Days are numbers such as 20261225, which sort as dates do.
 */
#include "app/timelapse.h"

#include "app/archive_name.h"
#include "platform/outside_text.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
// The film while it is made, in the store's folder: a name no archive pattern makes.
constexpr char kFilmLeaf[] = "film.webm.tmp";

std::optional<int> parseAt(const std::string& text)
{
    int hour = 0, minute = 0;
    char end = 0;
    // The %c must find nothing, so a count of 2 means that the text ended after the minutes. The
    // digit check refuses signs and spaces, which sscanf accepts. "23:55" gives 1435.
    if (text.size() != 5 || text[2] != ':' ||
        std::sscanf(text.c_str(), "%2d:%2d%c", &hour, &minute, &end) != 2 ||
        text.find_first_not_of("0123456789:") != std::string::npos || hour > 23 || minute > 59)
        return std::nullopt;
    return hour * 60 + minute;
}

std::time_t localTimeOf(int year, int month, int day, int minuteOfDay)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = minuteOfDay / 60;
    local.tm_min = minuteOfDay % 60;
    local.tm_isdst = -1; // the zone's rule for that day decides
    return std::mktime(&local);
}

std::time_t dayAt(int day, int minuteOfDay)
{
    // 20261225 splits into 2026, 12 and 25.
    return localTimeOf(day / 10000, day / 100 % 100, day % 100, minuteOfDay);
}
} // namespace

std::optional<TimelapseRules> TimelapseRulesFrom(const std::string& archive,
                                                 const std::string& name, const std::string& latest,
                                                 const std::string& at, const std::string& fps,
                                                 const std::string& store, const std::string& cap,
                                                 std::string& why)
{
    why.clear();
    TimelapseRules rules;
    const auto refused = [&](const std::string& text) {
        why = text;
        return std::nullopt;
    };
    // No name at all means no timelapse, which is no error: default rules come back, why stays
    // empty and the other settings go unchecked.
    if (name.empty())
        return latest.empty() ? std::optional<TimelapseRules>(rules)
                              : refused("the timelapse's latest name needs its dated name too");
    if (archive.empty())
        return refused("the timelapse is made of the archive's copies, and there is no archive");
    if (!ArchivePatternHasDate(archive))
        return refused("the archive name \"" + ShownOutsideText(archive) +
                       "\" holds no %Y, %m and %d, from which the timelapse reads a copy's day");
    for (const auto& [text, needsCode] : {std::pair{name, true}, std::pair{latest, false}}) {
        if (text.empty())
            continue;
        if (const std::string refusal = WhyNotArchivePattern(text, needsCode); !refusal.empty())
            return refused("the timelapse name \"" + ShownOutsideText(text) +
                           "\" cannot be used: " + refusal);
    }
    const auto minute = parseAt(at.empty() ? kDefaultTimelapseAt : at);
    if (!minute)
        return refused("the timelapse's time \"" + ShownOutsideText(at) +
                       "\" is no time of day (23:55)");
    int framesPerSecond = kDefaultTimelapseFps;
    if (!fps.empty()) {
        char end = 0;
        // A count of 1 means that nothing follows the number: "25x" would give 2.
        if (std::sscanf(fps.c_str(), "%d%c", &framesPerSecond, &end) != 1 ||
            fps.find_first_not_of("0123456789") != std::string::npos || framesPerSecond < 1 ||
            framesPerSecond > 60)
            return refused("the timelapse's frame rate \"" + ShownOutsideText(fps) +
                           "\" is not a number from 1 to 60");
    }
    const auto bytes = ParseStoreCap(cap.empty() ? kDefaultStoreCap : cap);
    if (!bytes)
        return refused("the local store's size \"" + ShownOutsideText(cap) +
                       "\" is not a size from 1M to 1T (500M, 2G)");
    if (!store.empty() && (store[0] != '/' || ShownOutsideText(store) != store))
        return refused("the local store's folder \"" + ShownOutsideText(store) +
                       "\" is not an absolute path");
    rules.name = name;
    rules.latest = latest;
    rules.atMinute = *minute;
    rules.fps = framesPerSecond;
    rules.store = store.empty() ? DefaultStoreFolder() : store;
    rules.cap = *bytes;
    return rules;
}

int LocalDayOf(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

std::time_t LocalDayStart(int day)
{
    return dayAt(day, 0);
}

// Asks the calendar instead of adding 24 hours, as a day on which the clocks change is shorter or
// longer.
std::time_t LocalDayEnd(int day)
{
    // The day after, as mktime carries a 32nd into the next month.
    return localTimeOf(day / 10000, day / 100 % 100, day % 100 + 1, 0);
}

// The latest day whose time has come, unless it is done already. With 23:55 set, noon on 20261225
// gives 20261224, and 23:55 gives 20261225. Only that one day is offered, so days missed before it
// get no film.
std::optional<int> FilmDayDue(int atMinute, std::time_t now, std::optional<int> done)
{
    int day = LocalDayOf(now);
    // One second before midnight lies in the day before, also across a month's end, where 20270101
    // - 1 would be no date.
    if (now < dayAt(day, atMinute))
        day = LocalDayOf(LocalDayStart(day) - 1); // not yet today's: the day before's
    if (done && day <= *done)
        return std::nullopt;
    return day;
}

Timelapse::~Timelapse()
{
    // The film maker is given this flag to stop by. The join must come before the members go, as
    // the worker uses them; only then is the unfinished film removed.
    stop_ = true;
    if (worker_.joinable())
        worker_.join();
    if (store_.isOpen())
        std::remove(store_.pathOf(kFilmLeaf).c_str());
}

void Timelapse::setRules(const TimelapseRules& rules, const std::string& archivePattern)
{
    // Only noted here: afterLivePicture() applies them when no film is being made, so that a film
    // keeps the rules it was started with.
    wanted_ = rules;
    wantedPattern_ = archivePattern;
}

void Timelapse::apply(const TimelapseRules& rules, const std::string& archivePattern)
{
    if (rules == rules_ && archivePattern == pattern_)
        return;
    // Compared before rules_ and pattern_ are overwritten. A new time or frame rate leaves the
    // store open; a new folder, size or pattern closes it and forgets the day tried.
    const bool sameStore =
        rules.store == rules_.store && rules.cap == rules_.cap && archivePattern == pattern_;
    rules_ = rules;
    pattern_ = archivePattern;
    deferred_ = 0;
    if (sameStore && store_.isOpen())
        return;
    store_.close();
    storeError_.clear();
    tried_.reset();
}

void Timelapse::sayStore(const std::string& why, ArchiveNews& news)
{
    // The same trouble comes back with every picture, so it is told only when its text changes. A
    // copy kept clears storeError_, after which it is told anew.
    if (why != storeError_)
        news.storeError = why;
    storeError_ = why;
}

void Timelapse::startFilm(int day)
{
    filmDay_ = day;
    // Set before the pictures are looked for, so that a day without any is not searched again
    // after every live picture.
    tried_ = day;
    pictures_ = store_.copiesBetween(LocalDayStart(day), LocalDayEnd(day));
    if (pictures_.empty())
        return; // nothing taken that day: no film, and nothing to say
    done_ = false;
    stop_ = false;
    made_ = FilmOutcome{};
    const std::string film = store_.pathOf(kFilmLeaf);
    worker_ = std::thread([this, film, fps = rules_.fps] {
        made_ = MakeTimelapseFilm(pictures_, fps, film, kFilmBound, &stop_);
        // Set last, when made_ is complete, as the other thread takes it for the end of the work.
        done_ = true;
    });
}

void Timelapse::publishFilm(Destination& destination, std::time_t now, FilmNews& film)
{
    film.ended = true;
    film.at = now;
    // Named after the film's day and not after now, since it may go up past midnight. The latest
    // name below does use now.
    film.name = ArchiveNameAt(rules_.name, dayAt(filmDay_, rules_.atMinute));
    film.frames = made_.frames;
    film.error = made_.error;
    const std::string path = store_.pathOf(kFilmLeaf);
    if (film.error.empty()) {
        std::ifstream in(path, std::ios::binary);
        std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof())
            film.error = "the film made could not be read back";
        // The dated name goes first and a failure ends the loop, so the latest name is never
        // replaced by a film whose dated copy failed.
        for (const std::string& name : {film.name, ArchiveNameAt(rules_.latest, now)}) {
            if (!film.error.empty() || name.empty())
                continue;
            film.outcome = destination.publishAs(name, bytes);
            if (!film.outcome.ok()) {
                film.sentName = name;
                break;
            }
        }
    }
    std::remove(path.c_str());
    std::string why;
    // Only a film that went up is recorded: one that failed is tried at the next start.
    if (!film.failed() && !store_.recordFilmDay(filmDay_, why))
        film.error = why;
}

void Timelapse::afterLivePicture(Destination& destination, const std::vector<BYTE>& jpeg,
                                 std::time_t now, size_t liveBytes, Clock::duration liveTook,
                                 std::optional<Clock::duration> left, ArchiveNews& news)
{
    if (!making())
        apply(wanted_, wantedPattern_);
    if (!rules_.on())
        return;
    if (!store_.isOpen()) {
        std::string why;
        if (!store_.open(rules_.store, pattern_, rules_.cap, why)) {
            sayStore("The copies for the timelapse cannot be kept: " + why, news);
            return;
        }
    }
    if (news.copy.tried) {
        std::string why;
        if (store_.keep(news.copy.name, jpeg, why))
            storeError_.clear();
        else
            sayStore("The archive copy was not kept for the timelapse: " + why, news);
    }
    if (worker_.joinable()) {
        // Looks without waiting, so the live pictures go on while the film is made. Once joined,
        // worker_ no longer shows that a film exists, so filmReady_ carries that over to later
        // calls.
        if (!done_)
            return;
        worker_.join();
        filmReady_ = true;
    }
    if (filmReady_) {
        // A film that failed needs no session: it passes on to publishFilm(), which only reports
        // the error.
        if (made_.ok() && !destination.isOpen())
            return; // published once the session is logged in again
        // The film goes up in what is left of a period, at the live picture's pace; one that
        // has waited long enough goes anyway, at the cost of that one period.
        std::error_code error;
        const auto filmBytes = std::filesystem::file_size(store_.pathOf(kFilmLeaf), error);
        // If a live picture of 200,000 bytes took 2 s, a film of 3,000,000 is put at 30 s and
        // waits when 20 s are left. Without both sizes, the live picture's own time is used.
        const auto estimate = std::chrono::duration_cast<Clock::duration>(
            liveBytes > 0 && !error ? liveTook * (double(filmBytes) / double(liveBytes))
                                    : liveTook * 1.0);
        if (made_.ok() && left && deferred_ < kMostDeferrals && *left < estimate) {
            ++deferred_;
            return;
        }
        deferred_ = 0;
        filmReady_ = false;
        publishFilm(destination, now, news.film);
        return;
    }
    std::optional<int> done = store_.lastFilmDay();
    // The later of the day recorded and the day tried counts, or a film that failed would be
    // started again with the next picture.
    if (tried_ && (!done || *tried_ > *done))
        done = tried_;
    if (const auto day = FilmDayDue(rules_.atMinute, now, done))
        startFilm(*day);
}
