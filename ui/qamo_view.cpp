#include "ui/qamo_view.h"

#include <QChildEvent>
#include <QScrollBar>
#include <cstdint>

namespace
{

constexpr int kLineStep = 10;

} // namespace

CQAMOView::CQAMOView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName("CQAMOView");
    setFrameShape(QFrame::NoFrame);
    viewport()->setObjectName("CQAMOViewContents");
    routeActions(verticalScrollBar(), true);
    routeActions(horizontalScrollBar(), false);
    // The ranges follow the children whenever they change size or are shown or hidden.
    viewport()->installEventFilter(this);
}

bool CQAMOView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport() && event->type() == QEvent::ChildAdded) {
        if (QObject* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType())
            child->installEventFilter(this);
    } else if (watched != viewport() && watched->parent() == viewport()) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            UpdateScrollRanges();
            break;
        default:
            break;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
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

QSize CQAMOView::shownExtent() const
{
    // What is really shown: the picture, the text window when it is, and the space between,
    // from the origin of the contents (the children stand shifted by the scroll positions).
    const QRect shown = viewport()->childrenRect().translated(m_nHScrollPos, m_nVScrollPos);
    return shown.isEmpty() ? QSize() : QSize(shown.right() + 1, shown.bottom() + 1);
}

void CQAMOView::UpdateScrollRanges()
{
    const QSize shown = shownExtent();
    // The client area the bars will leave: one is there only when the contents do not fit
    // without it, and it takes room from the other axis.
    const QSize whole = maximumViewportSize();
    const int barV = verticalScrollBar()->sizeHint().width();
    const int barH = horizontalScrollBar()->sizeHint().height();
    bool acrossBar = shown.width() > whole.width();
    bool downBar = shown.height() > whole.height();
    downBar = downBar || (acrossBar && shown.height() > whole.height() - barH);
    acrossBar = acrossBar || (downBar && shown.width() > whole.width() - barV);
    const QSize client(whole.width() - (downBar ? barV : 0),
                       whole.height() - (acrossBar ? barH : 0));

    // A maximum of 0 or less leaves nothing to scroll; the bar's range then collapses to 0 and
    // the contents return to the origin. The bar's page is the client area, so that its thumb
    // shows how much of the contents is in sight; a page step is still a fifth of the range.
    const int maxV = shown.height() - client.height();
    verticalScrollBar()->setRange(0, maxV > 0 ? maxV : 0);
    verticalScrollBar()->setPageStep(client.height());
    const int maxH = shown.width() - client.width();
    horizontalScrollBar()->setRange(0, maxH > 0 ? maxH : 0);
    horizontalScrollBar()->setPageStep(client.width());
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
