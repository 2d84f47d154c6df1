/*
 * Supplies the caption text and paints it into the strip rows of the application's image buffer.
 * The text comes from setText or from a file, and a non-empty path_ marks the file as the source.
 * For each strip, paintStrip gets the current text from textNow, which rereads a changed file and
 * expands time codes, and hands it to paintText, which renders it and stores it in the buffer's
 * pixel format. A failed read leaves text_ untouched.
 */
#include "app/live_caption.h"

#include "app/app_core.h"
#include "capture/capture_palette.h"
#include "image/row_order.h"
#include "image/time_codes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

LiveCaption::LiveCaption() : clock_([] { return std::time(nullptr); }) {}

void LiveCaption::setText(const QString& text)
{
    text_ = text;
    path_.clear();
}

void LiveCaption::setFile(const std::string& path)
{
    path_ = path;
    text_.clear();
    // Forgetting the earlier file forces a read of the new one and lets a new problem be warned
    // about.
    fileSeen_ = false;
    fileWarned_ = false;
    readFileIfChanged();
}

bool LiveCaption::isLive() const
{
    return !path_.empty() || HasTimeCodes(text_);
}

QString LiveCaption::textNow()
{
    if (!path_.empty())
        readFileIfChanged();
    return ExpandTimeCodes(text_, clock_());
}

void LiveCaption::readFileIfChanged()
{
    auto trouble = [this](const std::string& why) {
        if (!fileWarned_ && warn_)
            warn_("cannot read the caption file " + path_ + ": " + why +
                  (fileSeen_ ? "; the last caption stays" : ""));
        fileWarned_ = true;
    };
    struct stat st {
    };
    if (::stat(path_.c_str(), &st) != 0)
        return trouble(std::strerror(errno));
    // After a failure fileWarned_ blocks this shortcut, so the file is read again even if its stat
    // data never changed; that read is what clears the warning.
    if (fileSeen_ && !fileWarned_ && st.st_dev == device_ && st.st_ino == inode_ &&
        st.st_size == size_ && st.st_mtim.tv_sec == mtime_.tv_sec &&
        st.st_mtim.tv_nsec == mtime_.tv_nsec)
        return;
    // A pipe or a device would hold the frame up until someone writes to it.
    if (!S_ISREG(st.st_mode))
        return trouble("it is not a plain file");
    // The name may have become a pipe since the stat above; O_NONBLOCK keeps the open from waiting
    // for a writer, and fstat then checks the file really opened.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return trouble(std::strerror(errno));
    struct stat opened {
    };
    std::string bytes;
    bool ok = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    int err = ok ? 0 : EINVAL;
    char chunk[4096];
    while (ok && bytes.size() < kMaxFileBytes) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            ok = false;
        }
        if (n <= 0)
            break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!ok)
        return trouble(std::strerror(err));
    // A short read can push the loop past the limit: 100 bytes and then sixteen full chunks make
    // 65636, cut here to 65536.
    bytes.resize(std::min(bytes.size(), kMaxFileBytes));
    // A file written by a program or an editor ends with a line break that is no line of text.
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
        bytes.pop_back();
    text_ = QString::fromUtf8(bytes);
    // These values were taken before the first read, so a change made during reading shows up as a
    // difference and causes another read next time.
    device_ = opened.st_dev;
    inode_ = opened.st_ino;
    size_ = opened.st_size;
    mtime_ = opened.st_mtim;
    fileSeen_ = true;
    fileWarned_ = false;
}

CaptionLook LiveCaption::fittedLook(const AppCore& app, CaptionLook look)
{
    // For a 352 pixel wide picture and a 60 row strip the field becomes 352 by 55; a strip under 5
    // rows gives height 0.
    if (!look.fieldSize.isValid())
        look.fieldSize = QSize(static_cast<int>(app.m_CapStatus.uiImageWidth),
                               std::max(app.m_nWindowHeight - kStripInsetRows, 0));
    return look;
}

bool LiveCaption::canPaint(const AppCore& app)
{
    return app.m_pImageBuffer && ImageBytesPerPixel(app.m_nImageType) > 0 &&
           app.m_CapStatus.uiImageWidth > 0 && app.m_nWindowHeight > 0;
}

NearestPaletteIndex LiveCaption::nearestIndexIn(HPALETTE hPal)
{
    return [hPal](Rgb c) {
        const UINT index = GetNearestPaletteIndex(hPal, RGB(c.r, c.g, c.b));
        return static_cast<BYTE>(index & 0xFF);
    };
}

bool LiveCaption::paintText(AppCore& app, const QString& text, const CaptionLook& look)
{
    if (!canPaint(app))
        return false;
    const unsigned W = app.m_CapStatus.uiImageWidth;
    const unsigned H = app.m_CapStatus.uiImageHeight;
    const int S = app.m_nWindowHeight;
    const RgbImage strip = RenderCaption(text, fittedLook(app, look), static_cast<int>(W), S);
    if (app.m_nImageType == ImageType::PaletteIndex8)
        return StoreStripIndices(strip, app.m_pImageBuffer, W, H, S, app.m_nImageBufferRows,
                                 nearestIndexIn(app.m_CapStatus.hPalCurrent)) > 0;
    return StoreStripRows(strip, app.m_pImageBuffer, W, H, S, app.m_nImageBufferRows,
                          app.m_nImageType) > 0;
}

void LiveCaption::setLook(const CaptionLook& look)
{
    if (!(look.font == look_.font))
        fontWarned_ = false;
    look_ = look;
}

bool LiveCaption::paintStrip(AppCore& app)
{
    if (!canPaint(app))
        return false;
    // Without a warn_ the flag stays clear, so the check waits until there is someone to tell;
    // after that the font is looked up once rather than for each strip.
    if (!fontWarned_ && warn_) {
        const CaptionFontFile file = CaptionFontFileFor(look_.font);
        if (file.substituted)
            warn_("the font '" + look_.font.family +
                  "' is not installed; the caption is painted in '" + file.family + "'");
        fontWarned_ = true;
    }
    return paintText(app, textNow(), look_);
}
