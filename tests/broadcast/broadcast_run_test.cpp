// qamo-broadcast's run in this process, on a scripted destination and a capture driver that
// stops as it is told: what the runner decides, said on standard error and counted.
#include "broadcast/broadcast_run.h"

#include "platform/private_temp_dir.h"
#include "tests/app/scripted_destination.h"
#include "tests/capture/fake_capture_driver.h"
#include "tests/image/jpeg_test_support.h"
#include "tests/support/temp_dir.h"

#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

namespace
{

class BroadcastRunTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(MakePrivateTempDir(error)) << error;
        auto scripted = std::make_unique<ScriptedDestination>();
        destination_ = scripted.get();
        core_ = std::make_unique<AppCore>(std::move(scripted));
        core_->m_nCapRate = 20000; // a frame every 20 ms
        options_.server = "scripted";
        options_.retry = true;
        options_.frames = 3;
        driver_.frameWidth = 64;
        driver_.frameHeight = 48;
    }
    void TearDown() override { RemovePrivateTempDir(); }

    // The run's exit code; its standard error in `said_`.
    int run()
    {
        const ServerLogin login{"scripted", 21, "qamo", std::string("pw"), "cam.jpg", true};
        StatusFile status(dir_.file("status.json"));
        testing::internal::CaptureStderr();
        const int code = RunBroadcast(*core_, driver_, options_, login, status);
        said_ = testing::internal::GetCapturedStderr();
        return code;
    }
    bool said(const std::string& line) const { return said_.find(line) != std::string::npos; }

    TempDir dir_;
    ScriptedDestination* destination_ = nullptr;
    std::unique_ptr<AppCore> core_;
    FakeCaptureDriver driver_;
    BroadcastOptions options_;
    std::string said_;
};

// A frame that fails: the wait, the login again, and the frames go on.
TEST_F(BroadcastRunTest, AFailedFrameWaitsLogsInAgainAndGoesOn)
{
    destination_->publishes = {{}, ScriptedFailure(FtpStep::Upload, FtpProblem::SendStalled)};
    EXPECT_EQ(run(), kExitOk) << said_;
    EXPECT_EQ(destination_->openCount, 2);
    EXPECT_EQ(destination_->publishCount, 4);
    for (const char* line :
         {"frame 2 failed", "qamo-broadcast: trying again in 1 s",
          "qamo-broadcast: connecting to scripted again",
          "qamo-broadcast: logged in again; uploading", "frames uploaded: 3, frames failed: 1"})
        EXPECT_TRUE(said(line)) << line << "\n" << said_;
    EXPECT_EQ(DecodeJpeg(destination_->lastPicture).width, 64);
}

// Without --retry the failed frame ends the run; a refused first login ends it with its own code.
TEST_F(BroadcastRunTest, WithoutRetryTheFirstFailureEndsTheRun)
{
    options_.retry = false;
    destination_->publishes = {ScriptedFailure(FtpStep::Upload)};
    EXPECT_EQ(run(), kExitFrameFailed) << said_;
    EXPECT_EQ(destination_->openCount, 1);

    destination_->opens = {ScriptedFailure(FtpStep::Login, FtpProblem::LoginRefused)};
    destination_->publishCount = 0;
    options_.retry = true;
    EXPECT_EQ(run(), kExitLoginRefused) << said_;
    EXPECT_EQ(destination_->publishCount, 0);
    EXPECT_TRUE(said("Login Error: Incorrect Login")) << said_;
}

// A camera that stops: the picture that says so goes up once, the source starts again after the
// wait, and its frames go up after it.
TEST_F(BroadcastRunTest, ALostCameraIsToldOnTheServerAndStartedAgain)
{
    driver_.endAfter = 2;
    EXPECT_EQ(run(), kExitOk) << said_;
    EXPECT_EQ(destination_->publishCount, 4) << "three frames and the offline picture";
    EXPECT_EQ(driver_.starts, 2);
    for (const char* line : {"qamo-broadcast: uploaded a picture that says: Camera offline since",
                             "qamo-broadcast: starting the capture source again",
                             "qamo-broadcast: the capture source delivers again"})
        EXPECT_TRUE(said(line)) << line << "\n" << said_;
}

// A stop request during the wait ends it: no login again, nothing more sent.
TEST_F(BroadcastRunTest, AStopDuringTheWaitEndsTheRun)
{
    StopBroadcastOnSignals();
    destination_->publishes = {ScriptedFailure(FtpStep::Upload)};
    destination_->onPublish = [] { QTimer::singleShot(100, [] { std::raise(SIGTERM); }); };
    EXPECT_EQ(run(), kExitOk) << said_;
    EXPECT_TRUE(said("qamo-broadcast: trying again in 1 s")) << said_;
    EXPECT_FALSE(said("connecting to scripted again")) << said_;
    EXPECT_EQ(destination_->openCount, 1);
    EXPECT_EQ(destination_->publishCount, 1);
}

} // namespace
