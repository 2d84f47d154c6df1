// The view: it fills the frame's client area and holds the capture window at its origin with the
// text window under it. Its one job is scrolling them when they do not fit, with its own line
// (10 pixels) and page (a fifth of the range) steps.
#pragma once

#include <QAbstractScrollArea>

class CQAMOView : public QAbstractScrollArea
{
    Q_OBJECT
  public:
    explicit CQAMOView(QWidget* parent = nullptr);

    // The parent of the capture window and the text window; it moves them when it scrolls.
    QWidget* contents() const { return viewport(); }

    // Both ranges from what the contents show (the picture, the text window when it is shown,
    // with its button column) and the client size.
    void UpdateScrollRanges();
    // The size from the origin of the contents to the far edges of what is shown.
    QSize shownExtent() const;

    // Scroll codes, as the scroll bars send them.
    enum ScrollCode {
        SB_LINEUP = 0,
        SB_LINEDOWN = 1,
        SB_PAGEUP = 2,
        SB_PAGEDOWN = 3,
        SB_THUMBPOSITION = 4,
        SB_THUMBTRACK = 5,
        SB_TOP = 6,
        SB_BOTTOM = 7,
        SB_ENDSCROLL = 8,
    };
    void OnVScroll(int nSBCode, int nPos);
    void OnHScroll(int nSBCode, int nPos);

    int m_nVScrollPos = 0;
    int m_nHScrollPos = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    void scrollAxis(QScrollBar* bar, int& position, int code, int thumb);
    void routeActions(QScrollBar* bar, bool vertical);
};
