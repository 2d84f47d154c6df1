#include "ui/qamo_view.h"

CQAMOView::CQAMOView(QWidget* parent) : QWidget(parent)
{
    setObjectName("CQAMOView");
}

void CQAMOView::UpdateScrollRanges()
{
    update();
}
