#include "app/archive_name.h"

#include "app/stale_watch.h"
#include "image/time_codes.h"

#include <QString>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <tuple>

namespace
{
// The codes a name may hold, each with its digits and its field.
struct NameCode {
    char code;
    int digits;
    int ArchiveFields::*field;
    int low, high;
};
constexpr NameCode kNameCodes[] = {
    {'Y', 4, &ArchiveFields::year, 0, 9999},  {'m', 2, &ArchiveFields::month, 1, 12},
    {'d', 2, &ArchiveFields::day, 1, 31},     {'H', 2, &ArchiveFields::hour, 0, 23},
    {'M', 2, &ArchiveFields::minute, 0, 59},  {'S', 2, &ArchiveFields::second, 0, 60},
};

const NameCode* nameCode(char c)
{
    for (const NameCode& n : kNameCodes)
        if (n.code == c)
            return &n;
    return nullptr;
}

std::optional<long long> wholeNumber(const std::string& digits, long long low, long long high)
{
    if (digits.empty() || digits.size() > 12 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    errno = 0;
    const long long n = std::strtoll(digits.c_str(), nullptr, 10);
    if (errno != 0 || n < low || n > high)
        return std::nullopt;
    return n;
}
} // namespace

bool ArchiveFields::operator<(const ArchiveFields& o) const
{
    return std::tie(year, month, day, hour, minute, second) <
           std::tie(o.year, o.month, o.day, o.hour, o.minute, o.second);
}

std::vector<std::string> ArchiveSegments(const std::string& pattern)
{
    std::vector<std::string> segments;
    size_t start = pattern.size() > 0 && pattern[0] == '/' ? 1 : 0;
    for (;;) {
        const size_t slash = pattern.find('/', start);
        segments.push_back(pattern.substr(start, slash - start));
        if (slash == std::string::npos)
            return segments;
        start = slash + 1;
    }
}

std::string WhyNotArchivePattern(const std::string& pattern, bool needsCode)
{
    if (pattern.empty())
        return "it is empty";
    if (pattern.size() > 1000)
        return "it is longer than 1000 characters";
    bool hasCode = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(pattern[i]);
        if (c < 0x20 || c == 0x7f)
            return "it holds a control character";
        // A listing of the folder would take them as a wildcard on many servers.
        if (std::string_view("*?[]\\").find(char(c)) != std::string_view::npos)
            return "it holds one of * ? [ ] \\, which servers may take as a wildcard";
        if (c != '%')
            continue;
        const char code = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        if (code != '%' && !nameCode(code))
            return "a % must be one of %Y %m %d %H %M %S or %%";
        hasCode = hasCode || code != '%';
        ++i;
    }
    if (!hasCode && needsCode)
        return "it holds no time code, so every copy would replace the one before";
    for (const std::string& segment : ArchiveSegments(pattern)) {
        if (segment.empty() || segment == "." || segment == "..")
            return "a folder or the file name in it is empty, \".\" or \"..\"";
    }
    return std::string();
}

std::optional<std::chrono::seconds> ArchiveNameStep(const std::string& pattern)
{
    // From the coarsest code to the finest, as kNameCodes lists them.
    constexpr long long kUnits[] = {365 * 86400LL, 28 * 86400LL, 86400, 3600, 60, 1};
    std::optional<std::chrono::seconds> step;
    for (size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '%')
            continue;
        if (const NameCode* code = nameCode(pattern[++i])) {
            const std::chrono::seconds unit(kUnits[code - kNameCodes]);
            if (!step || unit < *step)
                step = unit;
        }
    }
    return step;
}

bool ArchivePatternHasDate(const std::string& pattern)
{
    bool y = false, m = false, d = false;
    for (size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '%')
            continue;
        const char code = pattern[++i];
        y = y || code == 'Y';
        m = m || code == 'm';
        d = d || code == 'd';
    }
    return y && m && d;
}

bool ArchiveFoldersGoFromTheYearDown(const std::string& pattern)
{
    const std::vector<std::string> segments = ArchiveSegments(pattern);
    unsigned codes = 0; // bit i: kNameCodes[i] is in a folder so far
    for (size_t s = 0; s + 1 < segments.size(); ++s) {
        const std::string& segment = segments[s];
        for (size_t i = 0; i + 1 < segment.size(); ++i) {
            if (segment[i] != '%')
                continue;
            if (const NameCode* n = nameCode(segment[++i]))
                codes |= 1u << (n - kNameCodes);
        }
        // The codes so far are the coarsest ones, none left out: 0, Y, Ym, Ymd ...
        if ((codes & (codes + 1)) != 0)
            return false;
    }
    return true;
}

std::string ArchiveNameAt(const std::string& pattern, std::time_t when)
{
    return ExpandTimeCodes(QString::fromStdString(pattern), when).toStdString();
}

bool MatchArchiveSegment(const std::string& segment, const std::string& name,
                         ArchiveFields& fields)
{
    size_t at = 0;
    for (size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] != '%' || i + 1 >= segment.size()) {
            if (at >= name.size() || name[at++] != segment[i])
                return false;
            continue;
        }
        const char code = segment[++i];
        if (code == '%') {
            if (at >= name.size() || name[at++] != '%')
                return false;
            continue;
        }
        const NameCode* n = nameCode(code);
        if (!n || at + size_t(n->digits) > name.size())
            return false;
        const auto value = wholeNumber(name.substr(at, size_t(n->digits)), n->low, n->high);
        if (!value || (fields.*n->field >= 0 && fields.*n->field != *value))
            return false;
        fields.*n->field = int(*value);
        at += size_t(n->digits);
    }
    return at == name.size();
}

std::optional<std::time_t> ArchiveFieldsTime(const ArchiveFields& f)
{
    if (f.year < 0 || f.month < 0 || f.day < 0)
        return std::nullopt;
    std::tm local{};
    local.tm_year = f.year - 1900;
    local.tm_mon = f.month - 1;
    local.tm_mday = f.day;
    local.tm_hour = f.hour < 0 ? 0 : f.hour;
    local.tm_min = f.minute < 0 ? 0 : f.minute;
    local.tm_sec = f.second < 0 ? 0 : f.second;
    local.tm_isdst = -1; // the zone's rule for that day decides
    const std::time_t when = std::mktime(&local);
    if (when == std::time_t(-1))
        return std::nullopt;
    return when;
}

std::optional<std::time_t> ArchiveNameTime(const std::string& pattern, const std::string& name)
{
    if (pattern.empty() || (pattern[0] == '/') != (!name.empty() && name[0] == '/'))
        return std::nullopt;
    const std::vector<std::string> segments = ArchiveSegments(pattern);
    const std::vector<std::string> parts = ArchiveSegments(name);
    if (segments.size() != parts.size())
        return std::nullopt;
    ArchiveFields fields;
    for (size_t i = 0; i < segments.size(); ++i)
        if (!MatchArchiveSegment(segments[i], parts[i], fields))
            return std::nullopt;
    return ArchiveFieldsTime(fields);
}

std::optional<ArchiveEvery> ParseArchiveEvery(const std::string& text)
{
    ArchiveEvery every;
    if (!text.empty() && std::string("smh").find(text.back()) != std::string::npos) {
        const auto interval = ParseDuration(text);
        if (!interval)
            return std::nullopt;
        every.interval = *interval;
        return every;
    }
    const auto pictures = wholeNumber(text, 1, 1000000);
    if (!pictures)
        return std::nullopt;
    every.pictures = int(*pictures);
    return every;
}

std::optional<ArchiveKeep> ParseArchiveKeep(const std::string& text)
{
    ArchiveKeep keep;
    if (!text.empty() && text.back() == 'd') {
        const auto days = wholeNumber(text.substr(0, text.size() - 1), 1, 36500);
        if (!days)
            return std::nullopt;
        keep.days = int(*days);
        return keep;
    }
    const auto copies = wholeNumber(text, 1, 100000000);
    if (!copies)
        return std::nullopt;
    keep.copies = int(*copies);
    return keep;
}
