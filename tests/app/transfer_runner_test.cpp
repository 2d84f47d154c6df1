// The transfer runner against a destination that does what each case scripts: what it decides
// after each frame, when it logs in again, how its waits grow, and the picture for a lost camera.
#include "app/transfer_runner.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace
{
using std::chrono::milliseconds;
using Next = TransferRunner::Next;

FtpOutcome Failure(FtpStep step, FtpProblem problem = FtpProblem::NoReply)
{
    FtpOutcome outcome;
    outcome.step = step;
    outcome.problem = problem;
    return outcome;
}

class ScriptedDestination : public Destination
{
  public:
    std::deque<DestinationOutcome> opens;     // what each open gives; ok once they run out
    std::deque<DestinationOutcome> publishes; // likewise for each publish
    bool dropped = false;
    int openCount = 0;
    int publishCount = 0;

    DestinationOutcome open(const ServerLogin&, DestinationProgress&) override
    {
        ++openCount;
        dropped = false;
        return next(opens);
    }
    void close() override {}
    bool isOpen() const override { return true; }
    bool droppedByPeer() override { return dropped; }
    DestinationOutcome publish(const std::vector<BYTE>&) override
    {
        ++publishCount;
        return next(publishes);
    }
    std::string serverName() const override { return "scripted"; }
    void setStopGrace(std::chrono::milliseconds) override {}

  private:
    static DestinationOutcome next(std::deque<DestinationOutcome>& script)
    {
        if (script.empty())
            return {};
        DestinationOutcome outcome = script.front();
        script.pop_front();
        return outcome;
    }
};

class Recorder : public TransferEvents
{
  public:
    std::vector<std::string> events;

    void frameSent(const FrameOutcome&, WallClock::time_point) override { add("sent"); }
    void frameFailed(const FrameOutcome& outcome, WallClock::time_point, Retry retry) override
    {
        add(std::string(outcome.problem == FrameOutcome::Problem::Reopen ? "reopen+frame"
                                                                         : "frame") +
            " failed" + waitOf(retry));
    }
    void attemptStarts() override { add("attempt"); }
    void reopened() override { add("reopened"); }
    void reopenFailed(const DestinationOutcome&, Retry retry) override
    {
        add("reopen failed" + waitOf(retry));
    }
    void sourceLost(const std::string&, Retry retry) override
    {
        add("source lost" + waitOf(retry));
    }
    void sourceBack() override { add("source back"); }
    void offlinePictureTried(const FrameOutcome& outcome, std::time_t) override
    {
        add(outcome.ok() ? "offline sent" : "offline failed");
    }

  private:
    void add(const std::string& event) { events.push_back(event); }
    static std::string waitOf(Retry retry)
    {
        return retry ? ", wait " + std::to_string(retry->count()) + " ms" : ", end";
    }
};

class Runner : public testing::Test
{
  protected:
    Runner()
    {
        auto scripted = std::make_unique<ScriptedDestination>();
        destination_ = scripted.get();
        session_ = std::make_unique<UploadSession>(std::move(scripted));
        ServerLogin login{"127.0.0.1", 21, "qamo", std::string("pw"), "cam.jpg", true};
        session_->open(login, progress_);
        destination_->openCount = 0;
        runner_ = std::make_unique<TransferRunner>(*session_, progress_, events_);
    }

    // One frame that publishes through the session.
    Next frame()
    {
        return runner_->runFrame([this] {
            FrameOutcome outcome;
            outcome.sent = session_->publish(std::vector<BYTE>(10));
            if (!outcome.sent.ok())
                outcome.problem = FrameOutcome::Problem::Publish;
            return outcome;
        });
    }
    // Lets the wait that runs pass.
    void passWait() { std::this_thread::sleep_until(runner_->due() + milliseconds(1)); }

    DestinationProgress progress_;
    Recorder events_;
    ScriptedDestination* destination_ = nullptr;
    std::unique_ptr<UploadSession> session_;
    std::unique_ptr<TransferRunner> runner_;
};

TEST_F(Runner, WithoutRetryingTheFirstFailureEndsTheTransfer)
{
    runner_->begin(false, milliseconds(0));
    destination_->publishes = {{}, Failure(FtpStep::Upload)};
    EXPECT_EQ(frame(), Next::Go);
    EXPECT_EQ(frame(), Next::End);
    EXPECT_EQ(events_.events, (std::vector<std::string>{"sent", "frame failed, end"}));
    EXPECT_EQ(destination_->openCount, 0);
}

// Retrying, the frames during the wait are passed over without a word to the server; the first
// one after it logs in again and goes up, and the next failure waits the first wait again.
TEST_F(Runner, RetryingAFailureWaitsThenLogsInAgainBeforeTheNextFrame)
{
    runner_->setFirstWait(milliseconds(40));
    runner_->begin(true, milliseconds(0));
    destination_->publishes = {Failure(FtpStep::Upload), {}, Failure(FtpStep::Upload)};
    EXPECT_EQ(frame(), Next::Skip);
    EXPECT_TRUE(runner_->mustReopen());
    EXPECT_EQ(frame(), Next::Skip) << "within the wait";
    EXPECT_EQ(destination_->publishCount, 1);
    EXPECT_EQ(destination_->openCount, 0);
    passWait();
    EXPECT_EQ(frame(), Next::Go);
    EXPECT_EQ(destination_->openCount, 1);
    EXPECT_FALSE(runner_->mustReopen());
    EXPECT_EQ(frame(), Next::Skip);
    EXPECT_EQ(events_.events,
              (std::vector<std::string>{"frame failed, wait 40 ms", "attempt", "reopened", "sent",
                                        "frame failed, wait 40 ms"}));
}

// Each failed login in a row doubles the wait, up to a minute.
TEST_F(Runner, TheWaitDoublesUpToAMinute)
{
    runner_->setFirstWait(milliseconds(5000));
    runner_->begin(true, milliseconds(0));
    destination_->opens.assign(8, Failure(FtpStep::Connect, FtpProblem::SocketError));
    destination_->publishes = {Failure(FtpStep::Upload)};
    frame();
    std::vector<long long> waits{runner_->lastWait().count()};
    for (int i = 0; i < 5; ++i) {
        runner_->reopenNow();
        waits.push_back(runner_->lastWait().count());
    }
    EXPECT_EQ(waits, (std::vector<long long>{5000, 10000, 20000, 40000, 60000, 60000}));
    // The next attempt is shown no sooner than the sequence's period.
    runner_->begin(true, milliseconds(90000));
    destination_->publishes = {Failure(FtpStep::Upload)};
    frame();
    EXPECT_GE(runner_->nextAttemptAt() - runner_->due(), milliseconds(80000));
}

// A session the server dropped is logged in again before the frame; when that fails, the frame
// fails with it.
TEST_F(Runner, ASessionTheServerDroppedIsOpenedAgainBeforeTheFrame)
{
    runner_->begin(false, milliseconds(0));
    destination_->dropped = true;
    EXPECT_EQ(frame(), Next::Go);
    EXPECT_EQ(destination_->openCount, 1);
    destination_->dropped = true;
    destination_->opens = {Failure(FtpStep::Login, FtpProblem::LoginRefused)};
    EXPECT_EQ(frame(), Next::End);
    EXPECT_EQ(destination_->publishCount, 1);
    EXPECT_EQ(events_.events,
              (std::vector<std::string>{"reopened", "sent", "reopen+frame failed, end"}));
}

// A lost camera: one picture says so while it is gone, on an open session only; frames that go
// up again say the source is back, bring the first wait back and make a later loss send a new
// one.
TEST_F(Runner, ALostCameraSendsOneOfflinePictureUntilFramesComeBack)
{
    runner_->setFirstWait(milliseconds(1));
    runner_->begin(true, milliseconds(0));
    int offlineSent = 0;
    const auto offline = [&](std::time_t since) {
        EXPECT_GT(since, 0);
        ++offlineSent;
        return FrameOutcome{};
    };
    EXPECT_EQ(runner_->sourceFailed("The video source stopped delivering pictures."), Next::Skip);
    runner_->tellSourceOffline(offline);
    runner_->tellSourceOffline(offline);
    EXPECT_EQ(offlineSent, 1);
    passWait();
    EXPECT_EQ(frame(), Next::Go);
    runner_->sourceFailed("again");
    session_->setConnected(false);
    runner_->tellSourceOffline(offline);
    EXPECT_EQ(offlineSent, 1) << "no session to send it on";
    session_->setConnected(true);
    runner_->tellSourceOffline(offline);
    EXPECT_EQ(offlineSent, 2);
    EXPECT_EQ(events_.events,
              (std::vector<std::string>{"source lost, wait 1 ms", "offline sent", "source back",
                                        "sent", "source lost, wait 1 ms", "offline sent"}));
}

// An offline picture that failed on the way makes the next attempt log in again, and none is
// sent meanwhile.
TEST_F(Runner, AFailedOfflinePictureLogsInAgainFirst)
{
    runner_->setFirstWait(milliseconds(1));
    runner_->begin(true, milliseconds(0));
    runner_->sourceFailed("gone");
    int tries = 0;
    const auto failing = [&](std::time_t) {
        ++tries;
        FrameOutcome outcome = FrameOutcome::Failed(FrameOutcome::Problem::Publish);
        outcome.sent = Failure(FtpStep::Upload);
        return outcome;
    };
    runner_->tellSourceOffline(failing);
    EXPECT_TRUE(runner_->mustReopen());
    runner_->tellSourceOffline(failing);
    EXPECT_EQ(tries, 1);
    passWait();
    EXPECT_EQ(frame(), Next::Go);
    EXPECT_EQ(destination_->openCount, 1);
}

} // namespace
