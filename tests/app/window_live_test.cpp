// The window left alone for a long time: a caption whose time codes run with every frame, a
// transfer that keeps going through a server that goes away and comes back, and the status pane
// that says how fresh the picture on the server is.
#include "image/time_codes.h"
#include "tests/app/transfer_window_fixture.h"
#include "tests/support/scoped_time_zone.h"
#include "ui/window_transfer.h"

#include <QLineEdit>
#include <QSpinBox>
#include <QStatusBar>
#include <sys/stat.h>

namespace
{

class LiveWindow : public TransferWindow
{
  protected:
    // The strip on in Transfer Parameters.
    void turnStripOn()
    {
        changeVideoPage([](CVideoSetup& page) { page.enableTextWindowBox()->setChecked(true); });
        ASSERT_TRUE(theApp.m_bTextWindow);
        ASSERT_NE(frame_->m_dlgTextWindow, nullptr);
    }

    void setCaption(const QString& text)
    {
        frame_->m_dlgTextWindow->captionField()->setPlainText(text);
        QTest::mouseClick(frame_->m_dlgTextWindow->updateButton(), Qt::LeftButton);
    }

    // "Keep going after a failure" on in Transfer Parameters.
    void turnKeepGoingOn()
    {
        changeVideoPage([](CVideoSetup& page) { page.keepGoingBox()->setChecked(true); });
        ASSERT_TRUE(theApp.m_bKeepGoing);
    }

    // Once a picture is up: the server stopped and the picture taken away, so that the next
    // one to arrive is seen. False until then.
    bool serverStoppedAfterAnUpload()
    {
        if (!uploaded())
            return false;
        server_.stop();
        std::filesystem::remove(finalPath());
        return true;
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

bool StartsWith(const std::string& text, const std::string& start)
{
    return text.rfind(start, 0) == 0;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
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
    std::time_t now = LocalTime(2026, 1, 1, 0, 0, 0);
    frame_->m_dlgTextWindow->liveCaption().setClock([&now] { return now; });
    setCaption(codes);
    EXPECT_TRUE(frame_->m_dlgTextWindow->IsCaptionLive());
    EXPECT_FALSE(frame_->statusPane(5)->isVisible()) << "nothing to say before a transfer";

    std::vector<BYTE> first;
    size_t titlesAtChange = 0;
    transfer([&] {
        if (first.empty()) {
            if (!uploaded())
                return false;
            first = uploadedStrip();
            now = LocalTime(2027, 12, 31, 23, 59, 58);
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
    EXPECT_TRUE(StartsWith(pane(5), "Last upload ")) << pane(5);
    EXPECT_NE(pane(5).find(" sent \u00b7 0 failed \u00b7 "), std::string::npos) << pane(5);
    // The pane follows the tally at its own pace during the transfer, but the end shows it whole.
    EXPECT_EQ(pane(5), theApp.m_uploadTally.paneText(UploadTally::WallClock::now()));

    // Clear empties the field; the picture keeps the confirmed caption running.
    QTest::mouseClick(frame_->m_dlgTextWindow->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(frame_->m_dlgTextWindow->captionField()->toPlainText().isEmpty());
    EXPECT_TRUE(frame_->m_dlgTextWindow->IsCaptionLive());

    // The expanded text typed as it is: a caption painted once, the very same strip.
    setCaption(ExpandTimeCodes(codes, now));
    EXPECT_FALSE(frame_->m_dlgTextWindow->IsCaptionLive());
    now = LocalTime(2030, 6, 6, 6, 6, 6); // no longer read
    goIdle();
    transferOneMoreFrame(titles_.size());
    EXPECT_EQ(uploadedStrip(), later);
    EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
}

// The server stops under a running transfer and comes back: no box, pane 0 says what failed and
// when the next attempt comes, the waits double, and pictures go up again by themselves.
TEST_F(LiveWindow, KeepingGoingRidesOutAServerThatStopsAndStartsAgain)
{
    startServer();
    startProgram();
    turnKeepGoingOn();
    openConnection(server_.password());
    goIdle();

    enum { FirstUpload, Failing, ServerBack, Done } phase = FirstUpload;
    std::vector<std::string> failures;
    bool paneZeroWhole = false;
    transfer([&] {
        const std::string now = pane(0);
        if (StartsWith(now, "Upload failed: ") && (failures.empty() || failures.back() != now))
            failures.push_back(now);
        switch (phase) {
        case FirstUpload:
            if (serverStoppedAfterAnUpload())
                phase = Failing;
            return false;
        case Failing:
            // The frame failed, then opening the connection again: the second wait is longer.
            if (failures.size() < 2)
                return false;
            startServer();
            phase = ServerBack;
            return false;
        case ServerBack:
            if (!uploaded() || pane(0) != "Transfer is in Progress")
                return false;
            paneZeroWhole =
                frame_->statusPane(0)->width() >= frame_->statusPane(0)->sizeHint().width();
            phase = Done;
            clickButton0(frame_->videoBar());
            return true;
        case Done:
            return true;
        }
        return true;
    });
    EXPECT_EQ(phase, Done);
    EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
    ASSERT_GE(failures.size(), 2u);
    EXPECT_TRUE(EndsWith(failures[0], ". Next attempt in 1 s")) << failures[0];
    EXPECT_TRUE(EndsWith(failures[1], ". Next attempt in 2 s")) << failures[1];
    EXPECT_EQ(failures[0].find('\n'), std::string::npos);
    EXPECT_TRUE(uploaded());
    EXPECT_EQ(pane(0), "Transfer has Halted");
    goIdle();
    EXPECT_EQ(button0(frame_->videoBar()), ID_VIDEO_START_TRANSFER);

    // The last pane: pictures went up before the stop and after, one frame failed.
    const std::string tally = pane(5);
    EXPECT_TRUE(frame_->statusPane(5)->isVisible());
    EXPECT_TRUE(StartsWith(tally, "Last upload ")) << tally;
    const size_t counts = tally.find(" sent \u00b7 1 failed \u00b7 ");
    ASSERT_NE(counts, std::string::npos) << tally;
    const size_t sentAt = tally.rfind(' ', counts - 1) + 1;
    EXPECT_GE(std::stoi(tally.substr(sentAt, counts - sentAt)), 2) << tally;
    EXPECT_TRUE(EndsWith(tally, "/s")) << tally;
    // In the narrow window of a first start it gave way to pane 0, whose text stayed whole.
    EXPECT_TRUE(paneZeroWhole);
}

// A server away longer than the stale bound set on the Video page: the stale command runs once,
// the recover command once the pictures go up again; the transfer never stops.
TEST_F(LiveWindow, AStalePictureAndItsReturnRunTheCommandsOfTheVideoPage)
{
    startServer();
    startProgram();
    turnKeepGoingOn();
    const std::string events = dir_.file("events");
    const std::string script = dir_.file("tell");
    WriteFile(script, "#!/bin/sh\necho \"$QAMO_EVENT $QAMO_FILE\" >> " + events + "\n");
    ::chmod(script.c_str(), 0700);
    changeVideoPage([&](CVideoSetup& page) {
        page.staleSecondsSpin()->setValue(1);
        page.onStaleEdit()->setText(QString::fromStdString(script));
        page.onRecoverEdit()->setText(QString::fromStdString(script));
    });
    ASSERT_EQ(theApp.m_nStaleSeconds, 1);
    openConnection(server_.password());
    goIdle();

    enum { FirstUpload, Away, Back, Done } phase = FirstUpload;
    transfer([&] {
        switch (phase) {
        case FirstUpload:
            if (serverStoppedAfterAnUpload())
                phase = Away;
            return false;
        case Away:
            if (ReadFile(events).find("stale") == std::string::npos)
                return false;
            startServer();
            phase = Back;
            return false;
        case Back:
            if (ReadFile(events).find("recovered") == std::string::npos)
                return false;
            phase = Done;
            clickButton0(frame_->videoBar());
            return true;
        case Done:
            return true;
        }
        return true;
    });
    EXPECT_EQ(phase, Done);
    EXPECT_TRUE(uploaded());
    EXPECT_EQ(ReadFile(events), "stale cam.jpg\nrecovered cam.jpg\n");
}

// A camera that stops delivering while the transfer keeps going: no box, the page gets a
// picture saying since when the camera is gone, and the camera's pictures replace it once the
// source has been started again.
TEST_F(LiveWindow, KeepingGoingTellsThePageTheCameraIsGoneUntilItIsBack)
{
    startServer();
    startProgram("videotestsrc is-live=true num-buffers=4");
    turnKeepGoingOn();
    openConnection(server_.password());
    goIdle();

    // R: a picture of the camera (no strip), O: the offline picture (grey, with its strip).
    std::string kinds;
    std::string lastBytes;
    std::vector<std::string> failures;
    bool heldWhileGone = true;
    transfer([&] {
        if (StartsWith(pane(0), "Capture failed: ") &&
            (failures.empty() || failures.back() != pane(0))) {
            failures.push_back(pane(0));
            // The state rules, as when the program goes idle or a menu opens, while no
            // sequence runs: the transfer still stands.
            frame_->OnIdleUpdateCmdUI();
            frame_->UpdateCommandUI(ID_VIDEO_STOP_TRANSFER);
            heldWhileGone = heldWhileGone && frame_->m_bTransferring &&
                            button0(frame_->videoBar()) == ID_VIDEO_STOP_TRANSFER;
        }
        if (!uploaded())
            return false;
        const std::string bytes = ReadFile(finalPath());
        if (bytes == lastBytes)
            return false;
        lastBytes = bytes;
        const DecodedJpeg picture = DecodeJpeg(std::vector<BYTE>(bytes.begin(), bytes.end()));
        if (!picture.error.empty())
            return false; // read while it was being renamed into place
        const char kind = picture.height == 240u ? 'R' : 'O';
        if (kind == 'O') {
            EXPECT_EQ(picture.height, 240u + 77u - 8u);
            EXPECT_NEAR(picture.pixel(160, 120)[1], 0x80, 4);
        }
        if (kinds.empty() || kinds.back() != kind)
            kinds += kind;
        if (kinds.size() < 3)
            return false;
        clickButton0(frame_->videoBar());
        return true;
    });
    EXPECT_EQ(kinds, "ROR");
    EXPECT_TRUE(heldWhileGone) << "the state rules ended the transfer while the camera was gone";
    EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
    ASSERT_FALSE(failures.empty());
    EXPECT_TRUE(StartsWith(failures[0], "Capture failed: The video source stopped delivering "
                                        "pictures: "))
        << failures[0];
    EXPECT_TRUE(EndsWith(failures[0], ". Next attempt in 1 s")) << failures[0];
    EXPECT_EQ(failures[0].find("The transfer has ended"), std::string::npos) << failures[0];
    EXPECT_FALSE(theApp.m_bTextWindow) << "the strip is back as it was";
}

// Stop Transfer, and closing the window, end a transfer at once while it waits for its next
// attempt, however long the wait.
TEST_F(LiveWindow, StopAndCloseEndAWaitForTheNextAttemptAtOnce)
{
    struct LongWait {
        LongWait() { windowTransfer().setFirstWait(std::chrono::seconds(60)); }
        ~LongWait() { windowTransfer().setFirstWait({}); }
    } longWait;
    startServer();
    startProgram();
    turnKeepGoingOn();
    openConnection(server_.password());
    goIdle();

    bool serverStopped = false;
    bool waitShown = false;
    Clock::time_point stopped{};
    transfer([&] {
        if (!uploaded())
            return false;
        if (!serverStopped) {
            server_.stop();
            serverStopped = true;
            return false;
        }
        // The wait counts down in pane 0.
        waitShown = waitShown || EndsWith(pane(0), ". Next attempt in 60 s");
        if (!waitShown || !EndsWith(pane(0), ". Next attempt in 59 s"))
            return false;
        stopped = Clock::now();
        clickButton0(frame_->videoBar());
        return true;
    });
    ASSERT_NE(stopped, Clock::time_point{}) << "no wait began, or it did not count down";
    EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(20)) << "Stop waited for the wait";
    EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
    EXPECT_EQ(pane(0), "Transfer has Halted");
    goIdle();

    // Again, and the window closed while it waits.
    QPointer<CMainFrame> alive(frame_);
    Clock::time_point closed{};
    repeatedly([&] {
        if (!EndsWith(pane(0), ". Next attempt in 60 s"))
            return false;
        closed = Clock::now();
        frame_->close();
        return true;
    });
    clickButton0(frame_->videoBar());
    ASSERT_NE(closed, Clock::time_point{}) << "no wait began";
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 20000))
        << "the window stayed while the transfer waited";
    EXPECT_LT(Clock::now() - closed, std::chrono::seconds(20));
    EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
}

} // namespace
