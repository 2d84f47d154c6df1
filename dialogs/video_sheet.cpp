/*
 * Holds the two pages in tabs and decides when their values are checked and applied. Leaving a
 * page, OK and Apply all pass through KillActive, which reads and checks the page in front;
 * ApplyPages then has the pages write their settings. m_nActive is the last page accepted as
 * current and can briefly differ from the tab widget's index during a switch.
 */
#include "dialogs/video_sheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

CVideo::CVideo(const QString& caption, QWidget* parent, int selectPage, Settings& settings,
               CaptionFontAccess captionFont)
    : QDialog(parent), m_pageVideo(settings, std::move(captionFont)), m_pagePalette(settings)
{
    setWindowTitle(caption);
    m_pTabs = new QTabWidget(this);
    m_pTabs->addTab(&m_pageVideo, m_pageVideo.windowTitle());
    m_pTabs->addTab(&m_pagePalette, m_pagePalette.windowTitle());
    m_pButtons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    // Apply waits for an edit on a page, and applies every page that has been shown.
    applyButton()->setEnabled(false);
    for (CPropertyPage* page : std::initializer_list<CPropertyPage*>{&m_pageVideo, &m_pagePalette})
        page->OnModified([this] { applyButton()->setEnabled(true); });
    connect(applyButton(), &QPushButton::clicked, this, &CVideo::OnApplyNow);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pTabs);
    layout->addWidget(m_pButtons);
    // The sheet takes its size from the layout and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Any number other than 1 opens the Video page.
    m_nActive = selectPage == 1 ? 1 : 0;
    // Selected before currentChanged is connected, so that opening on the Palette page does not
    // check the Video page.
    m_pTabs->setCurrentIndex(m_nActive);
    m_bPaletteShown = m_nActive == 1;
    connect(m_pTabs, &QTabWidget::currentChanged, this, &CVideo::OnTabChanged);
    connect(m_pButtons, &QDialogButtonBox::accepted, this, &CVideo::accept);
    connect(m_pButtons, &QDialogButtonBox::rejected, this, &CVideo::reject);
}

CVideo::~CVideo()
{
    // The pages are members; take them out of the tab widget before it deletes its children.
    m_pTabs->removeTab(1);
    // The last tab went first, since removing tab 0 would have moved the Palette page to index 0.
    m_pTabs->removeTab(0);
    m_pageVideo.setParent(nullptr);
    m_pagePalette.setParent(nullptr);
}

QPushButton* CVideo::okButton() const
{
    return m_pButtons->button(QDialogButtonBox::Ok);
}

QPushButton* CVideo::applyButton() const
{
    return m_pButtons->button(QDialogButtonBox::Apply);
}

BOOL CVideo::KillActive(int index)
{
    return index == 1 ? m_pagePalette.OnKillActive() : m_pageVideo.OnKillActive();
}

void CVideo::OnTabChanged(int index)
{
    // Switching back below emits currentChanged again from inside this call; the flag stops that
    // nested call from checking the refused page a second time.
    if (m_bReverting)
        return;
    if (!KillActive(m_nActive)) {
        // The page whose value was refused stays in front, its field focused.
        m_bReverting = true;
        m_pTabs->setCurrentIndex(m_nActive);
        m_bReverting = false;
        return;
    }
    m_nActive = index;
    if (index == 1)
        m_bPaletteShown = true;
}

bool CVideo::SetActivePage(int index)
{
    m_pTabs->setCurrentIndex(index);
    // OnTabChanged has already run by now, so a refusal shows as the old index.
    return m_pTabs->currentIndex() == index;
}

BOOL CVideo::ApplyPages()
{
    // Checking the page in front is enough, because the other one had to pass when it was left.
    if (!KillActive(m_nActive))
        return FALSE;
    m_pageVideo.OnApply();
    if (m_bPaletteShown)
        m_pagePalette.OnApply();
    return TRUE;
}

void CVideo::OnApplyNow()
{
    // After a refusal Apply stays enabled; after a success it waits for the next edit.
    if (ApplyPages())
        applyButton()->setEnabled(false);
}

void CVideo::accept()
{
    // A refused value skips QDialog::accept, and the sheet stays open.
    if (ApplyPages())
        QDialog::accept();
}
