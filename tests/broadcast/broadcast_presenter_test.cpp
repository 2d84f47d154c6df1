// qamo-broadcast's presenter on outcome values: what reaches standard error, and which failed
// logins end the run.
#include "broadcast/broadcast_presenter.h"
#include "tests/support/recorders.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace
{

FtpOutcome failed(FtpStep step, FtpProblem problem)
{
    FtpOutcome outcome;
    outcome.step = step;
    outcome.problem = problem;
    outcome.command = "PASS";
    outcome.reply = "530 Login incorrect.";
    outcome.systemError = ECONNREFUSED;
    return outcome;
}

// Trying again mends a server that could not be reached or stopped answering, never one that
// said no: that ends the run with code 2.
TEST(BroadcastPresenter, OnlyAnAnswerThatSaysNoIsARefusal)
{
    EXPECT_EQ(BroadcastPresenter::loginResult(FtpOutcome{}), LoginResult::Done);
    const struct {
        FtpStep step;
        FtpProblem problem;
        LoginResult result;
    } cases[] = {
        {FtpStep::Check, FtpProblem::FieldRejected, LoginResult::Refused},
        {FtpStep::Login, FtpProblem::LoginRefused, LoginResult::Refused},
        {FtpStep::Login, FtpProblem::BadReply, LoginResult::Refused},
        {FtpStep::Connect, FtpProblem::SocketError, LoginResult::Failed},
        {FtpStep::Connect, FtpProblem::HostNotFound, LoginResult::Failed},
        {FtpStep::Login, FtpProblem::NoReply, LoginResult::Failed},
        {FtpStep::Login, FtpProblem::Closed, LoginResult::Failed},
        {FtpStep::Login, FtpProblem::ServiceClosing, LoginResult::Failed},
        {FtpStep::Login, FtpProblem::TooLong, LoginResult::Failed},
        {FtpStep::Login, FtpProblem::SocketError, LoginResult::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.problem));
        EXPECT_EQ(BroadcastPresenter::loginResult(failed(c.step, c.problem)), c.result);
    }
}

// Each failure is one line "caption: text" on standard error, as the program's box would
// read; the window's title and status pane are not touched.
TEST(BroadcastPresenter, EachFailureIsOneLineOnStandardError)
{
    FtpOutcome rejected = failed(FtpStep::Check, FtpProblem::FieldRejected);
    rejected.field = FtpField::FileName;
    const struct {
        const char* name;
        FtpOutcome outcome;
        bool upload;
        const char* line;
    } cases[] = {
        {"refused login", failed(FtpStep::Login, FtpProblem::LoginRefused), false,
         "Login Error: Incorrect Login\n"},
        {"a port nobody serves", failed(FtpStep::Connect, FtpProblem::SocketError), false,
         "Socket Error: The attempt to connect was rejected.\n"},
        {"a name with a line break", rejected, false,
         "QAMO: The transfer file name must not contain line breaks or NUL characters.\n"},
        {"a refused command", failed(FtpStep::Upload, FtpProblem::BadReply), true,
         "FTP Error: The server refused \"PASS\":\n530 Login incorrect.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextsRecorder texts;
        MessageBoxRecorder boxes;
        BroadcastPresenter presenter;
        testing::internal::CaptureStderr();
        if (c.upload)
            presenter.ReportUploadFailure(c.outcome);
        else
            presenter.ReportOpenFailure(c.outcome);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_TRUE(texts.titles.empty());
        EXPECT_TRUE(texts.statuses.empty());
        EXPECT_TRUE(boxes.boxes.empty()) << "written, not shown as a box";
    }
}

// What an upload that worked leaves to know is one line of its own; nothing for the others.
TEST(BroadcastPresenter, AnUploadNoticeIsOneLineOnStandardError)
{
    FtpOutcome unchecked;
    unchecked.step = FtpStep::Upload;
    unchecked.sizeUnchecked = true;
    for (const bool notice : {true, false}) {
        SCOPED_TRACE(notice ? "size unchecked" : "size checked");
        TextsRecorder texts;
        MessageBoxRecorder boxes;
        testing::internal::CaptureStderr();
        BroadcastPresenter().ReportUploadNotice(notice ? unchecked : FtpOutcome{});
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  notice ? "qamo-broadcast: This server does not tell the size of a stored file: "
                           "a picture cut short on the way cannot be noticed on this "
                           "connection.\n"
                         : "");
        EXPECT_TRUE(texts.statuses.empty());
        EXPECT_TRUE(boxes.boxes.empty());
    }
}

} // namespace
