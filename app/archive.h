// The archive beside the live picture: a dated copy of the picture every so often under a name
// made from the frame's capture time (app/archive_name.h), and the pruning of old copies on the
// server. Both run after the live picture went up and only in what is left of the frame's
// period, so that a slow archive takes its time from itself, never from the live picture.
#pragma once

#include "app/archive_name.h"
#include "app/destination.h"

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

// A pruning pass begins at most this often.
inline constexpr std::chrono::seconds kPruneEvery{3600};
// A pass removes at most this many names and lists at most this many folders; the next pass
// goes on from where it stopped, since what it removed is gone.
inline constexpr int kMostRemovalsPerPass = 2000;
inline constexpr int kMostListingsPerPass = 500;
// A copy or a pruning step that has not fitted into the frame's period this many frames in a
// row goes up anyway, at the cost of that one period.
inline constexpr int kMostDeferrals = 10;
// The rule when the user gives none.
inline constexpr char kDefaultArchiveEvery[] = "10m";

struct ArchiveRules {
    std::string pattern; // empty: no archive
    ArchiveEvery every;
    std::optional<ArchiveKeep> keep;

    bool on() const { return !pattern.empty(); }
};

// The rules from the user's texts (the profile's [ARCHIVE] keys, or the options); `why` says
// what is wrong when they are not taken (the archive is then off).
std::optional<ArchiveRules> ArchiveRulesFrom(const std::string& pattern, const std::string& every,
                                             const std::string& keep, std::string& why);
// A warning when copies come more often than the name changes, so that each replaces the one
// before it under the same name; empty otherwise. `framePeriod`: the time between live pictures,
// which a rule in pictures needs (zero: not known, and nothing said for such a rule).
std::string ArchiveOverwriteText(const ArchiveRules& rules, std::chrono::microseconds framePeriod);

struct ArchiveCopy {
    bool tried = false;
    std::string name;
    std::time_t taken = 0; // the frame's capture time
    DestinationOutcome outcome;
};

struct PrunePass {
    bool ended = false;
    std::time_t endedAt = 0;
    int removed = 0;
    int listed = 0;
    bool bounded = false; // stopped at its bounds: the next pass goes on
    bool failed = false;
    DestinationOutcome outcome; // the first failure
    std::string failedName;     // what it was on
};

// The day's film (app/timelapse.h), when one ended with this frame: published, or failed.
struct FilmNews {
    bool ended = false;
    std::time_t at = 0;   // when it ended
    std::string name;     // its dated name on the server
    int frames = 0;
    std::string error;    // why it could not be made; empty when it was
    std::string sentName; // the name whose publishing failed, with `outcome`
    DestinationOutcome outcome;
    bool failed() const { return !error.empty() || !outcome.ok(); }
};

// What the archive did after one live picture.
struct ArchiveNews {
    ArchiveCopy copy;
    PrunePass pass; // `ended` when a pass ended with this frame
    FilmNews film;
    // A copy not kept on this machine for the film, or its folder unusable: said once, until a
    // copy is kept again.
    std::string storeError;
    // Copies that replace each other (ArchiveOverwriteText): said once for the rules.
    std::string overwrite;
};

class Archive
{
  public:
    using Clock = std::chrono::steady_clock;

    // Counting starts again when the rules change.
    void setRules(const ArchiveRules& rules);
    const ArchiveRules& rules() const { return rules_; }

    // After the live picture taken at `taken` went up in `liveTook`: the copy when one is due,
    // then pruning steps, each only when it fits into `left` (what remains of the frame's
    // period; none: no period to keep, and one of each per frame).
    ArchiveNews afterLivePicture(Destination& destination, const std::vector<BYTE>& jpeg,
                                 std::time_t taken, Clock::duration liveTook,
                                 std::optional<Clock::duration> left);
    // ArchiveOverwriteText for these rules, when it differs from what this said last.
    std::string takeOverwriteText(std::chrono::microseconds framePeriod);
    // --check: one copy under the pattern at `when`, then removed.
    ArchiveCopy checkCopy(Destination& destination, const std::vector<BYTE>& jpeg,
                          std::time_t when, DestinationOutcome& removed);

  private:
    bool copyDue(std::time_t taken) const;
    bool fits(Clock::duration estimate, const std::optional<Clock::duration>& left,
              int deferred) const;
    // One listing or one removal of the pass under way; false once it has ended.
    bool pruneStep(Destination& destination, std::time_t now);
    void startPass(std::time_t now);
    void endPass(std::time_t now, bool bounded);

    struct Entry {
        std::string name;
        ArchiveFields fields;
    };
    struct Level {
        std::string path;
        size_t segment = 0;
        ArchiveFields fields;
        bool listed = false;
        bool foreign = false; // it holds a name the pattern could not have made
        std::vector<Entry> entries;
        size_t next = 0;
        size_t gone = 0;
    };

    ArchiveRules rules_;
    std::string overwriteSaid_;
    std::vector<std::string> segments_;
    size_t rootSegment_ = 0;
    long long pictures_ = 0; // live pictures since the last copy
    std::time_t lastCopy_ = 0;
    bool copied_ = false;
    int copyDeferred_ = 0;
    Clock::duration copyTook_{0};

    bool passRunning_ = false;
    bool anyPass_ = false;
    std::time_t passStarted_ = 0;
    std::time_t cutoff_ = 0;
    long long seen_ = 0; // copies counted, newest first
    std::vector<Level> stack_;
    PrunePass pass_;
    int stepDeferred_ = 0;
    Clock::duration stepTook_{0};
};
