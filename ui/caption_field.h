// The caption field of the text window: a multi-line edit that looks as the caption strip is
// painted (RenderCaption), so that what the user types is what goes under the picture. While it
// is not being typed into it shows the painted strip itself; while it is, Qt's own edit in the
// same font, border, margin and colours. It never scrolls: what does not fit into the strip's
// field is refused, as an edit field without automatic vertical scrolling does.
#pragma once

#include "image/caption_render.h"

#include <QPlainTextEdit>

class CaptionField : public QPlainTextEdit
{
    Q_OBJECT
  public:
    explicit CaptionField(QWidget* parent = nullptr);

    // What RenderCaption needs to paint this field as it shows now: its font, colours, border,
    // margin and size.
    CaptionLook look() const;

    // True when every line of the text lies within the field.
    bool textFits() const;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

  private:
    // The strip shows the text from its top, so the field always does too.
    void showTop();
    template <typename Edit> void refuseOverflow(Edit edit);

    CaptionLook look_;
    bool editing_ = false;
};
