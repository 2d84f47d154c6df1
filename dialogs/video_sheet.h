// Transfer Parameters: the Video and Palette pages with OK, Cancel and Apply. A page's values
// must pass before another page is shown or the sheet is confirmed; OK applies every page that
// has been shown, Cancel none.
#pragma once

#include "dialogs/video_palette.h"
#include "dialogs/video_setup.h"

#include <QDialog>

class QDialogButtonBox;
class QPushButton;
class QTabWidget;

class CVideo : public QDialog
{
  public:
    // Its pages edit `settings`; they act on the capture window and the text window as they
    // are applied.
    CVideo(const QString& caption, QWidget* parent, int selectPage, Settings& settings,
           CaptionFontAccess captionFont = {});
    ~CVideo() override;

    // OK: the shown page's values must pass, then every page that has been shown is applied.
    void accept() override;
    // Apply, enabled by an edit on a page: as OK, but the sheet stays open.
    void OnApplyNow();
    // Selects a page, as clicking its tab does; false when the current page's values do not pass.
    bool SetActivePage(int index);

    QTabWidget* tabs() const { return m_pTabs; }
    QPushButton* okButton() const;
    QPushButton* applyButton() const;
    // Whether the Palette page has been shown (only a shown page is applied).
    bool paletteShown() const { return m_bPaletteShown; }

    CVideoSetup m_pageVideo;
    CVideoPalette m_pagePalette;

  private:
    BOOL KillActive(int index);
    // The shown page's values must pass; then every page that has been shown is applied.
    BOOL ApplyPages();
    void OnTabChanged(int index);

    QTabWidget* m_pTabs;
    QDialogButtonBox* m_pButtons;
    int m_nActive = 0;
    bool m_bPaletteShown = false;
    bool m_bReverting = false;
};
