// The names of the archive's dated copies: a pattern with time codes and folders
// ("archive/%Y/%m/%d/cam-%H%M%S.jpg"), expanded at a frame's capture time in local time as the
// caption's codes are, and read back to the time that made a name. Only %Y %m %d %H %M %S and
// %% make names: each expands to digits alone, so a name can be read back, and no code can put
// a folder, a "..", a blank or a control into it.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

// Why `pattern` cannot name the archive's copies (a sentence without its full stop); empty when
// it can. Folders are separated by '/'; a leading '/' makes it absolute on the server. Refused:
// no time code, an empty, "." or ".." folder, a control character, a wildcard (* ? [ ] \), a %
// that is not one of the codes above. Without `needsCode`, a fixed name is taken too (the
// film's "latest").
std::string WhyNotArchivePattern(const std::string& pattern, bool needsCode = true);
// How long a name the pattern makes stays the same at most: the unit of its finest code (a
// month counted as 28 days, a year as 365); none for a fixed name.
std::optional<std::chrono::seconds> ArchiveNameStep(const std::string& pattern);
// Whether the pattern says the date of each copy (%Y, %m and %d), as pruning by age needs.
bool ArchivePatternHasDate(const std::string& pattern);
// Whether each folder's codes, with those of the folders above it, are the coarsest ones (%Y,
// then %m, %d, %H ...), so that the folders in time order hold the copies in time order, as
// pruning walks them.
bool ArchiveFoldersGoFromTheYearDown(const std::string& pattern);

// The copy's name for a frame taken at `when`, in local time.
std::string ArchiveNameAt(const std::string& pattern, std::time_t when);

// What a name made by a pattern says of its time; -1 where the pattern has no code for it.
struct ArchiveFields {
    int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1;
    // Earlier or later, field by field from the year on; unknown fields count as earliest.
    bool operator<(const ArchiveFields& other) const;
};

// The pattern's folders and its file name, in order.
std::vector<std::string> ArchiveSegments(const std::string& pattern);
// Whether one folder or file name `name` is what `segment` (one of ArchiveSegments) could have
// made; `fields` takes what it says, and must agree with what it holds already.
bool MatchArchiveSegment(const std::string& segment, const std::string& name,
                         ArchiveFields& fields);
// The local time a whole name (as ArchiveNameAt made it) says; none when the pattern could not
// have made it or it names no date.
std::optional<std::time_t> ArchiveNameTime(const std::string& pattern, const std::string& name);
std::optional<std::time_t> ArchiveFieldsTime(const ArchiveFields& fields);

// How often a copy goes up: every `pictures`-th live picture, or once `interval` has passed.
struct ArchiveEvery {
    int pictures = 0;
    std::chrono::seconds interval{0};
};
// "10" (pictures, 1 to 1000000) or "10s", "10m", "2h" (1 s to 7 days); none otherwise.
std::optional<ArchiveEvery> ParseArchiveEvery(const std::string& text);

// How many copies pruning keeps: those of the last `days` days, or the `copies` newest.
struct ArchiveKeep {
    int days = 0;
    int copies = 0;
};
// "14d" (1 to 36500 days) or "2000" (1 to 100000000 copies); none otherwise.
std::optional<ArchiveKeep> ParseArchiveKeep(const std::string& text);
