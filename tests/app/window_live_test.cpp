// The window left alone for a long time: a caption whose time codes run with every frame, a
// transfer that keeps going through a server that goes away and comes back, and the status pane
// that says how fresh the picture on the server is.
#include "image/time_codes.h"
#include "tests/app/transfer_window_fixture.h"

namespace
{

class LiveWindow : public TransferWindow
{
  protected:
    // The strip on in Transfer Parameters.
    void turnStripOn()
    {
        whenShown<CVideo>([](CVideo* sheet) {
            sheet->m_pageVideo.enableTextWindowBox()->setChecked(true);
            QTest::mouseClick(sheet->okButton(), Qt::LeftButton);
        });
        frame_->GetAction(ID_VIDEO_TRANSFER_PARAMETERS)->trigger();
        ASSERT_TRUE(theApp.m_bTextWindow);
        ASSERT_NE(frame_->m_dlgTextWindow, nullptr);
    }

    void setCaption(const QString& text)
    {
        frame_->m_dlgTextWindow->captionField()->setPlainText(text);
        QTest::mouseClick(frame_->m_dlgTextWindow->updateButton(), Qt::LeftButton);
    }

    DecodedJpeg uploadedPicture() const
    {
        const std::string bytes = ReadFile(finalPath());
        return DecodeJpeg(std::vector<BYTE>(bytes.begin(), bytes.end()));
    }

    // The decoded rows under the 240 rows of the picture.
    std::vector<BYTE> uploadedStrip() const
    {
        const DecodedJpeg picture = uploadedPicture();
        EXPECT_TRUE(picture.error.empty()) << picture.error;
        EXPECT_EQ(picture.height, 240u + 77u - 8u);
        if (picture.height <= 240)
            return {};
        return std::vector<BYTE>(picture.rgb.begin() + 240 * picture.width * 3, picture.rgb.end());
    }

    // One frame more after `count` titles, then Stop.
    void transferOneMoreFrame(size_t count)
    {
        transfer([this, count] {
            if (titles_.size() <= count || !uploaded())
                return false;
            clickButton0(frame_->videoBar());
            return true;
        });
    }
};

std::time_t at(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// The field keeps the codes; each uploaded frame carries them expanded at its own time, exactly
// as the same text typed without codes would look.
TEST_F(LiveWindow, ACaptionWithTimeCodesIsPaintedForEveryFrameAtItsTime)
{
    startServer();
    startProgram();
    openConnection(server_.password());
    goIdle();
    turnStripOn();

    const QString codes = "ROOF %Y-%m-%d %H:%M:%S";
    std::time_t now = at(2026, 1, 1, 0, 0, 0);
    frame_->m_dlgTextWindow->liveCaption().setClock([&now] { return now; });
    setCaption(codes);
    EXPECT_TRUE(frame_->m_dlgTextWindow->IsCaptionLive());

    std::vector<BYTE> first;
    size_t titlesAtChange = 0;
    transfer([&] {
        if (first.empty()) {
            if (!uploaded())
                return false;
            first = uploadedStrip();
            now = at(2027, 12, 31, 23, 59, 58);
            titlesAtChange = titles_.size();
            return false;
        }
        // A frame captured after the clock moved has gone up.
        if (titles_.size() < titlesAtChange + 1)
            return false;
        clickButton0(frame_->videoBar());
        return true;
    });
    ASSERT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
    ASSERT_FALSE(first.empty());
    const std::vector<BYTE> later = uploadedStrip();
    EXPECT_NE(later, first) << "the strip was painted once only";
    EXPECT_EQ(frame_->m_dlgTextWindow->captionField()->toPlainText(), codes);

    // Clear empties the field; the picture keeps the confirmed caption running.
    QTest::mouseClick(frame_->m_dlgTextWindow->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(frame_->m_dlgTextWindow->captionField()->toPlainText().isEmpty());
    EXPECT_TRUE(frame_->m_dlgTextWindow->IsCaptionLive());

    // The expanded text typed as it is: a caption painted once, the very same strip.
    setCaption(ExpandTimeCodes(codes, now));
    EXPECT_FALSE(frame_->m_dlgTextWindow->IsCaptionLive());
    now = at(2030, 6, 6, 6, 6, 6); // no longer read
    goIdle();
    transferOneMoreFrame(titles_.size());
    EXPECT_EQ(uploadedStrip(), later);
    EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
}

} // namespace
