// The caption as it goes under each frame: a text typed once, or the contents of a file that
// another program rewrites (a weather station's values), with its time codes (image/time_codes.h)
// expanded at the moment the frame was captured, in the look of the caption field. Every strip
// of both programs is painted into the image buffer from here: the text window's, the live
// caption's, the offline picture's.
#pragma once

#include "capture/capture_records.h"
#include "image/caption_render.h"
#include "image/caption_strip.h"

#include <QString>
#include <ctime>
#include <functional>
#include <string>
#include <sys/types.h>

class AppCore;

class LiveCaption
{
  public:
    using WallClock = std::function<std::time_t()>;
    using Warn = std::function<void(const std::string&)>;

    // The longest caption file read; the strip shows a few lines.
    static constexpr size_t kMaxFileBytes = 64 * 1024;

    LiveCaption();

    void setText(const QString& text);
    // The caption is read from the file now and again whenever it changes (its time, size or
    // identity); while it is missing or unreadable the last text stays, and `warn` is told once
    // until it can be read again.
    void setFile(const std::string& path);
    void setClock(WallClock clock) { clock_ = std::move(clock); }
    void setWarn(Warn warn) { warn_ = std::move(warn); }

    // True when the strip must be painted for every frame: the text has time codes or comes from
    // a file. Otherwise one painting serves the whole run.
    bool isLive() const;
    // The text for a frame captured now: the file read again if it changed, codes expanded.
    QString textNow();

    // The rows of the strip left white under the caption field: the text window's field stops
    // this far above the strip's bottom edge.
    static constexpr int kStripInsetRows = 5;

    // `look` with its field, when it has no size of its own, as wide as the picture and
    // kStripInsetRows less high than the strip of the application's image buffer now.
    static CaptionLook fittedLook(const AppCore& app, CaptionLook look);
    // Paints `text` as it stands (no codes expanded) into the strip rows of the application's
    // image buffer, red, green and blue or palette indices as its image type holds pixels, the
    // field as fittedLook() says; false when there is no buffer, strip or pixel to paint into.
    static bool paintText(AppCore& app, const QString& text, const CaptionLook& look);
    // The palette entry nearest to a colour in a PaletteIndex8 buffer; 0xFF, the low byte of
    // the invalid index, for a palette that no longer exists.
    static NearestPaletteIndex nearestIndexIn(HPALETTE hPal);

    // The look every strip of this caption is painted in; a field without a size follows the
    // frame size (fittedLook()). A font that is not installed is said to `warn` once, with the
    // one that paints instead.
    void setLook(const CaptionLook& look);
    const CaptionLook& look() const { return look_; }

    // Paints textNow() into the strip rows as paintText() does; the file is not read and the
    // clock not asked when there is nothing to paint into.
    bool paintStrip(AppCore& app);

  private:
    static bool canPaint(const AppCore& app);
    void readFileIfChanged();

    CaptionLook look_;
    QString text_;
    std::string path_;
    WallClock clock_;
    Warn warn_;
    bool fileWarned_ = false;
    bool fileSeen_ = false;
    bool fontWarned_ = false;
    // What the file was when it was last read.
    dev_t device_ = 0;
    ino_t inode_ = 0;
    off_t size_ = -1;
    struct timespec mtime_ {
    };
};
