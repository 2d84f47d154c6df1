#include "app/archive.h"

#include "platform/outside_text.h"

#include <algorithm>

namespace
{
bool hasCode(const std::string& segment)
{
    return segment.find('%') != std::string::npos;
}

std::string joined(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder == "/" ? "/" + name : folder + "/" + name;
}
} // namespace

std::optional<ArchiveRules> ArchiveRulesFrom(const std::string& pattern, const std::string& every,
                                             const std::string& keep, std::string& why)
{
    why.clear();
    ArchiveRules rules;
    if (pattern.empty())
        return rules;
    const std::string named = "the archive name \"" + ShownOutsideText(pattern) + "\"";
    if (const std::string refusal = WhyNotArchivePattern(pattern); !refusal.empty()) {
        why = named + " cannot be used: " + refusal;
        return std::nullopt;
    }
    const auto parsedEvery = ParseArchiveEvery(every.empty() ? kDefaultArchiveEvery : every);
    if (!parsedEvery) {
        why = "the archive's every \"" + ShownOutsideText(every) +
              "\" is neither a number of pictures (1 to 1000000) nor a time (10s, 10m, 2h)";
        return std::nullopt;
    }
    rules.every = *parsedEvery;
    if (!keep.empty()) {
        rules.keep = ParseArchiveKeep(keep);
        if (!rules.keep) {
            why = "the archive's keep \"" + ShownOutsideText(keep) +
                  "\" is neither days (14d) nor a number of copies (2000)";
            return std::nullopt;
        }
        // The age and the order of the copies are read from their names.
        if (!ArchivePatternHasDate(pattern)) {
            why = named + " holds no %Y, %m and %d, from which pruning reads a copy's date";
            return std::nullopt;
        }
        // Pruning walks the folders in time order and stops at the first copy young enough.
        if (!ArchiveFoldersGoFromTheYearDown(pattern)) {
            why = named + " has folders whose time codes do not go from the year down (%Y, then "
                          "%m, %d, %H), so that pruning could not find the oldest copies first";
            return std::nullopt;
        }
    }
    rules.pattern = pattern;
    return rules;
}

namespace
{
std::string spanText(std::chrono::microseconds span)
{
    using namespace std::chrono;
    if (span < seconds(1))
        return std::to_string(std::max<long long>(1, round<milliseconds>(span).count())) + " ms";
    const long long whole = round<seconds>(span).count();
    if (whole % 3600 == 0)
        return std::to_string(whole / 3600) + " h";
    if (whole % 60 == 0)
        return std::to_string(whole / 60) + " min";
    return std::to_string(whole) + " s";
}
} // namespace

std::string ArchiveOverwriteText(const ArchiveRules& rules, std::chrono::microseconds framePeriod)
{
    const std::optional<std::chrono::seconds> step = ArchiveNameStep(rules.pattern);
    if (!rules.on() || !step)
        return std::string();
    std::string made;
    std::chrono::microseconds period = rules.every.interval;
    if (rules.every.pictures > 0) {
        if (framePeriod.count() <= 0)
            return std::string();
        period = framePeriod * rules.every.pictures;
        made = (rules.every.pictures == 1
                    ? std::string("of every picture")
                    : "every " + std::to_string(rules.every.pictures) + " pictures") +
               ", about every " + spanText(period);
    } else {
        made = "every " + spanText(period);
    }
    if (period >= *step)
        return std::string();
    const char* const unit = *step >= std::chrono::hours(24 * 365) ? "year"
                             : *step >= std::chrono::hours(24 * 28) ? "month"
                             : *step >= std::chrono::hours(24)      ? "day"
                             : *step >= std::chrono::hours(1)       ? "hour"
                             : *step >= std::chrono::minutes(1)     ? "minute"
                                                                    : "second";
    const std::string aUnit = std::string(unit[0] == 'h' ? "an " : "a ") + unit;
    return "the archive name \"" + ShownOutsideText(rules.pattern) + "\" changes once " + aUnit +
           ", but a copy is made " + made + ": each copy within " + aUnit +
           " replaces the one before it";
}

std::string Archive::takeOverwriteText(std::chrono::microseconds framePeriod)
{
    const std::string text = ArchiveOverwriteText(rules_, framePeriod);
    if (text == overwriteSaid_)
        return std::string();
    overwriteSaid_ = text;
    return text;
}

void Archive::setRules(const ArchiveRules& rules)
{
    if (rules.pattern == rules_.pattern && rules.every.pictures == rules_.every.pictures &&
        rules.every.interval == rules_.every.interval &&
        rules.keep.has_value() == rules_.keep.has_value() &&
        (!rules.keep || (rules.keep->days == rules_.keep->days &&
                         rules.keep->copies == rules_.keep->copies)))
        return;
    *this = Archive();
    rules_ = rules;
    if (!rules_.on())
        return;
    segments_ = ArchiveSegments(rules_.pattern);
    // The user's own folders, which hold the archive: never pruned.
    while (rootSegment_ + 1 < segments_.size() && !hasCode(segments_[rootSegment_]))
        ++rootSegment_;
}

bool Archive::copyDue(std::time_t taken) const
{
    if (!copied_)
        return true;
    if (rules_.every.pictures > 0)
        return pictures_ >= rules_.every.pictures;
    // A clock put back does not hold the copies back until it has caught up.
    return taken < lastCopy_ || taken - lastCopy_ >= rules_.every.interval.count();
}

bool Archive::fits(Clock::duration estimate, const std::optional<Clock::duration>& left,
                   int deferred) const
{
    return !left || deferred >= kMostDeferrals || *left >= estimate;
}

ArchiveNews Archive::afterLivePicture(Destination& destination, const std::vector<BYTE>& jpeg,
                                      std::time_t taken, Clock::duration liveTook,
                                      std::optional<Clock::duration> left)
{
    ArchiveNews news;
    if (!rules_.on())
        return news;
    ++pictures_;
    if (copyDue(taken)) {
        // About as long as the live picture took, or the last copy, whichever was longer.
        if (fits(std::max(liveTook, copyTook_), left, copyDeferred_)) {
            const Clock::time_point start = Clock::now();
            news.copy.tried = true;
            news.copy.taken = taken;
            news.copy.name = ArchiveNameAt(rules_.pattern, taken);
            news.copy.outcome = destination.publishAs(news.copy.name, jpeg);
            copyTook_ = Clock::now() - start;
            if (left)
                *left -= copyTook_;
            // Failed or not, the next copy comes at its own time: a server that refuses every
            // copy is said once a copy, not once a picture.
            pictures_ = 0;
            lastCopy_ = taken;
            copied_ = true;
            copyDeferred_ = 0;
        } else {
            ++copyDeferred_;
        }
    }
    if (!rules_.keep)
        return news;
    if (!passRunning_ && (!anyPass_ || taken < passStarted_ ||
                          taken - passStarted_ >= kPruneEvery.count()))
        startPass(taken);
    while (passRunning_ && destination.isOpen()) {
        if (!fits(stepTook_, left, stepDeferred_)) {
            ++stepDeferred_;
            break;
        }
        stepDeferred_ = 0;
        const Clock::time_point start = Clock::now();
        const bool goesOn = pruneStep(destination, taken);
        stepTook_ = Clock::now() - start;
        if (!goesOn)
            news.pass = pass_;
        if (!left)
            break; // without a period to keep, one step a picture
        *left -= stepTook_;
    }
    return news;
}

void Archive::startPass(std::time_t now)
{
    passRunning_ = true;
    anyPass_ = true;
    passStarted_ = now;
    pass_ = PrunePass{};
    seen_ = 0;
    cutoff_ = rules_.keep && rules_.keep->days > 0 ? now - std::time_t(rules_.keep->days) * 86400
                                                   : 0;
    stack_.clear();
    Level root;
    root.segment = rootSegment_;
    if (!rules_.pattern.empty() && rules_.pattern[0] == '/')
        root.path = "/";
    for (size_t i = 0; i < rootSegment_; ++i)
        root.path = joined(root.path, segments_[i]);
    stack_.push_back(root);
}

void Archive::endPass(std::time_t now, bool bounded)
{
    passRunning_ = false;
    pass_.ended = true;
    pass_.endedAt = now;
    pass_.bounded = bounded;
    stack_.clear();
}

bool Archive::pruneStep(Destination& destination, std::time_t now)
{
    if (stack_.empty()) {
        endPass(now, false);
        return false;
    }
    auto failed = [&](const DestinationOutcome& outcome, const std::string& name) {
        if (!pass_.failed) {
            pass_.failed = true;
            pass_.outcome = outcome;
            pass_.failedName = name;
        }
    };
    const bool byCount = rules_.keep->days == 0;
    Level& level = stack_.back();
    if (!level.listed) {
        if (pass_.listed >= kMostListingsPerPass) {
            endPass(now, true);
            return false;
        }
        std::vector<std::string> names;
        const DestinationOutcome listed = destination.listFolder(level.path, names);
        ++pass_.listed;
        if (!listed.ok()) {
            failed(listed, level.path);
            endPass(now, false);
            return false;
        }
        level.listed = true;
        for (const std::string& name : names) {
            Entry entry{name, level.fields};
            // Only what the pattern could have made at this depth is ever sent back.
            if (MatchArchiveSegment(segments_[level.segment], name, entry.fields))
                level.entries.push_back(entry);
            else
                level.foreign = true;
        }
        // Oldest first by age, newest first by count.
        std::sort(level.entries.begin(), level.entries.end(),
                  [byCount](const Entry& a, const Entry& b) {
                      return byCount ? b.fields < a.fields : a.fields < b.fields;
                  });
        return true;
    }
    const bool files = level.segment + 1 == segments_.size();
    if (level.next < level.entries.size()) {
        const Entry entry = level.entries[level.next++];
        const std::string path = joined(level.path, entry.name);
        if (!files) {
            Level inner;
            inner.path = path;
            inner.segment = level.segment + 1;
            inner.fields = entry.fields;
            stack_.push_back(inner); // `level` is not used after this
            return true;
        }
        const std::optional<std::time_t> when = ArchiveFieldsTime(entry.fields);
        if (!when)
            return true;
        if (byCount ? ++seen_ <= rules_.keep->copies : *when >= cutoff_) {
            if (!byCount) {
                // Oldest first: everything from here on is young enough to keep.
                endPass(now, false);
                return false;
            }
            return true;
        }
        if (pass_.removed >= kMostRemovalsPerPass) {
            endPass(now, true);
            return false;
        }
        const DestinationOutcome removed = destination.removeFile(path);
        if (removed.ok()) {
            ++pass_.removed;
            ++level.gone;
        } else {
            failed(removed, path);
        }
        return true;
    }
    // Every name in it handled: a folder the pattern made and that holds nothing else goes too.
    const Level done = level;
    stack_.pop_back();
    if (stack_.empty()) {
        endPass(now, false);
        return false;
    }
    if (done.foreign || done.gone != done.entries.size())
        return true;
    if (pass_.removed >= kMostRemovalsPerPass) {
        endPass(now, true);
        return false;
    }
    const DestinationOutcome removed = destination.removeFolder(done.path);
    if (removed.ok()) {
        ++pass_.removed;
        ++stack_.back().gone;
    } else {
        failed(removed, done.path);
    }
    return true;
}

ArchiveCopy Archive::checkCopy(Destination& destination, const std::vector<BYTE>& jpeg,
                               std::time_t when, DestinationOutcome& removed)
{
    ArchiveCopy copy;
    copy.tried = true;
    copy.taken = when;
    copy.name = ArchiveNameAt(rules_.pattern, when);
    copy.outcome = destination.publishAs(copy.name, jpeg);
    if (copy.outcome.ok())
        removed = destination.removeFile(copy.name);
    return copy;
}
