// The text window: the caption field under the live picture with its Update and Clear buttons.
// Update paints the field, as it shows, into the caption strip rows of the image buffer; a caption
// with time codes is painted again for every frame from then on, the codes expanded.
#pragma once

#include "app/live_caption.h"
#include "capture/capture_records.h"
#include "platform/types.h"
#include "ui/command_ids.h"

#include <QDialog>
#include <QFont>
#include <QImage>

class CaptionField;
class QPushButton;

inline constexpr UINT IDC_CAPTION_TEXT = 1037;
inline constexpr UINT IDC_UPDATE = 1038;
inline constexpr UINT IDC_CLEAR = 1039;

class CTextWindowDlg : public QDialog
{
    Q_OBJECT
  public:
    static constexpr UINT IDD = IDD_TEXT_WINDOW;

    // A child window of `parent` (the view), hidden until the main frame places and shows it.
    explicit CTextWindowDlg(QWidget* parent = nullptr);
    ~CTextWindowDlg() override;

    CaptionField* captionField() const { return m_pCaptionField; }
    QPushButton* updateButton() const { return m_pUpdate; }
    QPushButton* clearButton() const { return m_pClear; }

    // The caption field's font, and a new one for it (the Video page's Font button). The field
    // keeps the font it is given until it gets another.
    QFont GetCaptionFont() const;
    void SetCaptionFont(const QFont& font);

    // The strip as Update draws it: the field as it shows, from its top-left corner, width x
    // height pixels, white where the field does not reach.
    RgbImage RenderStrip(int width, int height) const;

    // The caption confirmed by the last Update, in the field's look then, and whether it is
    // painted for every frame (it holds time codes). Tests set its clock.
    LiveCaption& liveCaption() { return m_liveCaption; }
    bool IsCaptionLive() const { return m_bLiveCaption; }
    // The confirmed caption, its codes expanded now, into the strip rows; nothing while the
    // strip is off.
    void PaintCaptionForFrame();

    void OnUpdateStrip();
    void OnClearText();
    void OnChangeCaptionText();

    // Escape and other cancel requests leave the text window as it is.
    void reject() override;

    QFont m_fontField;

  private:
    CaptionField* m_pCaptionField;
    QPushButton* m_pUpdate;
    QPushButton* m_pClear;
    LiveCaption m_liveCaption;
    bool m_bLiveCaption = false;
};
