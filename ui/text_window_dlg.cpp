#include "ui/text_window_dlg.h"

#include "ui/qamo_app.h"
#include "ui/stream_callbacks.h"
#include "image/caption_render.h"
#include "ui/caption_field.h"

#include <QApplication>
#include <QPushButton>
#include <QTextCursor>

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

CTextWindowDlg::~CTextWindowDlg() = default;

QFont CTextWindowDlg::GetCaptionFont() const
{
    return m_pCaptionField->font();
}

void CTextWindowDlg::SetCaptionFont(const QFont& font)
{
    m_fontField = font;
    m_pCaptionField->setFont(m_fontField);
}

RgbImage CTextWindowDlg::RenderStrip(int width, int height) const
{
    return RenderCaption(m_pCaptionField->toPlainText(), m_pCaptionField->look(), width, height);
}

void CTextWindowDlg::PaintCaptionForFrame()
{
    if (m_bLiveCaption && theApp.m_bTextWindow)
        m_liveCaption.paintStrip(theApp);
}

void CTextWindowDlg::OnUpdateStrip()
{
    // What Update confirms is what goes under every frame: the text as it is now, in the field's
    // look now, whatever is typed or cleared until the next Update.
    const QString text = m_pCaptionField->toPlainText();
    m_liveCaption.setText(text);
    m_liveCaption.setLook(m_pCaptionField->look());
    m_bLiveCaption = m_liveCaption.isLive();
    {
        WaitCursor wait;
        theApp.AllocImageBuffer();
        // A caption without codes goes as typed: "100%%" stays so.
        if (m_bLiveCaption)
            m_liveCaption.paintStrip(theApp);
        else
            LiveCaption::paintText(theApp, text, m_liveCaption.look());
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
