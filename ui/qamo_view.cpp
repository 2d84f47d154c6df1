#include "ui/qamo_view.h"

#include "app/qamo_app.h"

#include <QScrollBar>
#include <cstdint>

namespace
{

// The column of the text window's two buttons, right of the picture.
constexpr int kButtonColumn = 100;
constexpr int kLineStep = 10;

} // namespace

CQAMOView::CQAMOView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName("CQAMOView");
    setFrameShape(QFrame::NoFrame);
    viewport()->setObjectName("CQAMOViewContents");
    routeActions(verticalScrollBar(), true);
    routeActions(horizontalScrollBar(), false);
}

void CQAMOView::routeActions(QScrollBar* bar, bool vertical)
{
    // The bar's own step is replaced by ours: the action has moved the slider but not yet its
    // value, so the position can still be set to what our step says.
    connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar, vertical](int action) {
        int code = SB_ENDSCROLL;
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            code = SB_LINEUP;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            code = SB_LINEDOWN;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = SB_PAGEUP;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = SB_PAGEDOWN;
            break;
        case QAbstractSlider::SliderToMinimum:
            code = SB_TOP;
            break;
        case QAbstractSlider::SliderToMaximum:
            code = SB_BOTTOM;
            break;
        case QAbstractSlider::SliderMove:
            code = SB_THUMBTRACK;
            break;
        default:
            return;
        }
        const int thumb = bar->sliderPosition();
        if (vertical)
            OnVScroll(code, thumb);
        else
            OnHScroll(code, thumb);
        bar->setSliderPosition(vertical ? m_nVScrollPos : m_nHScrollPos);
    });
}

void CQAMOView::UpdateScrollRanges()
{
    const int W = static_cast<int>(theApp.m_CapStatus.uiImageWidth);
    const int H = static_cast<int>(theApp.m_CapStatus.uiImageHeight);
    const int S = theApp.m_nWindowHeight;
    const QSize client = viewport()->size();

    // The strip counts whether or not the text window is shown. A maximum of 0 or less leaves
    // nothing to scroll; the bar's range then collapses to 0 and the contents return to the origin.
    const int maxV = H + S - client.height();
    verticalScrollBar()->setRange(0, maxV > 0 ? maxV : 0);
    verticalScrollBar()->setPageStep(maxV > 0 ? maxV / 5 : 0);
    const int maxH = W + kButtonColumn - client.width();
    horizontalScrollBar()->setRange(0, maxH > 0 ? maxH : 0);
    horizontalScrollBar()->setPageStep(maxH > 0 ? maxH / 5 : 0);
    verticalScrollBar()->setSingleStep(kLineStep);
    horizontalScrollBar()->setSingleStep(kLineStep);
}

void CQAMOView::OnVScroll(int nSBCode, int nPos)
{
    scrollAxis(verticalScrollBar(), m_nVScrollPos, nSBCode, nPos);
}

void CQAMOView::OnHScroll(int nSBCode, int nPos)
{
    scrollAxis(horizontalScrollBar(), m_nHScrollPos, nSBCode, nPos);
}

void CQAMOView::scrollAxis(QScrollBar* bar, int& position, int code, int thumb)
{
    const int max = bar->maximum();
    const auto page = static_cast<int16_t>((max - bar->minimum()) / 5);
    int16_t step = 0;
    switch (code) {
    case SB_LINEUP:
        step = -kLineStep;
        break;
    case SB_LINEDOWN:
        step = kLineStep;
        break;
    case SB_PAGEUP:
        step = static_cast<int16_t>(-page);
        break;
    case SB_PAGEDOWN:
        step = page;
        break;
    case SB_THUMBTRACK:
        step = static_cast<int16_t>(thumb - position);
        break;
    case SB_TOP:
        step = static_cast<int16_t>(-position);
        break;
    case SB_BOTTOM:
        step = static_cast<int16_t>(max - position);
        break;
    default:
        break;
    }
    int next = position + step;
    if (next >= max)
        next = max;
    if (next <= 0)
        next = 0;
    if (static_cast<int16_t>(next) != static_cast<int16_t>(position))
        bar->setValue(next); // scrollContentsBy moves the children and updates `position`
}

void CQAMOView::scrollContentsBy(int dx, int dy)
{
    m_nHScrollPos -= dx;
    m_nVScrollPos -= dy;
    viewport()->scroll(dx, dy);
}

void CQAMOView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRanges();
}
