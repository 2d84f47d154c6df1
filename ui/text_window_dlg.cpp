#include "ui/text_window_dlg.h"

#include "app/qamo_app.h"
#include "app/stream_callbacks.h"
#include "capture/capture_palette.h"
#include "image/caption_render.h"
#include "image/caption_strip.h"
#include "image/time_codes.h"
#include "ui/caption_field.h"

#include <QApplication>
#include <QHash>
#include <QPushButton>
#include <QTextCursor>
#include <algorithm>

namespace
{

// The window's layout before the main frame places it under the picture: the sizes of its
// template, in the pixels of its 8-point font.
constexpr QSize kWindowSize(305, 93);
constexpr QRect kFieldRect(0, 0, 192, 93);
constexpr QRect kUpdateRect(219, 15, 75, 23);
constexpr QRect kClearRect(219, 54, 75, 23);

// The wait cursor for as long as the object lives.
class WaitCursor
{
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

CTextWindowDlg::CTextWindowDlg(QWidget* parent)
    : QDialog(parent, Qt::Widget), m_pCaptionField(new CaptionField(this)),
      m_pUpdate(new QPushButton("Update", this)), m_pClear(new QPushButton("Clear", this))
{
    // A dialog is a window of its own unless told otherwise; this one lives inside the view.
    setWindowFlags(Qt::Widget);
    setObjectName("IDD_TEXT_WINDOW");
    m_pCaptionField->setObjectName("IDC_CAPTION_TEXT");
    m_pUpdate->setObjectName("IDC_UPDATE");
    m_pClear->setObjectName("IDC_CLEAR");
    // Enter belongs to the caption field, where it starts a new line.
    m_pUpdate->setAutoDefault(false);
    m_pClear->setAutoDefault(false);

    resize(kWindowSize);
    m_pCaptionField->setGeometry(kFieldRect);
    m_pUpdate->setGeometry(kUpdateRect);
    m_pClear->setGeometry(kClearRect);

    connect(m_pUpdate, &QPushButton::clicked, this, &CTextWindowDlg::OnUpdateStrip);
    connect(m_pClear, &QPushButton::clicked, this, &CTextWindowDlg::OnClearText);
    connect(m_pCaptionField, &QPlainTextEdit::textChanged, this,
            &CTextWindowDlg::OnChangeCaptionText);
    hide();
}

CTextWindowDlg::~CTextWindowDlg()
{
    if (m_bLiveCaption)
        SetFrameCaptionPainter(nullptr);
}

QFont CTextWindowDlg::GetCaptionFont() const
{
    return m_pCaptionField->font();
}

void CTextWindowDlg::SetCaptionFont(const QFont& font)
{
    m_fontField = font;
    m_pCaptionField->setFont(m_fontField);
}

QImage CTextWindowDlg::RenderStrip(int width, int height) const
{
    return RenderCaption(m_pCaptionField->toPlainText(), m_pCaptionField->look(), width, height);
}

void CTextWindowDlg::StoreStrip(const QImage& strip)
{
    const int S = theApp.m_nWindowHeight;
    const unsigned W = theApp.m_CapStatus.uiImageWidth;
    const unsigned H = theApp.m_CapStatus.uiImageHeight;
    if (theApp.m_nImageType == 0)
        StoreStripRows(strip, theApp.m_pImageBuffer, W, H, S, theApp.m_nImageBufferRows, 0);
    else if (theApp.m_nImageType == 1)
        StoreStripIndices(strip, theApp.m_pImageBuffer, W, H, S, theApp.m_nImageBufferRows,
                          theApp.m_CapStatus.hPalCurrent);
}

void CTextWindowDlg::PaintCaptionForFrame()
{
    const int S = theApp.m_nWindowHeight;
    const unsigned W = theApp.m_CapStatus.uiImageWidth;
    if (!m_bLiveCaption || !theApp.m_bTextWindow || !theApp.m_pImageBuffer || S <= 0 || W == 0)
        return;
    StoreStrip(RenderCaption(m_liveCaption.textNow(), m_liveLook, static_cast<int>(W), S));
}

void CTextWindowDlg::OnUpdateStrip()
{
    // What Update confirms is what goes under every frame: the text as it is now, in the field's
    // look now, whatever is typed or cleared until the next Update.
    const QString text = m_pCaptionField->toPlainText();
    m_bLiveCaption = HasTimeCodes(text);
    if (m_bLiveCaption) {
        m_liveCaption.setText(text);
        m_liveLook = m_pCaptionField->look();
        SetFrameCaptionPainter([this] { PaintCaptionForFrame(); });
    } else {
        SetFrameCaptionPainter(nullptr);
    }
    {
        WaitCursor wait;
        theApp.AllocImageBuffer();
        const int S = theApp.m_nWindowHeight;
        const unsigned W = theApp.m_CapStatus.uiImageWidth;
        if (theApp.m_pImageBuffer && S > 0 && W > 0) {
            // One rendering of the whole strip, not a read per pixel.
            const QImage strip = m_bLiveCaption ? RenderCaption(m_liveCaption.textNow(), m_liveLook,
                                                                static_cast<int>(W), S)
                                                : RenderStrip(static_cast<int>(W), S);
            StoreStrip(strip);
        }
    }
    m_pUpdate->setText("Updated");
}

void CTextWindowDlg::OnClearText()
{
    // Only the field: the picture keeps the caption of the last Update, its codes still running,
    // until Update confirms the new text.
    // As one edit, so that it can be undone like typing.
    QTextCursor cursor(m_pCaptionField->document());
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    m_pCaptionField->ensureCursorVisible();
}

void CTextWindowDlg::OnChangeCaptionText()
{
    m_pUpdate->setText("Update");
}

void CTextWindowDlg::reject() {}

int StoreStripIndices(const QImage& strip, BYTE* buffer, unsigned W, unsigned H, int S,
                      size_t rowsAllocated, HPALETTE hPal)
{
    if (!buffer || S <= 0 || W == 0 || rowsAllocated <= H)
        return 0;
    const QImage rgb = strip.convertToFormat(QImage::Format_RGB32);
    const size_t rows = std::min<size_t>(static_cast<size_t>(S), rowsAllocated - H);
    // A caption has few colours: each is looked up in the palette once.
    QHash<QRgb, BYTE> nearest;
    auto indexOf = [&](QRgb c) {
        auto it = nearest.constFind(c);
        if (it != nearest.constEnd())
            return *it;
        const UINT index = GetNearestPaletteIndex(hPal, RGB(static_cast<BYTE>(qRed(c)),
                                                            static_cast<BYTE>(qGreen(c)),
                                                            static_cast<BYTE>(qBlue(c))));
        return *nearest.insert(c, static_cast<BYTE>(index & 0xFF));
    };
    for (size_t y = 0; y < rows; ++y) {
        BYTE* dst = buffer + (H + y) * W;
        const bool inStrip = static_cast<int>(y) < rgb.height();
        const auto* src =
            inStrip ? reinterpret_cast<const QRgb*>(rgb.constScanLine(int(y))) : nullptr;
        for (unsigned x = 0; x < W; ++x) {
            // What the field does not cover reads as white.
            const QRgb c =
                (src && static_cast<int>(x) < rgb.width()) ? src[x] : qRgb(255, 255, 255);
            dst[x] = indexOf(c);
        }
    }
    return static_cast<int>(rows);
}
