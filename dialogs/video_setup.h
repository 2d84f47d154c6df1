// The Video page of Transfer Parameters: the capture and preview intervals in seconds, the caption
// strip's switch, height and font, the image type and the JPEG quality, whether a transfer
// keeps going after a failure, when its picture counts as stale and what is then run, and the
// archive of dated copies beside it (its name, how often, how many are kept) and the day's film
// of them (its names, its time, its rate; where the copies are kept is the profile's). It starts
// from the application object's values and writes them back, and to the capture window, when
// applied.
#pragma once

#include "dialogs/data_exchange.h"
#include "dialogs/property_page.h"
#include "platform/types.h"

#include <QFont>
#include <functional>

struct Settings;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

inline constexpr UINT IDD_VIDEO_SETUP = 136;

// The caption field's font, which lives in the main window's text window: `get` gives it (false
// when there is no text window), `set` gives the field a new one.
struct CaptionFontAccess {
    std::function<bool(QFont&)> get;
    std::function<void(const QFont&)> set;
};

class CVideoSetup : public CPropertyPage
{
  public:
    // The font chooser: shows `font` and writes the choice back into it; false on Cancel.
    using FontChooser = std::function<bool(QFont& font, QWidget* owner)>;

    // Edits `settings`: the intervals, the strip, the image type and quality, keep going.
    explicit CVideoSetup(Settings& settings, CaptionFontAccess captionFont = {},
                         QWidget* parent = nullptr);

  private:
    Settings& m_settings;

  public:
    ~CVideoSetup() override;

    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    // Leaving the page or OK: the values must pass.
    BOOL OnKillActive() { return UpdateData(TRUE); }
    void OnEnableTextWindow();
    void OnFont();
    void OnOK();
    BOOL OnApply();

    // Replaces the font chooser (tests); returns the previous one. The default is QFontDialog's.
    static FontChooser SetFontChooser(FontChooser chooser);

    QLineEdit* captureRateEdit() const { return m_pCaptureRate; }
    QLineEdit* previewRateEdit() const { return m_pPreviewRate; }
    QCheckBox* enableTextWindowBox() const { return m_pEnableTextWindow; }
    QSpinBox* windowHeightSpin() const { return m_spinWindowHeight; }
    QPushButton* fontButton() const { return m_pFont; }
    QRadioButton* gifButton() const { return m_pTypeGif; }
    QRadioButton* jpegButton() const { return m_pTypeJpeg; }
    QSlider* qualitySlider() const { return m_sliderQuality; }
    QLabel* qualityValueLabel() const { return m_pQualityValue; }
    QCheckBox* keepGoingBox() const { return m_pKeepGoing; }
    QSpinBox* staleSecondsSpin() const { return m_spinStaleSeconds; }
    QLineEdit* onStaleEdit() const { return m_pOnStale; }
    QLineEdit* onRecoverEdit() const { return m_pOnRecover; }
    QLineEdit* archiveNameEdit() const { return m_pArchiveName; }
    QLineEdit* archiveEveryEdit() const { return m_pArchiveEvery; }
    QLineEdit* archiveKeepEdit() const { return m_pArchiveKeep; }
    QLineEdit* timelapseNameEdit() const { return m_pTimelapseName; }
    QLineEdit* timelapseLatestEdit() const { return m_pTimelapseLatest; }
    QLineEdit* timelapseAtEdit() const { return m_pTimelapseAt; }
    QLineEdit* timelapseFpsEdit() const { return m_pTimelapseFps; }

    float m_fCaptureRate;
    float m_fPreviewRate;
    BOOL m_bEnableTextWindow;
    int m_nImageRadio;
    BOOL m_bKeepGoing;
    std::string m_strOnStale;
    std::string m_strOnRecover;
    std::string m_strArchiveName;
    std::string m_strArchiveEvery;
    std::string m_strArchiveKeep;
    std::string m_strTimelapseName;
    std::string m_strTimelapseLatest;
    std::string m_strTimelapseAt;
    std::string m_strTimelapseFps;
    QFont m_fontCaption;
    BOOL m_bFontChanged = FALSE;

  private:
    void DoDataExchange(CDataExchange& dx);
    void OnInitDialog();
    void EnableTextWindowControls();
    // Every edit of the user's tells the sheet.
    void ReportEdits();
    void ApplyIntervals();

    CaptionFontAccess m_captionFont;
    QSpinBox* m_spinWindowHeight;
    QSlider* m_sliderQuality;
    QLabel* m_pQualityValue; // the slider's number
    QLineEdit* m_pCaptureRate;
    QLineEdit* m_pPreviewRate;
    QCheckBox* m_pEnableTextWindow;
    QPushButton* m_pFont;
    QRadioButton* m_pTypeGif;
    QRadioButton* m_pTypeJpeg;
    QCheckBox* m_pKeepGoing;
    QSpinBox* m_spinStaleSeconds;
    QLineEdit* m_pOnStale;
    QLineEdit* m_pOnRecover;
    QLineEdit* m_pArchiveName;
    QLineEdit* m_pArchiveEvery;
    QLineEdit* m_pArchiveKeep;
    QLineEdit* m_pTimelapseName;
    QLineEdit* m_pTimelapseLatest;
    QLineEdit* m_pTimelapseAt;
    QLineEdit* m_pTimelapseFps;
};
