// The driver chosen through the one place drivers are made, and the null driver there: what it
// delivers on its own and behind a capture window.
#include "capture/capture_driver_choice.h"
#include "capture/capture_messages.h"
#include "capture/capture_window.h"
#include "capture/gst_capture_driver.h"
#include "capture/null_capture_driver.h"
#include "tests/capture/capture_test_support.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace
{

// Checks which class each choice yields, then drives the null driver first directly and then
// through a capture window. The direct test takes one driver through unconnected, connected,
// stopped, restarted and disconnected, so each step rests on the state the last one left. The
// window test runs a short sequence and reads its outcome from g_sequence and the window's status.
// AllGrey also holds for an empty buffer, which is why both tests check the size of a frame as
// well as its colour.
bool AllGrey(const std::vector<BYTE>& frame)
{
    return std::all_of(frame.begin(), frame.end(),
                       [](BYTE b) { return b == NullCaptureDriver::kGrey; });
}

} // namespace

TEST(CaptureDriverChoice, EachChoiceMakesItsDriverAndTheNullOneNeedsNoSource)
{
    EXPECT_TRUE(dynamic_cast<GstCaptureDriver*>(MakeCaptureDriver().get()));
    EXPECT_TRUE(
        dynamic_cast<GstCaptureDriver*>(MakeCaptureDriver(CaptureDriverChoice::GStreamer).get()));

    const std::unique_ptr<CaptureDriver> driver = MakeCaptureDriver(CaptureDriverChoice::Null);
    ASSERT_TRUE(dynamic_cast<NullCaptureDriver*>(driver.get()));
    std::vector<BYTE> frame;
    // Before connect there is no picture to give: the pull reports Ended, and lastError holds the
    // fixed text for a driver that is not connected.
    EXPECT_EQ(driver->pullFrame(frame, 0), CaptureDriver::Pull::Ended);
    EXPECT_EQ(driver->lastError(), CaptureDriver::kNotConnected);

    CaptureDriverOptions options;
    // The path names no device, so a connect that succeeds shows that the null driver does not
    // need the source to exist.
    options.source = "/dev/video-that-is-not-there";
    options.dwStallTimeoutMS = 300;
    ASSERT_TRUE(driver->connect(options)) << driver->lastError();
    EXPECT_EQ(driver->stallTimeoutMs(), 300);
    ASSERT_TRUE(CaptureDriver::isFrameSize(driver->width(), driver->height()));
    for (CaptureDriver::Rows rows :
         {CaptureDriver::Rows::TopFirst, CaptureDriver::Rows::BottomFirst}) {
        // Seven zero bytes are neither a frame's size nor grey, so a pull that left the buffer
        // alone would fail both checks below.
        frame.assign(7, 0);
        ASSERT_EQ(driver->pullFrame(frame, 0, rows), CaptureDriver::Pull::Frame);
        EXPECT_EQ(frame.size(), size_t(driver->width()) * driver->height() * 3);
        EXPECT_TRUE(AllGrey(frame));
    }
    std::string error;
    EXPECT_FALSE(driver->changeFrameSize(320, 240, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(driver->width(), NullCaptureDriver::kWidth);

    // Stopped, it ends with the reason given until it is started again.
    driver->stop("told to stop");
    EXPECT_EQ(driver->pullFrame(frame, 0), CaptureDriver::Pull::Ended);
    EXPECT_EQ(driver->lastError(), "told to stop");
    ASSERT_TRUE(driver->start());
    EXPECT_EQ(driver->pullFrame(frame, 0), CaptureDriver::Pull::Frame);
    driver->disconnect();
    // disconnect goes further than stop: after it start no longer succeeds, and pulls end as they
    // did before the first connect.
    EXPECT_FALSE(driver->start());
    EXPECT_EQ(driver->pullFrame(frame, 0), CaptureDriver::Pull::Ended);
}

TEST(CaptureDriverChoice, AWindowOverTheNullDriverRunsASequence)
{
    HWND hWnd =
        CreateCaptureWindowOver(CaptureDriverChoice::Null, " ", WS_VISIBLE, 0, 0,
                                NullCaptureDriver::kWidth, NullCaptureDriver::kHeight, nullptr, 0);
    ASSERT_TRUE(IsCaptureWindow(hWnd));
    ASSERT_TRUE(capDriverConnect(hWnd, 0, CaptureDriverOptions()));
    CAPDRIVERCAPS caps;
    EXPECT_TRUE(capDriverGetCaps(hWnd, caps));
    EXPECT_TRUE(caps.fCaptureInitialized);
    EXPECT_FALSE(caps.fHasDlgVideoSource || caps.fHasDlgVideoFormat || caps.fHasDlgVideoDisplay)
        << "the null driver has no dialogs";
    EXPECT_EQ(capSendMessage(hWnd, WM_CAP_DLG_VIDEOSOURCE), FALSE);
    const CAPSTATUS before = ReadStatus(hWnd);
    EXPECT_EQ(before.uiImageWidth, UINT(NullCaptureDriver::kWidth));
    EXPECT_EQ(before.uiImageHeight, UINT(NullCaptureDriver::kHeight));

    SetPeriod(hWnd, 1000);
    SequencePlan run;
    // The run is ended by this limit, which is why the count is exactly 3 and the final status is
    // CAP_SEQUENCE_STOPPED.
    run.safetyStopAt = 3;
    EXPECT_EQ(RunSequence(hWnd, run), TRUE);
    EXPECT_EQ(g_sequence.frames, 3);
    EXPECT_EQ(g_sequence.wrongSizes, 0);
    EXPECT_EQ(g_sequence.framesNotCapturing, 0);
    EXPECT_TRUE(g_sequence.firstFlags & VHDR_TOP_ROW_FIRST);
    EXPECT_EQ(g_sequence.firstFrame.size(), size_t(g_sequence.expectedBytes));
    EXPECT_TRUE(AllGrey(g_sequence.firstFrame));
    const CAPSTATUS after = ReadStatus(hWnd);
    EXPECT_EQ(after.dwReturn, CAP_SEQUENCE_STOPPED);
    EXPECT_EQ(after.dwCurrentVideoFrame, 3u);
    EXPECT_FALSE(after.fCapturingNow);
    CloseCaptureWindow(hWnd);
}
