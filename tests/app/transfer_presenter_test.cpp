// The presenter on outcome values alone: which boxes, titles and status texts each outcome
// gives, and in which order.
#include "app/outcome_texts.h"
#include "capture/capture_records.h"
#include "app/transfer_presenter.h"
#include "platform/main_window_texts.h"
#include "platform/message_box.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

// Titles, status texts and boxes in the one order they reached the user.
class EventLog : public MainWindowTexts
{
  public:
    // The setter hands back the receiver installed before, which the destructor needs. From here
    // on every title and status text the presenter sets goes into this log.
    EventLog() : previousTexts_(SetMainWindowTexts(this))
    {
        // The handler captures this object by its address, so a log must stay where it was built
        // for as long as it is installed.
        previousBoxes_ = SetMessageBoxHandler([this](const MessageBoxRequest& box) {
            // One box becomes one string, "box caption | text". Of the flags only the error icon
            // leaves a mark, so an expected string without "(error icon)" also checks that the
            // icon was not asked for.
            events.push_back("box " + box.caption + " | " + box.text +
                             ((box.flags & MB_ICONERROR) ? " (error icon)" : ""));
            // Answers at once, so a report that waits for the user's answer runs on to its next
            // event within the test.
            return int(IDOK);
        });
    }
    // Puts both receivers back before the members die; otherwise a later title or box would reach
    // a destroyed log. Two logs alive at once must end in reverse order of their construction, or
    // the wrong receivers stay installed.
    ~EventLog() override
    {
        SetMainWindowTexts(previousTexts_);
        SetMessageBoxHandler(previousBoxes_);
    }
    void setTitle(const std::string& title) override { events.push_back("title " + title); }
    // Nothing is held to be read back: a title set before always reads as empty here, so
    // expectations rest on the calls alone.
    std::string title() const override { return std::string(); }
    // The repaint flag is part of the recorded string, so "status at once Ready" and "status
    // Ready" are different events and a change of the flag fails a case.
    void setStatusText(const std::string& text, bool repaintNow) override
    {
        events.push_back((repaintNow ? "status at once " : "status ") + text);
    }
    std::string statusText() const override { return std::string(); }

    // In order of arrival, with titles, status texts and boxes mixed. Public so that a test can
    // compare the whole list or empty it between two reports.
    std::vector<std::string> events;

  private:
    // What was installed before this log, held only to be put back.
    MainWindowTexts* previousTexts_;
    MessageBoxHandler previousBoxes_;
};

// Builds an outcome from the four values most cases need. Everything else keeps the default of
// FtpOutcome, so a case that depends on a wait, a port or a size has to set it afterwards.
FtpOutcome ftp(FtpStep step, FtpProblem problem, const std::string& command = std::string(),
               const std::string& reply = std::string())
{
    FtpOutcome outcome;
    outcome.step = step;
    outcome.problem = problem;
    outcome.command = command;
    outcome.reply = reply;
    return outcome;
}

// The error is an errno value; with this problem it decides the wording, as ECONNREFUSED gives
// "The attempt to connect was rejected."
FtpOutcome socketError(FtpStep step, int error)
{
    FtpOutcome outcome = ftp(step, FtpProblem::SocketError);
    outcome.systemError = error;
    return outcome;
}

// The path is the same for each outcome so that the expected boxes can spell it out. A reason
// comes from the system error, the file fault or the detail, depending on the problem.
EncodeOutcome encode(EncodeOutcome::Problem problem, int error = 0,
                     EncodeOutcome::FileFault fault = EncodeOutcome::FileFault::None,
                     const std::string& detail = std::string())
{
    EncodeOutcome outcome;
    outcome.problem = problem;
    outcome.path = "/run/qamo/temp10.jpg";
    outcome.systemError = error;
    outcome.fault = fault;
    outcome.detail = detail;
    return outcome;
}

// The title every reported upload failure in the table ends with, after its box. Failures to open
// do not have it.
const std::string kNotConnected = "title Qamo -- Connection not Established";
// Comes last after an upload failure; "at once" means that the repaint flag was set.
const std::string kReadyAtOnce = "status at once Ready";

struct Case {
    const char* name;
    // Makes the calls under test on a fresh presenter. Some of these capture the test's local
    // outcomes by reference, so they may only run while that test function does.
    std::function<void(TransferPresenter&)> report;
    // The complete list in order, not a selection; an empty one states that the report shows
    // nothing at all.
    std::vector<std::string> events;
};

// Whole lists are compared, so an extra, missing or swapped event fails as much as a wrong word
// does.
TEST(TransferPresenter, EachOutcomeGivesItsBoxesAndTextsInOrder)
{
    FtpOutcome hostNotFound = ftp(FtpStep::Connect, FtpProblem::HostNotFound);
    hostNotFound.host = "cam.example";
    FtpOutcome passUnanswered = ftp(FtpStep::Login, FtpProblem::NoReply, "PASS");
    // Milliseconds, worded in seconds: 30000 is expected as "30 seconds".
    passUnanswered.waitedMs = 30000;
    FtpOutcome rejected = ftp(FtpStep::Check, FtpProblem::FieldRejected);
    // The field picks the words for the value at fault, here "The password"; the value itself is
    // not in the box.
    rejected.field = FtpField::Password;
    FtpOutcome shortFile = ftp(FtpStep::Upload, FtpProblem::SizeMismatch, "STOR cam.jpg.tmp");
    // Both sizes appear in the box: 4000 bytes stored, not the 8123 that were sent.
    shortFile.stored = 4000;
    shortFile.sent = 8123;
    FtpOutcome noData = ftp(FtpStep::Upload, FtpProblem::NoDataConnection, "STOR cam.jpg.tmp");
    // Under a second the wait must not round to nothing: 400 ms is expected as "0.4 seconds".
    noData.waitedMs = 400;
    FtpOutcome handshakeStalled = ftp(FtpStep::Login, FtpProblem::TlsHandshakeStalled, "AUTH TLS");
    handshakeStalled.waitedMs = 30000;
    FtpOutcome portUnreachable = ftp(FtpStep::Upload, FtpProblem::DataPortUnreachable, "EPSV");
    portUnreachable.port = 50123;
    // A system error beside a problem other than SocketError: the box names port 50123 and ends
    // with the system's words for the error, yet its caption is "Socket Error", not "FTP Error".
    portUnreachable.systemError = ECONNREFUSED;
    FtpOutcome otherCertificate = ftp(FtpStep::Login, FtpProblem::CertificateRejected);
    otherCertificate.detail = "the certificate is self-signed";
    otherCertificate.fingerprint = "AB:CD";
    // Selects the warning that the connection may be intercepted. The certificate in the next test
    // leaves this unset and is only said to be "not accepted".
    otherCertificate.differsFromTrusted = true;
    FtpOutcome sizeUnchecked = ftp(FtpStep::Upload, FtpProblem::None);
    // The upload itself succeeded, so this gives a status text and neither a box nor a title.
    sizeUnchecked.sizeUnchecked = true;
    // A server's text reaches the box as one line of printable characters, cut short.
    const FtpOutcome unruly =
        ftp(FtpStep::Upload, FtpProblem::BadReply, "DELE cam.jpg",
            "550 bad\x01name" + std::string(300, 'x') + "\r\nsecond line\r\n");

    // The cut in the case with the unruly reply: "550 bad?name" is 12 characters, the control
    // character counting as one "?", so 188 of the 300 x fill the line up to 200 before the dots.
    // The reply's second line is dropped.
    const Case cases[] = {
        {"the opening's progress",
         [](TransferPresenter& p) {
             // Three calls in the order of a real opening, giving four events between them; the
             // title changes last, once the address is known.
             p.connecting();
             p.loggingIn();
             p.loggedIn("10.0.0.5");
         },
         {"status at once Connecting to Server", "status Trying to connect", "status Ready",
          "title Qamo -- Connected to: 10.0.0.5"}},
        {"a port nobody serves",
         [](TransferPresenter& p) {
             // A failure in the connect step changes the title as well as showing a box; failures
             // in the login or check step show the box alone.
             p.ReportOpenFailure(socketError(FtpStep::Connect, ECONNREFUSED));
         },
         {"title Socket Error",
          "box Socket Error | The attempt to connect was rejected. (error icon)"}},
        {"a name that does not resolve",
         [&](TransferPresenter& p) { p.ReportOpenFailure(hostNotFound); },
         {"title Socket Error",
          "box Socket Error | The server name \"cam.example\" could not be found. (error icon)"}},
        {"an error the table does not list",
         [](TransferPresenter& p) { p.ReportError(socketError(FtpStep::Connect, ECONNRESET)); },
         {"title Socket Error", "box Socket Error | Unspecified socket error. (error icon)"}},
        {"a refused login",
         [](TransferPresenter& p) {
             // The server's own reply is not shown for a refused login: the text is fixed.
             p.ReportOpenFailure(
                 ftp(FtpStep::Login, FtpProblem::LoginRefused, "PASS", "530 Login incorrect."));
         },
         {"box Login Error | Incorrect Login (error icon)"}},
        {"a login the server does not answer",
         [&](TransferPresenter& p) { p.ReportOpenFailure(passUnanswered); },
         {"box Login Error | The server did not answer \"PASS\" within 30 seconds. (error icon)"}},
        {"a value that would break the command line",
         [&](TransferPresenter& p) { p.ReportOpenFailure(rejected); },
         {"box QAMO | The password must not contain line breaks or NUL characters. (error "
          "icon)"}},
        {"a refused STOR",
         [](TransferPresenter& p) {
             // The line end of the reply must not reach the box, where it would leave an empty
             // last line.
             p.ReportUploadFailure(ftp(FtpStep::Upload, FtpProblem::BadReply, "STOR cam.jpg.tmp",
                                       "553 Could not create file.\r\n"));
         },
         {"title FTP Error",
          "box FTP Error | The server refused \"STOR cam.jpg.tmp\":\n553 Could not create file. "
          "(error icon)",
          kNotConnected, kReadyAtOnce}},
        {"an upload without a connection",
         [](TransferPresenter& p) {
             p.ReportUploadFailure(socketError(FtpStep::Upload, ENOTSOCK));
         },
         {"title Socket Error", "box Socket Error | The descriptor is not a socket. (error icon)",
          kNotConnected, kReadyAtOnce}},
        {"a short file",
         [&](TransferPresenter& p) { p.ReportUploadFailure(shortFile); },
         {"title FTP Error",
          "box FTP Error | The server stored 4000 bytes for \"STOR cam.jpg.tmp\", not the 8123 "
          "that "
          "were sent; the picture was not published. (error icon)",
          kNotConnected, kReadyAtOnce}},
        {"no data connection",
         [&](TransferPresenter& p) { p.ReportUploadFailure(noData); },
         {"title FTP Error",
          "box FTP Error | The server did not open the data connection for \"STOR cam.jpg.tmp\" "
          "within 0.4 seconds. (error icon)",
          kNotConnected, kReadyAtOnce}},
        {"a TLS handshake the server stops answering",
         [&](TransferPresenter& p) { p.ReportOpenFailure(handshakeStalled); },
         {"box Login Error | The server stopped answering during the TLS handshake after \"AUTH "
          "TLS\": it did not end within 30 seconds. (error icon)"}},
        {"bytes slipped in before the TLS handshake",
         [](TransferPresenter& p) {
             p.ReportOpenFailure(ftp(FtpStep::Login, FtpProblem::UnprotectedAfterTls, "AUTH TLS"));
         },
         {"box Login Error | The server sent unprotected data after agreeing to TLS (\"AUTH "
          "TLS\"); someone on the network path may be tampering with the connection.\nNothing "
          "else was sent to the server. (error icon)"}},
        {"a certificate other than the trusted one",
         [&](TransferPresenter& p) { p.ReportOpenFailure(otherCertificate); },
         {"box Login Error | The server's certificate differs from the one trusted for this "
          "server, which may mean that the connection is intercepted: the certificate is "
          "self-signed.\nSHA-256 fingerprint: AB:CD\nNothing else was sent to the server. (error "
          "icon)"}},
        {"preliminary replies without end",
         [](TransferPresenter& p) {
             p.ReportUploadFailure(
                 ftp(FtpStep::Upload, FtpProblem::EndlessPreliminary, "STOR cam.jpg.tmp"));
         },
         {"title FTP Error",
          "box FTP Error | The server sent more than 20 preliminary replies to \"STOR "
          "cam.jpg.tmp\" without a final one: it is not speaking FTP. (error icon)",
          kNotConnected, kReadyAtOnce}},
        {"a passive port this computer cannot reach",
         [&](TransferPresenter& p) { p.ReportUploadFailure(portUnreachable); },
         {"title Socket Error",
          "box Socket Error | This computer could not connect to port 50123, which the server "
          "named in its answer to \"EPSV\": Connection refused. (error icon)",
          kNotConnected, kReadyAtOnce}},
        {"a picture that went up with its size unchecked",
         [&](TransferPresenter& p) { p.ReportUploadNotice(sizeUnchecked); },
         {"status at once This server does not tell the size of a stored file: a picture cut "
          "short on the way cannot be noticed on this connection."}},
        {"a picture that went up checked",
         [](TransferPresenter& p) { p.ReportUploadNotice(ftp(FtpStep::Upload, FtpProblem::None)); },
         {}},
        {"a reply with control characters and no end",
         [&](TransferPresenter& p) { p.ReportUploadFailure(unruly); },
         {"title FTP Error",
          "box FTP Error | The server refused \"DELE cam.jpg\":\n550 bad?name" +
              std::string(200 - 12, 'x') + "... (error icon)",
          kNotConnected, kReadyAtOnce}},
        {"the library's fatal error",
         [](TransferPresenter& p) {
             // The library's message is the whole text here, so neither the path nor a system
             // error appears, and the box has a caption of its own.
             p.ReportEncodeFailure(encode(EncodeOutcome::Problem::LibraryError, 0,
                                          EncodeOutcome::FileFault::None,
                                          "Maximum supported image dimension is 65500 pixels"));
         },
         {"box JPEG Fatal Error | Maximum supported image dimension is 65500 pixels (error "
          "icon)"}},
        {"a file that cannot be made",
         [](TransferPresenter& p) {
             // File problems share one layout: a heading, what could not be done with the path,
             // then the reason, here the system's words for EACCES. They carry no error icon and
             // leave the title alone.
             p.ReportEncodeFailure(encode(EncodeOutcome::Problem::CantOpen, EACCES));
         },
         {"box QAMO | JpegFile :\nCan't open /run/qamo/temp10.jpg\nPermission denied\n"}},
        {"a file that shrank",
         [](TransferPresenter& p) {
             // With no system error to word, the reason line comes from the file fault.
             p.ReportEncodeFailure(
                 encode(EncodeOutcome::Problem::CantRead, 0, EncodeOutcome::FileFault::Shrank));
         },
         {"box QAMO | JpegFile :\nCan't read /run/qamo/temp10.jpg\nthe file shrank while it "
          "was read\n"}},
        {"a file that cannot be removed",
         [](TransferPresenter& p) {
             p.ReportEncodeFailure(encode(EncodeOutcome::Problem::CantDelete, EPERM));
         },
         {"box QAMO | JpegFile :\nCan't delete /run/qamo/temp10.jpg\nOperation not "
          "permitted\n"}},
        {"an image type that is never sent",
         [](TransferPresenter& p) {
             p.ReportEncodeFailure(encode(EncodeOutcome::Problem::NotEncoded));
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new log and presenter for each case, so no event or state carries over. The log comes
        // first and so is in place for whatever the presenter does from its construction on.
        EventLog log;
        TransferPresenter presenter;
        c.report(presenter);
        EXPECT_EQ(log.events, c.events);
    }
}

// Text from outside (a reply, a certificate's words, a file name from a profile someone else
// wrote) reaches a box with no control character, C1 control or bidirectional override left to
// act.
TEST(TransferPresenter, OutsideTextReachesABoxAsPlainText)
{
    FtpOutcome certificate = ftp(FtpStep::Login, FtpProblem::CertificateRejected);
    // Holds two things that would act on a display: a right-to-left override, three bytes in
    // UTF-8, and an escape character. Each becomes a single "?", and the harmless "[2J" after the
    // escape stays.
    certificate.detail = "issued to \xe2\x80\xaegpj.exe\x1b[2J";
    certificate.fingerprint = "AB:CD";
    const struct {
        const char* name;
        FtpOutcome outcome;
        // Replacement goes by character, not by byte: the two bytes C2 9B give one "?", while the
        // two bytes of the u umlaut pass unchanged. Some literals are split after \x9b because the
        // digit 2 would otherwise be read as part of the hex escape.
        const char* text;
    } cases[] = {
        {"an 8-bit CSI",
         ftp(FtpStep::Upload, FtpProblem::BadReply, "RNTO cam.jpg",
             "550 a\x9b"
             "2Jb"),
         "The server refused \"RNTO cam.jpg\":\n550 a?2Jb"},
        {"a C1 control in UTF-8",
         ftp(FtpStep::Upload, FtpProblem::BadReply, "RNTO cam.jpg",
             "550 a\xc2\x9b"
             "2Jb"),
         "The server refused \"RNTO cam.jpg\":\n550 a?2Jb"},
        {"a right-to-left override",
         ftp(FtpStep::Upload, FtpProblem::BadReply, "RNTO cam.jpg", "550 \xe2\x80\xaegpj.exe"),
         "The server refused \"RNTO cam.jpg\":\n550 ?gpj.exe"},
        {"letters of other scripts stay",
         ftp(FtpStep::Upload, FtpProblem::BadReply, "RNTO cam.jpg",
             "550 Zugriff verweigert: T\xc3\xbcr"),
         "The server refused \"RNTO cam.jpg\":\n550 Zugriff verweigert: T\xc3\xbcr"},
        {"a certificate's words", certificate,
         "The server's certificate was not accepted: issued to ?gpj.exe?[2J.\nSHA-256 "
         "fingerprint: AB:CD\nNothing else was sent to the server."},
        {"a file name from a profile",
         ftp(FtpStep::Upload, FtpProblem::BadReply, "STOR a\x1b]0;x\x07.jpg.tmp", "553 No."),
         "The server refused \"STOR a?]0;x?.jpg.tmp\":\n553 No."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Checks the wording function directly, so the expected text has no caption or icon mark
        // and no log is needed.
        EXPECT_EQ(OutcomeText(c.outcome), c.text);
    }
}

// While a transfer keeps going, a failure shows no box that waits for an answer, but the title
// and pane 0 change as they do with the box.
TEST(TransferPresenter, WithoutBoxesAFailureStillChangesTheTitleAndThePane)
{
    // Built before the log, unlike in the table above, so its reports have to reach the receivers
    // installed at the time of the report, not those at its construction.
    TransferPresenter presenter;
    EventLog log;
    // Boxes are shown by default; this first report supplies the list that the second is measured
    // against.
    presenter.ReportUploadFailure(socketError(FtpStep::Upload, ENOTSOCK));
    std::vector<std::string> withoutBox = log.events;
    // Drops the events that begin with "box "; a title or status text that merely contains the
    // word stays.
    withoutBox.erase(std::remove_if(withoutBox.begin(), withoutBox.end(),
                                    [](const std::string& e) { return e.rfind("box ", 0) == 0; }),
                     withoutBox.end());
    // Exactly one box must have gone. Had the first report shown none, the comparison at the end
    // would prove nothing about leaving it out.
    ASSERT_EQ(withoutBox.size(), log.events.size() - 1);
    // The same presenter and log serve both reports, so the first one's events have to go before
    // the second.
    log.events.clear();
    presenter.setBoxesShown(false);
    presenter.ReportUploadFailure(socketError(FtpStep::Upload, ENOTSOCK));
    EXPECT_EQ(log.events, withoutBox);
}

} // namespace

namespace
{
// What the user reads of a capture source that failed, from the code and the driver's words.
TEST(OutcomeTexts, ACaptureFailureIsWordedFromItsCodeAndTheDriversReason)
{
    // The reason comes without a full stop and the wording adds it. The code decides the rest: a
    // source that cannot start has its reason stand as the first sentence, one that stopped gets
    // an introduction before it, and the closing line differs.
    const struct {
        int id;
        const char* reason;
        const char* text;
    } cases[] = {
        {CAPERR_SOURCE_CANNOT_START, "The camera /dev/video0 cannot start: it is gone",
         "The camera /dev/video0 cannot start: it is gone.\nThe transfer cannot run."},
        {CAPERR_SOURCE_STOPPED, "the stream ended",
         "The video source stopped delivering pictures: the stream ended.\nThe transfer has "
         "ended."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaptureFailureText(c.id, c.reason), c.text);
}
} // namespace
