/*
 * Counts what became of frames and of the archive's work and writes it out in two forms, a status
 * line (paneText) and a JSON object (json). The recording methods store times, names and errors;
 * TallyArchive feeds them from an ArchiveNews. A zero time point means that something has not
 * happened yet, and an empty error text means success, so both outputs leave out or null such
 * facts. beginTransfer resets the counts but not the last upload, the last error or the archive's
 * facts.
 */
#include "app/upload_tally.h"

#include "app/archive.h"
#include "app/outcome_texts.h"
#include "platform/outside_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace
{

std::tm localTime(UploadTally::WallClock::time_point at)
{
    const std::time_t t = UploadTally::WallClock::to_time_t(at);
    std::tm local{};
    ::localtime_r(&t, &local);
    return local;
}

std::string formatTime(UploadTally::WallClock::time_point at, const char* format)
{
    const std::tm local = localTime(at);
    char text[64];
    // strftime returns 0 when the result does not fit into the 64 bytes, and the text is then
    // empty instead of undefined.
    const size_t n = std::strftime(text, sizeof text, format, &local);
    return std::string(text, n);
}

// ISO 8601 with the offset from UTC, as monitoring systems parse it: 2026-12-22T14:03:22+01:00.
std::string isoTime(UploadTally::WallClock::time_point at)
{
    const std::string t = formatTime(at, "%Y-%m-%dT%H:%M:%S%z");
    if (t.size() < 5)
        return t;
    // %z gives the offset without a colon, so one goes in before the last two characters: +0100
    // becomes +01:00. The size check above keeps the subtraction from wrapping around on a text
    // too short to hold an offset.
    return t.substr(0, t.size() - 2) + ":" + t.substr(t.size() - 2);
}

// After ShownOutsideLines only quotes, backslashes and line breaks need an escape.
std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (const char c : ShownOutsideLines(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

std::string ShownOutsideLines(std::string_view text)
{
    std::string shown;
    for (;;) {
        // Each line is passed through ShownOutsideText by itself and the breaks are put back
        // between them, so they survive. The last piece has no break and ends the loop: "a\n"
        // gives "a", a break and an empty piece. substr accepts npos as a length, so that piece
        // needs no case of its own.
        const size_t end = text.find('\n');
        shown += ShownOutsideText(text.substr(0, end));
        if (end == std::string_view::npos)
            return shown;
        shown += '\n';
        text.remove_prefix(end + 1);
    }
}

void UploadTally::beginTransfer()
{
    sent_ = 0;
    failed_ = 0;
    // last_ is left alone, so the pane still shows the previous transfer's upload. meanRate does
    // not use the mismatched pair, as it needs more than one frame, and the first frame sets both.
    first_ = {};
}

void UploadTally::frameSent(WallClock::time_point at)
{
    if (sent_ == 0)
        first_ = at;
    last_ = at;
    ++sent_;
}

void UploadTally::frameFailed(WallClock::time_point at, const std::string& error)
{
    ++failed_;
    noteError(at, error);
}

void UploadTally::noteError(WallClock::time_point at, const std::string& error)
{
    // Does not touch failed_, so an error that cost no frame can be recorded without counting as
    // one.
    lastError_ = error;
    lastErrorAt_ = at;
}

void UploadTally::archiveCopied(WallClock::time_point at, const std::string& name,
                                const std::string& error)
{
    archivedAt_ = at;
    archiveName_ = name;
    archiveError_ = error;
}

void UploadTally::archivePruned(WallClock::time_point at, int removed, const std::string& error)
{
    prunedAt_ = at;
    pruneRemoved_ = removed;
    pruneError_ = error;
}

void UploadTally::filmMade(WallClock::time_point at, const std::string& name, int frames,
                           const std::string& error)
{
    filmAt_ = at;
    filmName_ = name;
    filmFrames_ = frames;
    filmError_ = error;
}

double UploadTally::meanRate() const
{
    const double seconds = std::chrono::duration<double>(last_ - first_).count();
    // The first frame starts the clock, so n frames span n - 1 intervals: 11 frames over 10 s are
    // 1.0 per second, not 1.1. A span of zero, or a negative one after the wall clock was set
    // back, gives 0 and avoids a meaningless division.
    return sent_ > 1 && seconds > 0 ? static_cast<double>(sent_ - 1) / seconds : 0.0;
}

std::string FormatRate(double perSecond)
{
    char text[32];
    // The limits sit where rounding would change the number of digits: 9.94 prints as 9.9, while
    // 9.95 and up go without decimals, as 10. Below 0.095 one decimal would lose too much, so one
    // frame a minute, 0.01667, prints as 0.017. Zero and negative rates print as 0.0.
    if (perSecond >= 9.95)
        std::snprintf(text, sizeof text, "%.0f", perSecond);
    else if (perSecond >= 0.095 || perSecond <= 0)
        std::snprintf(text, sizeof text, "%.1f", std::max(perSecond, 0.0));
    else
        std::snprintf(text, sizeof text, "%.2g", perSecond);
    return text;
}

std::string UploadTally::paneText(WallClock::time_point now) const
{
    const std::string counts =
        std::to_string(sent_) + " sent \u00b7 " + std::to_string(failed_) + " failed";
    // Tests last_ and not sent_, so a new transfer that has sent nothing yet still shows the
    // earlier upload next to its own zero counts.
    if (last_ == WallClock::time_point{})
        return "No upload yet \u00b7 " + counts;
    const std::tm then = localTime(last_), today = localTime(now);
    // The year is compared too, because tm_yday repeats each year; without it an upload from the
    // same day last year would show no date.
    const bool sameDay = then.tm_year == today.tm_year && then.tm_yday == today.tm_yday;
    std::string archive;
    if (archivedAt_ != WallClock::time_point{})
        archive += std::string(archiveError_.empty() ? " \u00b7 archived " : " \u00b7 archive failed ") +
                   formatTime(archivedAt_, "%H:%M:%S");
    if (prunedAt_ != WallClock::time_point{})
        archive += " \u00b7 pruned " + formatTime(prunedAt_, "%H:%M:%S") + ", " +
                   std::to_string(pruneRemoved_) + " removed" +
                   (pruneError_.empty() ? "" : ", with a failure");
    if (filmAt_ != WallClock::time_point{})
        archive += std::string(filmError_.empty() ? " \u00b7 film " : " \u00b7 film failed ") +
                   formatTime(filmAt_, "%Y-%m-%d %H:%M");
    return "Last upload " + formatTime(last_, sameDay ? "%H:%M:%S" : "%Y-%m-%d %H:%M:%S") +
           " \u00b7 " + counts + " \u00b7 " + FormatRate(meanRate()) + "/s" + archive;
}

std::string UploadTally::json(WallClock::time_point now) const
{
    char rate[32];
    // Up to four significant digits, so that slow rates keep their value where FormatRate would
    // round them for reading.
    std::snprintf(rate, sizeof rate, "%.4g", meanRate());
    std::string out = "{\"written\":" + jsonString(isoTime(now));
    // Goes by sent_, unlike the pane: after beginTransfer this is null until a frame of the new
    // transfer has gone up.
    out += ",\"lastUpload\":" + (sent_ ? jsonString(isoTime(last_)) : std::string("null"));
    out += ",\"lastUploadUnix\":" +
           (sent_ ? std::to_string(WallClock::to_time_t(last_)) : std::string("null"));
    out += ",\"sent\":" + std::to_string(sent_);
    out += ",\"failed\":" + std::to_string(failed_);
    out += ",\"rate\":" + std::string(rate);
    // The error text decides for both fields, so lastError and lastErrorAt are null together.
    out += ",\"lastError\":" + (lastError_.empty() ? std::string("null") : jsonString(lastError_));
    out += ",\"lastErrorAt\":" +
           (lastError_.empty() ? std::string("null") : jsonString(isoTime(lastErrorAt_)));
    // The archive's facts only where there is an archive.
    auto errorOrNull = [](const std::string& e) {
        return e.empty() ? std::string("null") : jsonString(e);
    };
    // The key is absent, not null, until a copy was tried; a reader must allow for that, as for
    // lastPrune and lastFilm.
    if (archivedAt_ != WallClock::time_point{})
        out += ",\"lastArchiveCopy\":{\"at\":" + jsonString(isoTime(archivedAt_)) +
               ",\"name\":" + jsonString(archiveName_) + ",\"error\":" + errorOrNull(archiveError_) +
               "}";
    if (prunedAt_ != WallClock::time_point{})
        out += ",\"lastPrune\":{\"at\":" + jsonString(isoTime(prunedAt_)) +
               ",\"removed\":" + std::to_string(pruneRemoved_) +
               ",\"error\":" + errorOrNull(pruneError_) + "}";
    if (filmAt_ != WallClock::time_point{})
        out += ",\"lastFilm\":{\"at\":" + jsonString(isoTime(filmAt_)) +
               ",\"name\":" + jsonString(filmName_) + ",\"frames\":" +
               std::to_string(filmFrames_) + ",\"error\":" + errorOrNull(filmError_) + "}";
    return out + "}\n";
}

void TallyArchive(UploadTally& tally, const ArchiveNews& news)
{
    using WallClock = UploadTally::WallClock;
    // Each part is recorded only when this news reports it, so news without a copy, an ended pass
    // or an ended film leaves the older facts standing. The times are those carried in the news,
    // not the moment of this call.
    if (news.copy.tried)
        tally.archiveCopied(WallClock::from_time_t(news.copy.taken), news.copy.name,
                            ShownOutsideLines(ArchiveCopyFailureText(news.copy)));
    if (news.pass.ended)
        tally.archivePruned(WallClock::from_time_t(news.pass.endedAt), news.pass.removed,
                            ShownOutsideLines(PruneFailureText(news.pass)));
    if (news.film.ended)
        tally.filmMade(WallClock::from_time_t(news.film.at), news.film.name, news.film.frames,
                       ShownOutsideLines(FilmFailureText(news.film)));
}
