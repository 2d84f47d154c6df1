// The caption strip drawn without any widget or Qt GUI: the caption field as the user sees it
// (border, margins, font, colours, line breaks) painted once into a plain RGB picture with
// fontconfig (which font file), HarfBuzz (which glyphs where), FriBidi (which way a line runs)
// and FreeType (the glyphs' pixels). The text window and qamo-broadcast share this one drawing,
// so a caption looks the same, byte for byte, from both programs.
#pragma once

#include "image/rgb.h"

#include <QSize>
#include <QString>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Red, green, blue bytes, top row first, rows packed (width * 3 bytes each).
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;

    RgbImage() = default;
    RgbImage(int w, int h, Rgb fill);
    bool isEmpty() const { return width <= 0 || height <= 0; }
    QSize size() const { return QSize(width, height); }
    const uint8_t* row(int y) const { return bytes.data() + static_cast<size_t>(y) * width * 3; }
    Rgb pixel(int x, int y) const;
    friend bool operator==(const RgbImage&, const RgbImage&) = default;
};

// A font as the user chose it: the family's name, its size (pixels when pixelSize is set, else
// points at 96 dots an inch, as the window's screen shows them), bold, italic.
struct CaptionFont {
    std::string family = "DejaVu Sans";
    double pointSize = 9;
    int pixelSize = 0;
    bool bold = false;
    bool italic = false;

    CaptionFont() = default;
    CaptionFont(std::string name, double points, bool isBold = false, bool isItalic = false)
        : family(std::move(name)), pointSize(points), bold(isBold), italic(isItalic)
    {
    }
    // The window's font (a QFont from its font chooser) as the strip paints it, in this one
    // place; image/ itself names no Qt GUI type.
    template <typename QtFont>
    requires requires(const QtFont& f)
    {
        f.family().toStdString();
        f.pointSizeF();
        f.pixelSize();
        f.bold();
        f.italic();
    }
    CaptionFont(const QtFont& f)
        : family(f.family().toStdString()), pointSize(f.pointSizeF() > 0 ? f.pointSizeF() : 9),
          pixelSize(f.pixelSize() > 0 ? f.pixelSize() : 0), bold(f.bold()), italic(f.italic())
    {
    }

    double pixels() const;
    friend bool operator==(const CaptionFont&, const CaptionFont&) = default;
};

struct CaptionLook {
    CaptionFont font;
    Rgb text{0, 0, 0};
    Rgb base{255, 255, 255};
    Rgb border{0x80, 0x80, 0x80};
    int borderWidth = 1;
    int margin = 4;  // between the border and the text, as an edit field keeps it
    QSize fieldSize; // the field from its top-left corner; the rest of the image is white
};

// The font file fontconfig gives for a font, and whether it is another family than the one asked
// for (not installed: fontconfig's nearest).
struct CaptionFontFile {
    std::string path;
    int index = 0;
    std::string family;
    bool substituted = false;
};
CaptionFontFile CaptionFontFileFor(const CaptionFont& font);

// A width x height picture of the field holding `text`, lines wrapping at the field's right edge
// (a word too long for a line breaks anywhere), explicit line breaks kept, each line in the
// order its script reads (a paragraph that starts right to left is aligned right); what the field
// does not cover, and text below its bottom edge, is white. A character the font lacks is drawn
// from another installed font that has it, else as the font's missing-glyph box.
RgbImage RenderCaption(const QString& text, const CaptionLook& look, int width, int height);

// True when every line RenderCaption lays out for `text` lies within the field.
bool CaptionFits(const QString& text, const CaptionLook& look);
