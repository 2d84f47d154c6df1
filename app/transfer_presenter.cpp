/*
 * Turns outcomes into window texts: the progress calls write pane 0 and, once logged in, the
 * title, while the Report methods choose a box, a title or a notice by the outcome's step or
 * problem. Reports pass from the general to the particular: ReportFrameFailure hands on to the
 * encode, upload or reopen report, and those for upload and reopen build on ReportError and
 * ReportOpenFailure. Texts leave through four virtual methods, showBox, setTitle, setStatus and
 * showNotice, so a subclass can send them elsewhere; boxes must first pass the boxesShown_ test in
 * box().
 */
#include "app/transfer_presenter.h"

#include "app/outcome_texts.h"
#include "app/upload_session.h"
#include "app/window_texts.h"
#include "ftp/control_connection.h"
#include "platform/main_window_texts.h"
#include "platform/message_box.h"

void TransferPresenter::connecting()
{
    setStatus("Connecting to Server", true);
}

void TransferPresenter::loggingIn()
{
    setStatus("Trying to connect", false);
}

void TransferPresenter::loggedIn(const std::string& server)
{
    setStatus(kReadyText, false);
    setTitle(ConnectedTitle(server));
}

void TransferPresenter::reopening()
{
    setStatus(kLoggingInAgainText, true);
}

void TransferPresenter::ReportError(const DestinationOutcome& outcome)
{
    const char* caption = OutcomeCaption(outcome);
    // The title changes before the box opens, so it names the failure while the box waits for an
    // answer, and it changes even when boxes are switched off.
    setTitle(caption);
    box(OutcomeText(outcome), caption, MB_OK | MB_ICONERROR);
}

void TransferPresenter::ReportOpenFailure(const DestinationOutcome& outcome)
{
    // Login and Check failures leave the title alone; other steps go to ReportError, which
    // replaces it with the caption.
    switch (outcome.step()) {
    case DestinationStep::Login:
        box(OpenFailureText(outcome), kLoginErrorCaption, MB_OK | MB_ICONERROR);
        return;
    case DestinationStep::Check:
        box(OpenFailureText(outcome), kAppTitle, MB_OK | MB_ICONERROR);
        return;
    default:
        ReportError(outcome);
        return;
    }
}

void TransferPresenter::ReportReopenFailure(const DestinationOutcome& outcome)
{
    ReportOpenFailure(outcome);
    // Must come after the report above: ReportError may have put its caption in the title, and
    // this overwrites it once the box is answered.
    setTitle(kNotConnectedTitle);
    setStatus(kReadyText, true);
}

void TransferPresenter::ReportUploadFailure(const DestinationOutcome& outcome)
{
    ReportError(outcome);
    setTitle(kNotConnectedTitle);
    setStatus(kReadyText, true);
}

void TransferPresenter::ReportUploadNotice(const DestinationOutcome& outcome)
{
    const std::string text = UploadNoticeText(outcome);
    if (!text.empty())
        showNotice(text);
}

void TransferPresenter::ReportArchive(const ArchiveNews& news)
{
    // By default the notices share pane 0, so when several texts are non-empty the last of this
    // list is left standing: a failed copy together with an overwrite text ends with the overwrite
    // text.
    for (const std::string& text : {ArchiveCopyFailureText(news.copy), PruneFailureText(news.pass),
                                    news.storeError, FilmFailureText(news.film),
                                    news.overwrite})
        if (!text.empty())
            showNotice(text);
}

void TransferPresenter::ReportEncodeFailure(const EncodeOutcome& outcome)
{
    switch (outcome.problem) {
    case EncodeOutcome::Problem::None:
    case EncodeOutcome::Problem::NotEncoded:
        return;
    case EncodeOutcome::Problem::LibraryError:
        box(EncodeOutcomeText(outcome), kJpegFatalErrorCaption, MB_OK | MB_ICONERROR);
        return;
    default:
        box(EncodeOutcomeText(outcome), kAppTitle, MB_OK);
        return;
    }
}

void TransferPresenter::ReportFrameFailure(const FrameOutcome& outcome)
{
    using Problem = FrameOutcome::Problem;
    // There is no default case, so a Problem value without a case here is passed over silently.
    switch (outcome.problem) {
    case Problem::None:
    case Problem::NotSent:
        return;
    case Problem::WrongSize:
    case Problem::NoMemory:
        box(FrameFailureText(outcome), std::string(), MB_ICONERROR);
        return;
    case Problem::Encode:
        ReportEncodeFailure(outcome.encode);
        return;
    case Problem::Publish:
        ReportUploadFailure(outcome.sent);
        return;
    case Problem::Reopen:
        ReportReopenFailure(outcome.sent);
        return;
    }
}

void TransferPresenter::box(const std::string& text, const std::string& caption, unsigned flags)
{
    // The Report methods come through here and don't call showBox themselves; a direct call would
    // ignore setBoxesShown.
    if (boxesShown_)
        showBox(text, caption, flags);
}

void TransferPresenter::showBox(const std::string& text, const std::string& caption, unsigned flags)
{
    ShowMessageBox(text, caption, flags);
}

void TransferPresenter::setTitle(const std::string& title)
{
    mainWindowTexts().setTitle(title);
}

void TransferPresenter::setStatus(const std::string& text, bool repaintNow)
{
    mainWindowTexts().setStatusText(text, repaintNow);
}

void TransferPresenter::showNotice(const std::string& text)
{
    setStatus(text, true);
}

DestinationOutcome OpenSession(UploadSession& session, const ServerLogin& login,
                               TransferPresenter& presenter)
{
    const DestinationOutcome outcome = session.open(login, presenter);
    if (!outcome.ok())
        presenter.ReportOpenFailure(outcome);
    return outcome;
}

BOOL OpenServerConnection(ASocket& control, const std::string& server, int port,
                          const std::string& login, const std::string& password,
                          const std::string& fileName, FtpOutcome& outcome)
{
    // This presenter starts with its boxes shown, so setBoxesShown(false) on another one does not
    // silence a failure here.
    TransferPresenter presenter;
    if (OpenControlConnection(control, server, port, login, password, fileName, presenter, outcome))
        return TRUE;
    presenter.ReportOpenFailure(outcome);
    return FALSE;
}
