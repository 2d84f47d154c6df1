// The caption as it goes under each frame: a text typed once, or the contents of a file that
// another program rewrites (a weather station's values), with its time codes (image/time_codes.h)
// expanded at the moment the frame was captured. Both programs paint their strip from here.
#pragma once

#include "image/caption_render.h"

#include <QString>
#include <ctime>
#include <functional>
#include <string>
#include <sys/types.h>

class CQAMOApp;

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

    // Paints textNow() into the strip rows of the application's 24-bit image buffer, the field
    // as `look` says; false when there is no buffer or strip to paint into.
    bool paintStrip(CQAMOApp& app, const CaptionLook& look);

  private:
    void readFileIfChanged();

    QString text_;
    std::string path_;
    WallClock clock_;
    Warn warn_;
    bool fileWarned_ = false;
    bool fileSeen_ = false;
    // What the file was when it was last read.
    dev_t device_ = 0;
    ino_t inode_ = 0;
    off_t size_ = -1;
    struct timespec mtime_ {
    };
};
