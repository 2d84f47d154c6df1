/*
 * Edits the capture and preview intervals, the text window, the image type and the stale, archive
 * and timelapse settings. The constructor copies the settings into members, builds the controls,
 * fills them through OnInitDialog and then connects the edit reports. UpdateData moves the edit
 * fields, check boxes and radio buttons to and from the members and refuses bad values; the spin
 * boxes and the slider bypass it and are read directly in OnOK. OnOK writes the members to the
 * settings, so UpdateData(TRUE) must have passed first. Intervals also go to the capture window,
 * and a chosen font goes out through the CaptionFontAccess callbacks.
 */
#include "dialogs/video_setup.h"

#include "app/archive.h"
#include "app/timelapse.h"
#include "capture/capture_messages.h"
#include "capture/capture_records.h"
#include "dialogs/dialog_units.h"
#include "platform/message_box.h"
#include "ui/qamo_app.h"

#include <QCheckBox>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <cctype>

namespace
{
// Keeps the capture interval within a 32-bit int once it is in microseconds: 999 s is 999,000,000,
// while 2,148 s would already be too much.
constexpr float kMaxSeconds = 999.0f;
constexpr int kMinHeight = 77;
constexpr int kMaxHeight = 500;

// `font` is both the dialog's starting choice and its result; on Cancel it keeps its old value.
bool chooseWithQFontDialog(QFont& font, QWidget* owner)
{
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font, owner, QStringLiteral("Font"),
                                              QFontDialog::DontUseNativeDialog);
    if (ok)
        font = chosen;
    return ok;
}

// The one chooser behind OnFont, created on first use and returned by reference so that
// SetFontChooser can replace it.
CVideoSetup::FontChooser& fontChooser()
{
    static CVideoSetup::FontChooser chooser = chooseWithQFontDialog;
    return chooser;
}
} // namespace

CVideoSetup::FontChooser CVideoSetup::SetFontChooser(FontChooser chooser)
{
    FontChooser previous = fontChooser();
    // An empty chooser brings QFontDialog's back, so OnFont can call the stored one without
    // testing it.
    fontChooser() = chooser ? std::move(chooser) : FontChooser(chooseWithQFontDialog);
    return previous;
}

CVideoSetup::CVideoSetup(Settings& settings, CaptionFontAccess captionFont, QWidget* parent)
    : CPropertyPage(parent), m_settings(settings), m_captionFont(std::move(captionFont))
{
    // Single precision, as the intervals have always been shown.
    m_fCaptureRate = float(m_settings.m_nCapRate) * 0.000001f;
    // The preview interval is stored in milliseconds, the capture interval above in microseconds:
    // 1.5 s is 1500 here and 1,500,000 there. ApplyIntervals converts both back.
    m_fPreviewRate = float(m_settings.m_nFrameRate) * 0.001f;
    m_bEnableTextWindow = m_settings.m_bTextWindow;
    // The numbers are positions in the radio list of DoDataExchange: 0 is GIF, 1 is JPEG. Any
    // other type gives -1, for which OnOK leaves the stored type as it is.
    m_nImageRadio = m_settings.m_nImageType == ImageType::Rgb24           ? 1
                    : m_settings.m_nImageType == ImageType::PaletteIndex8 ? 0
                                                                          : -1;
    m_bKeepGoing = m_settings.m_bKeepGoing;
    m_strOnStale = m_settings.m_strOnStale;
    m_strOnRecover = m_settings.m_strOnRecover;
    m_strArchiveName = m_settings.m_strArchiveName;
    m_strArchiveEvery = m_settings.m_strArchiveEvery;
    m_strArchiveKeep = m_settings.m_strArchiveKeep;
    m_strTimelapseName = m_settings.m_strTimelapseName;
    m_strTimelapseLatest = m_settings.m_strTimelapseLatest;
    m_strTimelapseAt = m_settings.m_strTimelapseAt;
    m_strTimelapseFps = m_settings.m_strTimelapseFps;

    setWindowTitle(QStringLiteral("  Video  "));
    // Measures the font of this page, so every position below scales with it.
    const DialogUnits du(this);
    setMinimumSize(du.x(220), du.y(370));

    auto group = [&](const char* text, int x, int y, int w, int h) {
        du.place(new QGroupBox(QString::fromLatin1(text), this), x, y, w, h);
    };
    // Returns the label for callers that still align it or keep it, as the quality number does.
    auto label = [&](const char* text, int x, int y, int w, int h) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        du.place(l, x, y, w, h);
        return l;
    };
    // The boxes are siblings of the controls drawn inside them. Qt stacks later children on top,
    // so each box is made before its contents.
    group("Sample Rate", 7, 7, 206, 50);
    group("Text Window", 7, 62, 206, 52);
    group("Image Type", 7, 119, 206, 62);

    label("Capture Rate  Sec:", 17, 21, 80, 10);
    m_pCaptureRate = new QLineEdit(this);
    du.place(m_pCaptureRate, 100, 19, 50, 13);
    label("Preview Rate Sec:", 17, 38, 80, 10);
    m_pPreviewRate = new QLineEdit(this);
    du.place(m_pPreviewRate, 100, 36, 50, 13);

    m_pEnableTextWindow = new QCheckBox(QStringLiteral("Enable Text Window"), this);
    du.place(m_pEnableTextWindow, 17, 74, 100, 12);
    label("Window Height", 17, 94, 60, 10);
    m_spinWindowHeight = new QSpinBox(this);
    m_spinWindowHeight->setGroupSeparatorShown(false);
    du.place(m_spinWindowHeight, 80, 92, 40, 13);
    m_pFont = new QPushButton(QStringLiteral("Font"), this);
    du.place(m_pFont, 150, 90, 50, 15);

    m_pTypeGif = new QRadioButton(QStringLiteral("GIF"), this);
    du.place(m_pTypeGif, 17, 131, 40, 12);
    // GIF cannot be picked by the user; the button only shows a stored PaletteIndex8.
    m_pTypeGif->setEnabled(false);
    m_pTypeJpeg = new QRadioButton(QStringLiteral("JPEG"), this);
    du.place(m_pTypeJpeg, 17, 145, 40, 12);
    label("Quality", 95, 131, 40, 10)->setAlignment(Qt::AlignCenter);
    m_sliderQuality = new QSlider(Qt::Horizontal, this);
    m_sliderQuality->setTickPosition(QSlider::TicksAbove);
    du.place(m_sliderQuality, 65, 143, 100, 20);
    label("0", 63, 165, 10, 10);
    label("100", 155, 165, 20, 10);
    m_pQualityValue = label("", 170, 147, 30, 10);
    m_pQualityValue->setObjectName("qualityValue");
    connect(m_sliderQuality, &QSlider::valueChanged, m_pQualityValue,
            [this](int value) { m_pQualityValue->setNum(value); });

    m_pKeepGoing = new QCheckBox(QStringLiteral("Keep going after a failure"), this);
    du.place(m_pKeepGoing, 10, 187, 200, 12);

    // A picture that has not changed for too long: the user's own commands are told.
    label("Picture stale after", 10, 204, 66, 10);
    m_spinStaleSeconds = new QSpinBox(this);
    // From 0 to 604,800 seconds, which is one week.
    m_spinStaleSeconds->setRange(0, 7 * 24 * 3600);
    // Qt shows this text in place of the number at the minimum, so 0 reads as "never".
    m_spinStaleSeconds->setSpecialValueText(QStringLiteral("never"));
    m_spinStaleSeconds->setSuffix(QStringLiteral(" s"));
    m_spinStaleSeconds->setGroupSeparatorShown(false);
    du.place(m_spinStaleSeconds, 78, 202, 60, 13);
    label("When stale, run", 10, 221, 66, 10);
    m_pOnStale = new QLineEdit(this);
    du.place(m_pOnStale, 78, 219, 135, 13);
    label("When back, run", 10, 237, 66, 10);
    m_pOnRecover = new QLineEdit(this);
    du.place(m_pOnRecover, 78, 235, 135, 13);

    // Dated copies beside the live picture, and how long they stay on the server.
    group("Archive", 7, 253, 206, 62);
    label("Name", 17, 267, 40, 10);
    m_pArchiveName = new QLineEdit(this);
    // A placeholder is only a hint shown while the field is empty; the value read from it is still
    // an empty string.
    m_pArchiveName->setPlaceholderText(QStringLiteral("archive/%Y/%m/%d/cam-%H%M%S.jpg"));
    du.place(m_pArchiveName, 60, 265, 145, 13);
    label("Every", 17, 283, 40, 10);
    m_pArchiveEvery = new QLineEdit(this);
    // Shows the default without storing it: an untouched field keeps the setting empty.
    m_pArchiveEvery->setPlaceholderText(QString::fromLatin1(kDefaultArchiveEvery));
    m_pArchiveEvery->setToolTip(QStringLiteral("Pictures (10), or a time: 10s, 10m, 2h"));
    du.place(m_pArchiveEvery, 60, 281, 50, 13);
    label("Keep", 17, 299, 40, 10);
    m_pArchiveKeep = new QLineEdit(this);
    m_pArchiveKeep->setPlaceholderText(QStringLiteral("all"));
    m_pArchiveKeep->setToolTip(
        QStringLiteral("Days (14d) or the newest copies (2000); empty keeps them all"));
    du.place(m_pArchiveKeep, 60, 297, 50, 13);

    // A film of each day's copies, made once a day after its time.
    group("Timelapse", 7, 318, 206, 47);
    label("Name", 17, 332, 40, 10);
    m_pTimelapseName = new QLineEdit(this);
    m_pTimelapseName->setPlaceholderText(QStringLiteral("films/%Y-%m-%d.webm"));
    m_pTimelapseName->setToolTip(QStringLiteral("Empty: no film"));
    du.place(m_pTimelapseName, 60, 330, 80, 13);
    m_pTimelapseLatest = new QLineEdit(this);
    m_pTimelapseLatest->setPlaceholderText(QStringLiteral("films/latest.webm"));
    m_pTimelapseLatest->setToolTip(QStringLiteral("The film under this fixed name too"));
    du.place(m_pTimelapseLatest, 145, 330, 60, 13);
    label("After", 17, 348, 40, 10);
    m_pTimelapseAt = new QLineEdit(this);
    m_pTimelapseAt->setPlaceholderText(QString::fromLatin1(kDefaultTimelapseAt));
    du.place(m_pTimelapseAt, 60, 346, 50, 13);
    label("Pictures/s", 115, 348, 40, 10);
    m_pTimelapseFps = new QLineEdit(this);
    m_pTimelapseFps->setPlaceholderText(QString::number(kDefaultTimelapseFps));
    du.place(m_pTimelapseFps, 160, 346, 45, 13);

    connect(m_pEnableTextWindow, &QCheckBox::clicked, this, &CVideoSetup::OnEnableTextWindow);
    connect(m_pFont, &QPushButton::clicked, this, &CVideoSetup::OnFont);

    // Needs every control built. The reports are connected afterwards because valueChanged also
    // fires when code sets a value, and the starting values are not edits.
    OnInitDialog();
    ReportEdits();
}

CVideoSetup::~CVideoSetup() = default;

void CVideoSetup::ReportEdits()
{
    auto modified = [this] { SetModified(); };
    for (QLineEdit* edit : {m_pCaptureRate, m_pPreviewRate, m_pOnStale, m_pOnRecover,
                            m_pArchiveName, m_pArchiveEvery, m_pArchiveKeep, m_pTimelapseName,
                            m_pTimelapseLatest, m_pTimelapseAt, m_pTimelapseFps})
        connect(edit, &QLineEdit::textEdited, this, modified);
    // The list's type is spelled out because check boxes and radio buttons are different classes,
    // from which a common base pointer would not be deduced.
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
             m_pEnableTextWindow, m_pTypeGif, m_pTypeJpeg, m_pKeepGoing})
        connect(button, &QAbstractButton::clicked, this, modified);
    // These signals fire for changes made by code too. After construction nothing on this page
    // sets the three controls, so what arrives comes from outside it.
    connect(m_spinWindowHeight, &QSpinBox::valueChanged, this, modified);
    connect(m_spinStaleSeconds, &QSpinBox::valueChanged, this, modified);
    connect(m_sliderQuality, &QSlider::valueChanged, this, modified);
}

// Runs in both directions: members to controls, or controls to members with checks. A field that
// takes part in a check must be exchanged before it, since the checks read the members.
void CVideoSetup::DoDataExchange(CDataExchange& dx)
{
    DDX_Text(dx, m_pCaptureRate, m_fCaptureRate);
    DDV_MinMaxFloat(dx, m_pCaptureRate, m_fCaptureRate, 0.0f, kMaxSeconds);
    DDX_Text(dx, m_pPreviewRate, m_fPreviewRate);
    DDV_MinMaxFloat(dx, m_pPreviewRate, m_fPreviewRate, 0.0f, kMaxSeconds);
    DDX_Check(dx, m_pEnableTextWindow, m_bEnableTextWindow);
    // The list's order defines m_nImageRadio and must match the constructor and OnOK.
    DDX_Radio(dx, {m_pTypeGif, m_pTypeJpeg}, m_nImageRadio);
    DDX_Check(dx, m_pKeepGoing, m_bKeepGoing);
    DDX_Text(dx, m_pOnStale, m_strOnStale);
    DDX_Text(dx, m_pOnRecover, m_strOnRecover);
    DDX_Text(dx, m_pArchiveName, m_strArchiveName);
    DDX_Text(dx, m_pArchiveEvery, m_strArchiveEvery);
    DDX_Text(dx, m_pArchiveKeep, m_strArchiveKeep);
    std::string why;
    // Checked only when reading the controls, and only while nothing earlier was refused, so that
    // the first bad field is the one reported.
    if (dx.m_bSaveAndValidate && dx.ok() &&
        !ArchiveRulesFrom(m_strArchiveName, m_strArchiveEvery, m_strArchiveKeep, why)) {
        // The three texts are judged together and only a reason comes back, so the parts are tried
        // singly to find the field. A bad pattern blames the name, then an Every that is filled in
        // but does not parse blames that field. If Keep parses as well, only the name is left:
        // with a good pattern, "10m" and "14d", the name is blamed.
        QLineEdit* field = !WhyNotArchivePattern(m_strArchiveName).empty() ? m_pArchiveName
                           : !m_strArchiveEvery.empty() && !ParseArchiveEvery(m_strArchiveEvery)
                               ? m_pArchiveEvery
                           : ParseArchiveKeep(m_strArchiveKeep) ? m_pArchiveName // no date in it
                                                                : m_pArchiveKeep;
        // Makes a sentence of the reason: "no date" would become "No date.". The cast matters
        // because toupper is undefined for a negative char.
        why[0] = char(std::toupper(static_cast<unsigned char>(why[0])));
        dx.Fail(field, QString::fromStdString(why + "."));
        // The timelapse fields are not read this time, so their members keep their earlier values.
        return;
    }
    DDX_Text(dx, m_pTimelapseName, m_strTimelapseName);
    DDX_Text(dx, m_pTimelapseLatest, m_strTimelapseLatest);
    DDX_Text(dx, m_pTimelapseAt, m_strTimelapseAt);
    DDX_Text(dx, m_pTimelapseFps, m_strTimelapseFps);
    // The archive's name takes part because the film is made from its copies. The store and the
    // cap have no field here and come straight from the settings.
    if (dx.m_bSaveAndValidate && dx.ok() &&
        !TimelapseRulesFrom(m_strArchiveName, m_strTimelapseName, m_strTimelapseLatest,
                            m_strTimelapseAt, m_strTimelapseFps, m_settings.m_strTimelapseStore,
                            m_settings.m_strTimelapseCap, why)) {
        // Takes the reasons of the trials below, so that `why` keeps the one to be shown.
        std::string scratch;
        // Repeats the check with another time and rate to find the field at fault. If it fails
        // with both empty, the names are blamed; if it fails once the time is back, the time is.
        // With good names, a good time and a bad rate both trials pass, which leaves the rate.
        auto takes = [&](const std::string& at, const std::string& fps) {
            return TimelapseRulesFrom(m_strArchiveName, m_strTimelapseName, m_strTimelapseLatest,
                                      at, fps, m_settings.m_strTimelapseStore,
                                      m_settings.m_strTimelapseCap, scratch)
                .has_value();
        };
        // The names (or the archive they need), else the time, else the rate.
        QLineEdit* field = !takes("", "")                ? m_pTimelapseName
                           : !takes(m_strTimelapseAt, "") ? m_pTimelapseAt
                                                          : m_pTimelapseFps;
        why[0] = char(std::toupper(static_cast<unsigned char>(why[0])));
        dx.Fail(field, QString::fromStdString(why + "."));
    }
}

// FALSE fills the controls from the members; TRUE reads and checks them, and returns FALSE when a
// value was refused.
BOOL CVideoSetup::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(bSaveAndValidate != FALSE);
    DoDataExchange(dx);
    return dx.ok() ? TRUE : FALSE;
}

void CVideoSetup::OnInitDialog()
{
    UpdateData(FALSE);
    // The range comes before the value, because setValue clamps to the current range: with
    // QSpinBox's default maximum of 99, a stored 200 would turn into 99.
    m_spinWindowHeight->setRange(kMinHeight, kMaxHeight);
    // Only the low 16 bits of the stored height count, so 65,736 gives 200. The spin box then
    // clamps the result, and a stored 50 shows as 77.
    m_spinWindowHeight->setValue(int(uint16_t(m_settings.m_nWindowHeight)));
    m_spinStaleSeconds->setValue(m_settings.m_nStaleSeconds);
    // Reads the fields straight back, so that the members hold the values as shown and the
    // starting values go through the same checks.
    UpdateData(TRUE);
    EnableTextWindowControls();
    // Set before the value for the same reason: a slider's default maximum is 99, which would cut
    // a quality of 100.
    m_sliderQuality->setRange(0, 100);
    m_sliderQuality->setTickInterval(10);
    m_sliderQuality->setValue(m_settings.m_nQuality);
    // The label is set here as well because valueChanged is silent when nothing changes: a stored
    // quality of 0 equals the slider's starting value and would leave the label blank.
    m_pQualityValue->setNum(m_sliderQuality->value());
}

// Goes by the member, not the check box, so the box must have been read with UpdateData(TRUE)
// before.
void CVideoSetup::EnableTextWindowControls()
{
    const bool enable = m_bEnableTextWindow != FALSE;
    m_spinWindowHeight->setEnabled(enable);
    m_pFont->setEnabled(enable);
}

void CVideoSetup::OnEnableTextWindow()
{
    UpdateData(TRUE);
    EnableTextWindowControls();
}

void CVideoSetup::OnFont()
{
    QFont font;
    // The access object may be default-made with empty functions, so `get` is tested before it is
    // called.
    if (!m_captionFont.get || !m_captionFont.get(font)) {
        // Without a driver there is no text window whose font could be chosen.
        ShowMessageBox("The caption font can be chosen once a capture driver is connected.");
        return;
    }
    // A font already chosen on this page takes precedence over the one the text window gave.
    if (m_bFontChanged)
        font = m_fontCaption;
    if (!fontChooser()(font, this))
        return;
    // Only kept here; the text window gets it in OnOK. Cancel returned above and changed neither
    // the font nor the flag.
    m_fontCaption = font;
    m_bFontChanged = TRUE;
    SetModified();
}

void CVideoSetup::ApplyIntervals()
{
    const int microseconds = SecondsToUnits(m_fCaptureRate, 1000000);
    // The current setup is fetched first, so that only the frame interval changes and the other
    // parameters go back as they were.
    capCaptureGetSetup(theApp.m_hCapWnd, theApp.m_CaptureParms);
    theApp.m_CaptureParms.dwRequestMicroSecPerFrame = DWORD(microseconds);
    capCaptureSetSetup(theApp.m_hCapWnd, theApp.m_CaptureParms);
    m_settings.m_nCapRate = microseconds;

    // The preview interval goes out as a message of its own, in milliseconds: 0.5 s is 500.
    const int milliseconds = SecondsToUnits(m_fPreviewRate, 1000);
    capSendMessage(theApp.m_hCapWnd, WM_CAP_SET_PREVIEWRATE, WPARAM(milliseconds));
    m_settings.m_nFrameRate = milliseconds;
}

void CVideoSetup::OnOK()
{
    // Nothing of the driver's: kept with or without one.
    m_settings.m_bKeepGoing = m_bKeepGoing;
    // Read from the spin box itself, as DoDataExchange does not cover it.
    m_settings.m_nStaleSeconds = m_spinStaleSeconds->value();
    m_settings.m_strOnStale = m_strOnStale;
    m_settings.m_strOnRecover = m_strOnRecover;
    m_settings.m_strArchiveName = m_strArchiveName;
    m_settings.m_strArchiveEvery = m_strArchiveEvery;
    m_settings.m_strArchiveKeep = m_strArchiveKeep;
    m_settings.m_strTimelapseName = m_strTimelapseName;
    m_settings.m_strTimelapseLatest = m_strTimelapseLatest;
    m_settings.m_strTimelapseAt = m_strTimelapseAt;
    m_settings.m_strTimelapseFps = m_strTimelapseFps;
    // Without a driver the image type, quality, text window and font below are neither stored nor
    // applied.
    if (!theApp.m_bCapConnected)
        return;
    ApplyIntervals();
    // With -1 neither branch runs and the stored type stays.
    if (m_nImageRadio == 1)
        m_settings.m_nImageType = ImageType::Rgb24;
    else if (m_nImageRadio == 0)
        m_settings.m_nImageType = ImageType::PaletteIndex8;
    m_settings.m_nQuality = m_sliderQuality->value();

    const int height = int(uint16_t(m_spinWindowHeight->value()));
    // The text window is laid out again only when its height or its switch differs from the
    // settings, which are updated before the frame is called.
    if (height != m_settings.m_nWindowHeight || m_bEnableTextWindow != m_settings.m_bTextWindow) {
        m_settings.m_bTextWindow = m_bEnableTextWindow;
        m_settings.m_nWindowHeight = height;
        if (AppMainFrame* frame = theApp.GetMainFrame())
            frame->PositionTextWindow(FALSE);
    }
    // `set` may be empty, as in a default-made access object; without a choice on this page the
    // font is not touched.
    if (m_bFontChanged && m_captionFont.set)
        m_captionFont.set(m_fontCaption);
}

// Returns TRUE whatever happens, because values are refused earlier, in OnKillActive.
BOOL CVideoSetup::OnApply()
{
    OnOK();
    // The intervals are kept even without a driver, for the next time one is connected.
    ApplyIntervals();
    return TRUE;
}
