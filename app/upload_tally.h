// What a transfer has done so far, for the people who watch it: when the last picture went up,
// how many went up and failed, the mean rate, the last error. The window's status pane shows it
// as one line and qamo-broadcast writes it as a small JSON object, so both say the same.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

class UploadTally
{
  public:
    using WallClock = std::chrono::system_clock;

    // A transfer starts: the counts and the rate are those of this one from now on; when the
    // last picture went up, and the last error, are kept.
    void beginTransfer();
    void frameSent(WallClock::time_point at);
    void frameFailed(WallClock::time_point at, const std::string& error);
    // A failure that was no frame's (the source stopped, a login failed).
    void noteError(WallClock::time_point at, const std::string& error);
    // The archive's last copy (`error` empty when it went up) and its last pruning pass.
    void archiveCopied(WallClock::time_point at, const std::string& name, const std::string& error);
    void archivePruned(WallClock::time_point at, int removed, const std::string& error);
    // The last day's film: its name, its pictures, `error` empty when it went up.
    void filmMade(WallClock::time_point at, const std::string& name, int frames,
                  const std::string& error);

    long long sent() const { return sent_; }
    long long failed() const { return failed_; }
    bool anySent() const { return sent_ > 0; }
    WallClock::time_point lastUpload() const { return last_; }
    const std::string& lastError() const { return lastError_; }
    // Pictures a second between the first and the last upload of the transfer; 0 before its
    // second.
    double meanRate() const;

    // "Last upload 14:03:22 · 1204 sent · 2 failed · 0.2/s", local time; the date comes first
    // when the last upload was not on the day of `now`. The last upload may be of an earlier
    // transfer. With an archive, " · archived 14:00:02" (or "archive failed 14:00:02") and
    // " · pruned 13:00:05, 12 removed" follow.
    std::string paneText(WallClock::time_point now) const;
    // One JSON object with the same facts and the last error, written at `now`: valid UTF-8,
    // the error's lines made fit to show (it may hold a server's reply).
    std::string json(WallClock::time_point now) const;

  private:
    long long sent_ = 0;
    long long failed_ = 0;
    WallClock::time_point first_{}; // the transfer's first upload
    WallClock::time_point last_{};
    std::string lastError_;
    WallClock::time_point lastErrorAt_{};
    WallClock::time_point archivedAt_{}; // none before the first copy
    std::string archiveName_, archiveError_;
    WallClock::time_point filmAt_{}; // none before the first film
    std::string filmName_, filmError_;
    int filmFrames_ = 0;
    WallClock::time_point prunedAt_{}; // none before the first pass
    int pruneRemoved_ = 0;
    std::string pruneError_;
};

struct ArchiveNews;
// Notes in `tally` what the archive did after a picture: its copy and a pass that ended.
void TallyArchive(UploadTally& tally, const ArchiveNews& news);

// The rate as the pane shows it: "0.2", "15", "0.0033".
std::string FormatRate(double perSecond);

// Text from outside made fit to show or write line by line: each line as ShownOutsideText makes
// it, the line breaks between them kept.
std::string ShownOutsideLines(std::string_view text);
