/*
 * Draws a caption as an edit field would show it: a bordered box with wrapped text. The text is
 * split into paragraphs, given faces found by fontconfig, ordered by FriBidi, shaped by HarfBuzz,
 * broken into lines, then rasterised by FreeType and blended into the image. RenderCaption and
 * CaptionFits share one layout, so what is measured is what is drawn. Both use one process-wide
 * font cache, whose faces drawing modifies, so its mutex is held from the lookup of a font to the
 * last use of its faces.
 */
#include "image/caption_render.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include <hb-ft.h>
#include <hb.h>
#include <map>
#include <memory>
#include <mutex>
#include <strings.h>
#include <tuple>

// A negative side counts as zero. The product is taken in size_t from its first factor on, so a
// large image does not overflow int.
RgbImage::RgbImage(int w, int h, Rgb fill)
    : width(std::max(w, 0)), height(std::max(h, 0)),
      bytes(static_cast<size_t>(std::max(w, 0)) * std::max(h, 0) * 3)
{
    for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
        bytes[i] = fill.r;
        bytes[i + 1] = fill.g;
        bytes[i + 2] = fill.b;
    }
}

Rgb RgbImage::pixel(int x, int y) const
{
    // There is no range check: x and y must lie inside the image.
    const uint8_t* p = row(y) + static_cast<size_t>(x) * 3;
    return Rgb{p[0], p[1], p[2]};
}

double CaptionFont::pixels() const
{
    // A pixel size wins over a point size. Points are taken at 96 dpi: 12 pt is 12 * 96 / 72 = 16
    // pixels. Less than one point counts as one.
    if (pixelSize > 0)
        return pixelSize;
    return std::max(pointSize, 1.0) * 96.0 / 72.0;
}

namespace
{

// Shaping and drawing use the same flags, so the advances measured belong to the outlines drawn.
// Without hinting or embedded bitmaps a glyph can sit at a fraction of a pixel.
constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
// The caption's language is not known: fonts and glyphs are chosen for none in particular.
constexpr const char* kLanguage = "und";

// One font file at one size, with what fontconfig says it lacks (bold or slant made up).
struct Face {
    FT_Face ft = nullptr;
    hb_font_t* hb = nullptr;
    bool embolden = false;
    bool slanted = false;
    // The identity in 16.16 fixed point, where 0x10000 is 1.
    FT_Matrix matrix{0x10000, 0, 0, 0x10000};
    ~Face()
    {
        // The HarfBuzz font holds a reference of its own to the FreeType face, so it is given up
        // first and FT_Done_Face then drops the last one.
        if (hb)
            hb_font_destroy(hb);
        if (ft)
            FT_Done_Face(ft);
    }
};

// A font as asked for: its best file first, and the files fontconfig would fall back on for the
// characters that one lacks, each opened when a character first needs it.
struct FaceSet {
    CaptionFontFile file;
    std::unique_ptr<Face> primary;
    FcFontSet* fallbacks = nullptr;
    // Keyed by the font's index in `fallbacks`. A null entry is a file that did not open; it is
    // tried again when next needed.
    std::map<int, std::unique_ptr<Face>> opened;
    ~FaceSet()
    {
        if (fallbacks)
            FcFontSetDestroy(fallbacks);
    }
};

// What set() and faceFor() hand out belongs to the cache and lasts until a later set() empties the
// map. Callers therefore lock `mutex` before set() and keep it until they are done with every Face
// they got.
class FontCache
{
  public:
    static FontCache& instance()
    {
        static FontCache cache;
        return cache;
    }
    std::mutex mutex;

    FaceSet& set(const CaptionFont& font)
    {
        // The size is in the key because a FreeType face carries the size set on it. Sizes are
        // compared in pixels, so 12 points and 16 pixels share one entry.
        const auto key = std::make_tuple(font.family, font.pixels(), font.bold, font.italic);
        auto it = sets_.find(key);
        if (it != sets_.end())
            return *it->second;
        // A user tries a few fonts; the strip needs one.
        if (sets_.size() >= 8)
            sets_.clear();
        return *sets_.emplace(key, makeSet(font)).first->second;
    }

    // The face of `set` that draws character c: the font's own, else the first fallback that has
    // it, else the font's own missing-glyph box.
    Face* faceFor(FaceSet& set, char32_t c, double px)
    {
        // Index 0 is the missing glyph, so any other index means that the font has the character.
        if (!set.primary || FT_Get_Char_Index(set.primary->ft, c) != 0 || !set.fallbacks)
            return set.primary.get();
        for (int i = 0; i < set.fallbacks->nfont; ++i) {
            FcCharSet* chars = nullptr;
            if (FcPatternGetCharSet(set.fallbacks->fonts[i], FC_CHARSET, 0, &chars) !=
                    FcResultMatch ||
                !FcCharSetHasChar(chars, c))
                continue;
            auto& face = set.opened[i];
            if (!face)
                face = openFace(set.fallbacks->fonts[i], px);
            // The charset in the pattern only picks candidates; the opened file must really map
            // the character, or the search goes on.
            if (face && FT_Get_Char_Index(face->ft, c) != 0)
                return face.get();
        }
        return set.primary.get();
    }

  private:
    FontCache()
    {
        FcInit();
        // Without FreeType openFace() gives no face, and a caption is drawn as its bare field.
        if (FT_Init_FreeType(&library_) != 0)
            library_ = nullptr;
    }

    std::unique_ptr<Face> openFace(FcPattern* match, double px)
    {
        FcChar8* path = nullptr;
        int index = 0;
        if (!library_ || FcPatternGetString(match, FC_FILE, 0, &path) != FcResultMatch)
            return nullptr;
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        auto face = std::make_unique<Face>();
        if (FT_New_Face(library_, reinterpret_cast<const char*>(path), index, &face->ft) != 0) {
            // Keeps the destructor from releasing a face that was not opened.
            face->ft = nullptr;
            return nullptr;
        }
        // At 72 dpi a point is a pixel, so the pixel size goes in directly, in 26.6: 16 pixels are
        // 1024.
        if (FT_Set_Char_Size(face->ft, 0, static_cast<FT_F26Dot6>(std::lround(px * 64)), 72, 72) !=
            0)
            return nullptr;
        FcBool embolden = FcFalse;
        if (FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden) == FcResultMatch)
            face->embolden = embolden;
        FcMatrix* m = nullptr;
        if (FcPatternGetMatrix(match, FC_MATRIX, 0, &m) == FcResultMatch && m) {
            // From floating point to 16.16: a slant of 0.2 becomes 13107.
            face->matrix = FT_Matrix{
                static_cast<FT_Fixed>(m->xx * 0x10000), static_cast<FT_Fixed>(m->xy * 0x10000),
                static_cast<FT_Fixed>(m->yx * 0x10000), static_cast<FT_Fixed>(m->yy * 0x10000)};
            face->slanted = m->xy != 0 || m->yx != 0 || m->xx != 1 || m->yy != 1;
        }
        // Made after the size is set, since HarfBuzz takes its scale from the face at this point.
        face->hb = hb_ft_font_create_referenced(face->ft);
        hb_ft_font_set_load_flags(face->hb, kLoadFlags);
        return face;
    }

    std::unique_ptr<FaceSet> makeSet(const CaptionFont& font)
    {
        auto set = std::make_unique<FaceSet>();
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY,
                           reinterpret_cast<const FcChar8*>(font.family.c_str()));
        FcPatternAddDouble(pattern, FC_PIXEL_SIZE, font.pixels());
        FcPatternAddInteger(pattern, FC_WEIGHT, font.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, font.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        // Not the locale's language: a service and a desktop session pick the same fonts.
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(kLanguage));
        // The configuration's rules and then the defaults must be filled in before fontconfig can
        // match the pattern.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        if (match) {
            FcChar8* path = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
                set->file.path = reinterpret_cast<const char*>(path);
            FcPatternGetInteger(match, FC_INDEX, 0, &set->file.index);
            // Held to be a substitute until one of the match's family names equals the one asked
            // for, case aside. All names are tried, as a font may have several; the first is the
            // one reported.
            set->file.substituted = true;
            FcChar8* family = nullptr;
            for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch;
                 ++i) {
                if (i == 0)
                    set->file.family = reinterpret_cast<const char*>(family);
                if (strcasecmp(reinterpret_cast<const char*>(family), font.family.c_str()) == 0)
                    set->file.substituted = false;
            }
            set->primary = openFace(match, font.pixels());
            FcPatternDestroy(match);
        }
        // Sorted by closeness to the request, with fonts left out that add no characters to those
        // before them. faceFor() goes through them in this order.
        set->fallbacks = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
        FcPatternDestroy(pattern);
        return set;
    }

    // Null when FreeType did not start. It is not released with the cache, so it outlives the
    // faces in `sets_`.
    FT_Library library_ = nullptr;
    std::map<std::tuple<std::string, double, bool, bool>, std::unique_ptr<FaceSet>> sets_;
};

// `face` is borrowed from the font cache and lasts only as long as the caller's lock. `id` is a
// glyph index in that face, not a character.
struct PlacedGlyph {
    Face* face;
    unsigned id;
    FT_Pos x; // 26.6, from the line's left end
    FT_Pos y; // 26.6, up from the baseline
};

struct Line {
    std::vector<PlacedGlyph> glyphs;
    FT_Pos width = 0; // 26.6
};

// `lines` and `rightToLeft` grow together, one entry each per line. The two heights are whole
// pixels taken from the font's own face, so a taller fallback glyph does not move the lines apart.
struct Layout {
    std::vector<Line> lines;
    std::vector<bool> rightToLeft; // a line's paragraph reads right to left
    int ascent = 0;
    int lineHeight = 0;
};

bool isSpace(char32_t c)
{
    return c == ' ' || c == 0x3000 || c == 0xA0;
}

// Ideographs and kana break between any two characters, as CJK text has no spaces.
bool breaksAnywhere(char32_t c)
{
    // Also counted here are Hangul syllables, compatibility ideographs, half-width and full-width
    // forms, and planes 2 and 3.
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x20000 && c <= 0x3FFFF);
}

// Shapes p[from, to) with one face in one direction; calls out(glyph, position) for each glyph
// in visual order, left to right.
template <typename Out>
void shape(const std::u32string& p, size_t from, size_t to, Face* face, bool rtl, Out out)
{
    hb_buffer_t* buffer = hb_buffer_create();
    // HarfBuzz gets the whole paragraph with the run marked in it. It thus sees the letters on
    // both sides, which joining scripts need, and its cluster values are indexes into `p` rather
    // than into the run.
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(p.data()),
                        static_cast<int>(p.size()), static_cast<unsigned>(from),
                        static_cast<int>(to - from));
    hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_language(buffer, hb_language_from_string(kLanguage, -1));
    // Fills in only what is still unset, here the script; the direction from the bidi levels
    // stays.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(face->hb, buffer, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
    for (unsigned i = 0; i < n; ++i)
        out(info[i], pos[i]);
    hb_buffer_destroy(buffer);
}

// One paragraph's characters, their faces and bidi levels, broken into lines of at most
// `room` pixels.
void layParagraph(const std::u32string& p, FontCache& cache, FaceSet& set, double px, int room,
                  Layout& layout)
{
    const size_t n = p.size();
    // An empty paragraph still takes up a line, so a blank line in the caption keeps its height.
    if (n == 0) {
        layout.lines.emplace_back();
        layout.rightToLeft.push_back(false);
        return;
    }
    std::vector<FriBidiCharType> types(n);
    std::vector<FriBidiBracketType> brackets(n);
    std::vector<FriBidiLevel> levels(n);
    const auto* chars = reinterpret_cast<const FriBidiChar*>(p.data());
    fribidi_get_bidi_types(chars, static_cast<FriBidiStrIndex>(n), types.data());
    fribidi_get_bracket_types(chars, static_cast<FriBidiStrIndex>(n), types.data(),
                              brackets.data());
    // Leaves the direction to the first strongly directed character; the call below writes back
    // what it found.
    FriBidiParType direction = FRIBIDI_PAR_ON;
    // FriBidi reports failure as 0; the characters are then all put at level 0, left to right.
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(),
                                            static_cast<FriBidiStrIndex>(n), &direction,
                                            levels.data()) == 0)
        std::fill(levels.begin(), levels.end(), 0);
    const bool rtl = FRIBIDI_IS_RTL(direction);

    std::vector<Face*> faces(n);
    for (size_t i = 0; i < n; ++i) {
        // A mark stays in the face of the letter it sits on.
        const bool mark =
            i > 0 && hb_unicode_general_category(hb_unicode_funcs_get_default(), p[i]) ==
                         HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK;
        // Letter and mark can then be shaped in one run, where HarfBuzz can place the mark on the
        // letter.
        faces[i] = mark ? faces[i - 1] : cache.faceFor(set, p[i], px);
    }

    // Runs of one level and one face over [from, to).
    auto runsOf = [&](size_t from, size_t to) {
        std::vector<std::pair<size_t, size_t>> runs;
        // HarfBuzz shapes with one font and one direction at a time, so a change of face or level
        // ends a run.
        for (size_t i = from; i < to;) {
            size_t j = i + 1;
            while (j < to && levels[j] == levels[i] && faces[j] == faces[i])
                ++j;
            runs.emplace_back(i, j);
            i = j;
        }
        return runs;
    };

    // Each character's advance in the paragraph as a whole; a cluster's goes to its first one.
    std::vector<FT_Pos> advance(n, 0);
    std::vector<bool> clusterStart(n, false);
    for (auto [from, to] : runsOf(0, n))
        shape(p, from, to, faces[from], levels[from] & 1,
              [&](const hb_glyph_info_t& g, const hb_glyph_position_t& pos) {
                  // When "fi" becomes one glyph, its advance goes to the 'f'. The 'i' keeps 0 and
                  // starts no cluster, so no line is broken between the two.
                  advance[g.cluster] += pos.x_advance;
                  clusterStart[g.cluster] = true;
              });

    // Advances are in 26.6: a room of 100 pixels is 6400.
    const FT_Pos limit = static_cast<FT_Pos>(room) * 64;
    size_t start = 0;
    // Each turn lays out one line and takes at least one character, even when the room is narrower
    // than that character, so the loop ends.
    while (start < n) {
        FT_Pos width = 0; // without the spaces at its end
        FT_Pos withSpaces = 0;
        size_t lastBreak = start;
        size_t end = n;
        for (size_t i = start; i < n; ++i) {
            // The break lies before the first character after the spaces, which leaves the spaces
            // at the end of the upper line.
            if (i > start && (isSpace(p[i - 1]) && !isSpace(p[i])))
                lastBreak = i;
            else if (i > start && clusterStart[i] &&
                     (breaksAnywhere(p[i]) || breaksAnywhere(p[i - 1])))
                lastBreak = i;
            // Spaces count only once something visible follows. Two letters of 10 pixels and a
            // space of 5 fit a room of 20: `withSpaces` reaches 25, `width` stays 20.
            withSpaces += advance[i];
            if (!isSpace(p[i]))
                width = withSpaces;
            if (width > limit && i > start) {
                // A word too long for the line is cut where it overflows, then moved back to the
                // start of a cluster, so that a letter keeps its marks.
                end = lastBreak > start ? lastBreak : i;
                while (end > start + 1 && !clusterStart[end])
                    --end;
                break;
            }
        }
        size_t visibleEnd = end;
        while (visibleEnd > start && isSpace(p[visibleEnd - 1]))
            --visibleEnd;

        // The line's runs in the order they show (the bidi algorithm's rule L2); the spaces at
        // its end show nothing.
        auto runs = runsOf(start, visibleEnd);
        FriBidiLevel highest = 0, lowestOdd = 255;
        for (auto [from, to] : runs) {
            highest = std::max(highest, levels[from]);
            if (levels[from] & 1)
                lowestOdd = std::min(lowestOdd, levels[from]);
        }
        // From the highest level down, each stretch of runs at or above the level is reversed.
        // Runs A, 12, B at levels 1, 2, 1: level 2 turns 12 alone, level 1 turns all three, and
        // they show as B, 12, A. The order inside a run is left to shape().
        for (int level = highest; level >= lowestOdd && level > 0; --level)
            for (size_t i = 0; i < runs.size();) {
                if (levels[runs[i].first] < level) {
                    ++i;
                    continue;
                }
                size_t j = i;
                while (j < runs.size() && levels[runs[j].first] >= level)
                    ++j;
                std::reverse(runs.begin() + static_cast<long>(i),
                             runs.begin() + static_cast<long>(j));
                i = j;
            }

        Line line;
        // The first shaping only served to choose the breaks. A break may have cut a run, so the
        // line's own runs are shaped again for their glyphs.
        for (auto [from, to] : runs)
            shape(p, from, to, faces[from], levels[from] & 1,
                  [&](const hb_glyph_info_t& g, const hb_glyph_position_t& pos) {
                      // After shaping, `codepoint` holds the glyph's index in the face. The
                      // offsets move this glyph alone; the advance moves the ones after it.
                      line.glyphs.push_back(PlacedGlyph{faces[from], g.codepoint,
                                                        line.width + pos.x_offset, pos.y_offset});
                      line.width += pos.x_advance;
                  });
        layout.lines.push_back(std::move(line));
        layout.rightToLeft.push_back(rtl);
        start = end;
    }
}

Layout layOut(const QString& text, const CaptionFont& font, int room)
{
    // The caller must hold the cache's mutex, and keep it while it uses the Layout, whose glyphs
    // point to cached faces.
    FontCache& cache = FontCache::instance();
    FaceSet& set = cache.set(font);
    Layout layout;
    // With no usable font there are no lines, and the line height stays 0.
    if (!set.primary)
        return layout;
    const FT_Size_Metrics& m = set.primary->ft->size->metrics;
    // Both parts are rounded up to whole pixels. An ascender of 950 gives (950 + 63) / 64 = 15, a
    // descender of -250 gives 4, so lines are 19 pixels apart.
    layout.ascent = static_cast<int>((m.ascender + 63) / 64);
    layout.lineHeight = layout.ascent + static_cast<int>((-m.descender + 63) / 64);
    // Each paragraph is laid out on its own, as an edit field lays out its blocks.
    const QStringList paragraphs = QString(text).replace("\r\n", "\n").split('\n');
    for (const QString& paragraph : paragraphs) {
        // A tab (from a caption file) is a space; other control characters show nothing.
        std::u32string chars;
        // As UCS-4 a character outside the basic plane is one element, so the indexes used for
        // levels, faces and clusters agree.
        for (uint c : paragraph.toUcs4()) {
            if (c == '\t')
                chars.push_back(' ');
            else if (c >= 0x20 && (c < 0x7F || c > 0x9F))
                chars.push_back(c);
        }
        layParagraph(chars, cache, set, font.pixels(), room, layout);
    }
    return layout;
}

struct Rect {
    int x0, y0, x1, y1; // x1, y1 past the end
    // Rectangles that do not meet give one with its ends crossed; empty() reports it, and loops
    // over it do nothing.
    Rect intersected(const Rect& o) const
    {
        return Rect{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

void fill(RgbImage& image, Rect r, Rgb colour)
{
    // Cutting to the image first keeps the writes below inside its bytes.
    r = r.intersected(Rect{0, 0, image.width, image.height});
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) {
            uint8_t* p = image.bytes.data() + (static_cast<size_t>(y) * image.width + x) * 3;
            p[0] = colour.r;
            p[1] = colour.g;
            p[2] = colour.b;
        }
}

// Blends a glyph's coverage in `colour` at (left, top), inside `clip` only.
void drawGlyph(RgbImage& image, const FT_Bitmap& bitmap, int left, int top, Rgb colour,
               const Rect& clip)
{
    const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
    // Other pixel modes, such as colour bitmaps, draw nothing.
    if (!mono && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        return;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const int y = top + static_cast<int>(row);
        // `clip` is the only bound on the writes below, so it must lie inside the image.
        if (y < clip.y0 || y >= clip.y1)
            continue;
        const unsigned char* src = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
        for (unsigned col = 0; col < bitmap.width; ++col) {
            const int x = left + static_cast<int>(col);
            if (x < clip.x0 || x >= clip.x1)
                continue;
            // A mono row has its leftmost pixel in the highest bit: column 10 is bit 5 of byte 1.
            // A set bit counts as full coverage.
            const unsigned a = mono ? ((src[col / 8] >> (7 - col % 8)) & 1) * 255 : src[col];
            if (a == 0)
                continue;
            uint8_t* p = image.bytes.data() + (static_cast<size_t>(y) * image.width + x) * 3;
            const uint8_t c[3] = {colour.r, colour.g, colour.b};
            // The 127 rounds to the nearest value. Black over white at coverage 128 gives (255 *
            // 127 + 127) / 255 = 127, and coverage 255 gives exactly the text colour.
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<uint8_t>((p[k] * (255 - a) + c[k] * a + 127) / 255);
        }
    }
}

Rect textAreaOf(const CaptionLook& look)
{
    // A field of 200 by 60 with border 1 and margin 3 leaves (4, 4) to (196, 56). A small field
    // can leave an empty area, which the callers test for.
    const int inset = std::max(look.borderWidth, 0) + std::max(look.margin, 0);
    return Rect{inset, inset, look.fieldSize.width() - inset, look.fieldSize.height() - inset};
}

} // namespace

CaptionFontFile CaptionFontFileFor(const CaptionFont& font)
{
    FontCache& cache = FontCache::instance();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Uses the same cache entry as drawing, so this is the file the caption is drawn with. It is
    // returned by value, copied while the lock is still held.
    return cache.set(font).file;
}

RgbImage RenderCaption(const QString& text, const CaptionLook& look, int width, int height)
{
    const Rgb white{255, 255, 255};
    RgbImage image(width, height, white);
    const Rect outer{0, 0, look.fieldSize.width(), look.fieldSize.height()};
    // The field may be larger or smaller than the image: what is beyond the image is cut off, and
    // what is beyond the field stays white.
    const Rect field = outer.intersected(Rect{0, 0, image.width, image.height});
    if (field.empty())
        return image;
    fill(image, field, look.base);
    const int b = std::max(look.borderWidth, 0);
    if (b > 0) {
        // Each edge is placed by the full field and then cut, so a field wider than the image
        // loses its right edge instead of having it moved inward.
        fill(image, Rect{outer.x0, outer.y0, outer.x1, outer.y0 + b}.intersected(field),
             look.border);
        fill(image, Rect{outer.x0, outer.y1 - b, outer.x1, outer.y1}.intersected(field),
             look.border);
        fill(image, Rect{outer.x0, outer.y0, outer.x0 + b, outer.y1}.intersected(field),
             look.border);
        fill(image, Rect{outer.x1 - b, outer.y0, outer.x1, outer.y1}.intersected(field),
             look.border);
    }

    const Rect area = textAreaOf(look);
    if (area.empty())
        return image;
    // Text may run into the margin, as an overhanging glyph or a last line does, but not over the
    // border.
    const Rect clip = Rect{b, b, outer.x1 - b, outer.y1 - b}.intersected(field);

    FontCache& cache = FontCache::instance();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const Layout layout = layOut(text, look.font, area.x1 - area.x0);
    int y = area.y0;
    // Lines that would start below the visible field are not drawn.
    for (size_t i = 0; i < layout.lines.size() && y < field.y1; ++i, y += layout.lineHeight) {
        const Line& line = layout.lines[i];
        // A right-to-left paragraph is set against the right end of the area, the others against
        // the left.
        const FT_Pos x0 =
            static_cast<FT_Pos>(layout.rightToLeft[i] ? area.x1 * 64 - line.width : area.x0 * 64);
        const FT_Pos baseline = static_cast<FT_Pos>(y + layout.ascent) * 64;
        for (const PlacedGlyph& g : line.glyphs) {
            const FT_Pos x = x0 + g.x;
            // The pixel grid takes the whole pixels; the outline keeps the fraction.
            FT_Vector shift{x & 63, 0};
            // The transform stays on the shared face, so it is set anew for each glyph.
            FT_Set_Transform(g.face->ft, g.face->slanted ? &g.face->matrix : nullptr, &shift);
            // A glyph that fails to load leaves a gap; the others keep their places, which come
            // from the layout.
            if (FT_Load_Glyph(g.face->ft, g.id, kLoadFlags) != 0)
                continue;
            FT_GlyphSlot slot = g.face->ft->glyph;
            // Done between loading and rendering, so that the thickened outline is the one
            // rasterised.
            if (g.face->embolden)
                FT_GlyphSlot_Embolden(slot);
            if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
                continue;
            // `g.y` and `bitmap_top` count upward from the baseline while image rows count
            // downward, so both are subtracted.
            drawGlyph(image, slot->bitmap, static_cast<int>(x >> 6) + slot->bitmap_left,
                      static_cast<int>((baseline - g.y) >> 6) - slot->bitmap_top, look.text, clip);
        }
    }
    return image;
}

bool CaptionFits(const QString& text, const CaptionLook& look)
{
    const Rect area = textAreaOf(look);
    // Where there is no room for text, only an empty caption fits.
    if (area.empty())
        return text.isEmpty();
    FontCache& cache = FontCache::instance();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const Layout layout = layOut(text, look.font, area.x1 - area.x0);
    // As the edit field measures it: the lines from the top margin down to the border.
    const long bottom = area.y0 + static_cast<long>(layout.lines.size()) * layout.lineHeight;
    return bottom <= look.fieldSize.height() - std::max(look.borderWidth, 0);
}
