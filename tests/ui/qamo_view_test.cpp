// The view's scrolling: ranges from what it shows (the picture, the strip and its button column);
// line and page steps; the children moving with the contents.
#include "ui/qamo_app.h"
#include "ui/qamo_view.h"

#include <QApplication>
#include <QScrollBar>
#include <gtest/gtest.h>
#include <string>

namespace
{

class ViewScrolling : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        theApp.m_CapStatus = CAPSTATUS{};
        theApp.m_CapStatus.uiImageWidth = 320;
        theApp.m_CapStatus.uiImageHeight = 240;
        theApp.m_nWindowHeight = 77;
        picture_ = new QWidget(view_.contents());
        picture_->setGeometry(0, 0, 320, 240);
        strip_ = new QWidget(view_.contents());
        strip_->setGeometry(0, 240, 420, 77);
        setClient(QSize(300, 200));
    }
    void TearDown() override { theApp.m_nWindowHeight = 0; }

    // Sizes the view so that its client area, inside any scroll bars, is `client`.
    void setClient(QSize client)
    {
        view_.resize(client);
        view_.show();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            const QSize now = view_.contents()->size();
            view_.resize(view_.size() + client - now);
        }
        QCoreApplication::processEvents();
        ASSERT_EQ(view_.contents()->size(), client);
    }
    QScrollBar* v() { return view_.verticalScrollBar(); }
    QScrollBar* h() { return view_.horizontalScrollBar(); }

    CQAMOView view_;
    QWidget* picture_ = nullptr;
    QWidget* strip_ = nullptr;
};

TEST_F(ViewScrolling, RangesAndStepsFollowThePictureTheStripAndTheClientArea)
{
    EXPECT_EQ(v()->minimum(), 0);
    EXPECT_EQ(v()->maximum(), 117);
    EXPECT_EQ(h()->minimum(), 0);
    EXPECT_EQ(h()->maximum(), 120);

    view_.OnVScroll(CQAMOView::SB_LINEDOWN, 0);
    EXPECT_EQ(view_.m_nVScrollPos, 10);
    EXPECT_EQ(picture_->pos(), QPoint(0, -10)) << "the children move with the contents";
    EXPECT_EQ(strip_->pos(), QPoint(0, 230));
    view_.OnVScroll(CQAMOView::SB_LINEUP, 0);
    view_.OnVScroll(CQAMOView::SB_LINEUP, 0);
    EXPECT_EQ(view_.m_nVScrollPos, 0) << "a line up at the top changes nothing";
    EXPECT_EQ(picture_->pos(), QPoint(0, 0));

    view_.OnVScroll(CQAMOView::SB_PAGEDOWN, 0);
    EXPECT_EQ(view_.m_nVScrollPos, 23);
    view_.OnHScroll(CQAMOView::SB_PAGEDOWN, 0);
    EXPECT_EQ(view_.m_nHScrollPos, 24);
    EXPECT_EQ(picture_->pos(), QPoint(-24, -23));

    view_.OnVScroll(CQAMOView::SB_THUMBTRACK, 80);
    EXPECT_EQ(view_.m_nVScrollPos, 80) << "dragging scrolls at once";
    view_.OnVScroll(CQAMOView::SB_THUMBPOSITION, 20);
    EXPECT_EQ(view_.m_nVScrollPos, 80) << "releasing changes nothing more";
    view_.OnVScroll(CQAMOView::SB_BOTTOM, 0);
    EXPECT_EQ(view_.m_nVScrollPos, 117);
    view_.OnVScroll(CQAMOView::SB_LINEDOWN, 0);
    EXPECT_EQ(view_.m_nVScrollPos, 117) << "clamped at the end";
    EXPECT_EQ(v()->value(), 117);
    EXPECT_EQ(picture_->pos(), QPoint(-24, -117));

    // The bar's own arrows take the same steps.
    view_.OnVScroll(CQAMOView::SB_TOP, 0);
    v()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(view_.m_nVScrollPos, 10);
    h()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(view_.m_nHScrollPos, 48);
}

TEST_F(ViewScrolling, AClientThatHoldsEverythingScrollsTheChildrenBackToTheOrigin)
{
    view_.OnVScroll(CQAMOView::SB_PAGEDOWN, 0);
    view_.OnHScroll(CQAMOView::SB_PAGEDOWN, 0);
    ASSERT_EQ(picture_->pos(), QPoint(-24, -23));
    setClient(QSize(500, 400));
    EXPECT_EQ(view_.m_nVScrollPos, 0);
    EXPECT_EQ(view_.m_nHScrollPos, 0);
    EXPECT_EQ(picture_->pos(), QPoint(0, 0));
    EXPECT_EQ(strip_->pos(), QPoint(0, 240));
}

// The ranges follow what is shown: the picture, and the text window with its button column while
// it is shown. Contents that fit need no bar, however the client area came to its size; the
// thumbs are as large as the part in sight.
TEST_F(ViewScrolling, TheRangesFollowWhatIsShown)
{
    struct Case {
        bool stripShown;
        QSize client;
        int maxV, maxH;
    };
    const Case cases[] = {
        {true, QSize(420, 317), 0, 0},   {true, QSize(420, 240), 77, 0},
        {true, QSize(320, 317), 0, 100}, {false, QSize(320, 240), 0, 0},
        {false, QSize(420, 240), 0, 0},  {false, QSize(300, 200), 40, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.client.width()) + "x" + std::to_string(c.client.height()) +
                     (c.stripShown ? " with the strip" : " without"));
        strip_->setVisible(c.stripShown);
        setClient(c.client);
        EXPECT_EQ(v()->maximum(), c.maxV);
        EXPECT_EQ(h()->maximum(), c.maxH);
        EXPECT_EQ(v()->pageStep(), c.client.height());
        EXPECT_EQ(h()->pageStep(), c.client.width());
    }
    // A client area as large as the contents, reached from a smaller one, shows no bar.
    strip_->show();
    setClient(QSize(200, 200));
    view_.resize(420, 317);
    QCoreApplication::processEvents();
    EXPECT_EQ(v()->maximum(), 0);
    EXPECT_EQ(h()->maximum(), 0);
    EXPECT_EQ(view_.contents()->size(), QSize(420, 317));
}

} // namespace
