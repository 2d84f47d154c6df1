// The caption strip drawn without any widget: the caption field as the user sees it (border,
// margins, font, colours, line breaks) painted once into an off-screen image. The text window
// and qamo-broadcast share this one drawing, so a caption looks the same from both programs.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>

struct CaptionLook {
    QFont font;
    QColor text = Qt::black;
    QColor base = Qt::white;
    QColor border = QColor(0x80, 0x80, 0x80);
    int borderWidth = 1;
    int margin = 4;  // between the border and the text, as an edit field keeps it
    QSize fieldSize; // the field from its top-left corner; the rest of the image is white
};

// A width x height image (RGB888) of the field holding `text`, lines wrapping at the field's
// right edge (a word too long for a line breaks anywhere), explicit line breaks kept; what the
// field does not cover, and text below its bottom edge, is white.
QImage RenderCaption(const QString& text, const CaptionLook& look, int width, int height);
