#include "app/transfer_presenter.h"

#include "app/outcome_texts.h"
#include "app/window_texts.h"
#include "ftp/control_connection.h"
#include "platform/main_window_texts.h"
#include "platform/message_box.h"

#include <utility>

namespace
{
TransferPresenter*& installed()
{
    static TransferPresenter* presenter = nullptr;
    return presenter;
}
} // namespace

void TransferPresenter::connecting()
{
    setStatus("Connecting to Server", true);
}

void TransferPresenter::loggingIn()
{
    setStatus("Trying to connect", false);
}

void TransferPresenter::loggedIn(const std::string& title)
{
    setStatus(kReadyText, false);
    setTitle(title);
}

void TransferPresenter::ReportError(const FtpOutcome& outcome)
{
    const char* caption = OutcomeCaption(outcome);
    setTitle(caption);
    showBox(OutcomeText(outcome), caption, MB_OK | MB_ICONERROR);
}

void TransferPresenter::ReportOpenFailure(const FtpOutcome& outcome)
{
    switch (outcome.step) {
    case FtpStep::Login:
        showBox(LoginFailureText(outcome), kLoginErrorCaption, MB_OK | MB_ICONERROR);
        return;
    case FtpStep::Check:
        showBox(FieldRejectedText(outcome.field), kAppTitle, MB_OK | MB_ICONERROR);
        return;
    default:
        ReportError(outcome);
        return;
    }
}

void TransferPresenter::reopening()
{
    setStatus(kLoggingInAgainText, true);
}

void TransferPresenter::ReportReopenFailure(const FtpOutcome& outcome)
{
    ReportOpenFailure(outcome);
    setTitle(kNotConnectedTitle);
    setStatus(kReadyText, true);
}

void TransferPresenter::ReportUploadFailure(const FtpOutcome& outcome)
{
    ReportError(outcome);
    setTitle(kNotConnectedTitle);
    setStatus(kReadyText, true);
}

void TransferPresenter::ReportUploadNotice(const FtpOutcome& outcome)
{
    const std::string text = UploadNoticeText(outcome);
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
        showBox(EncodeOutcomeText(outcome), kJpegFatalErrorCaption, MB_OK | MB_ICONERROR);
        return;
    default:
        showBox(EncodeOutcomeText(outcome), kAppTitle, MB_OK);
        return;
    }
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

TransferPresenter& transferPresenter()
{
    static TransferPresenter mainWindow;
    return installed() ? *installed() : mainWindow;
}

TransferPresenter* SetTransferPresenter(TransferPresenter* presenter)
{
    return std::exchange(installed(), presenter);
}

BOOL OpenServerConnection(ASocket& control, const std::string& server, int port,
                          const std::string& login, const std::string& password,
                          const std::string& fileName, FtpOutcome& outcome)
{
    TransferPresenter& presenter = transferPresenter();
    if (OpenControlConnection(control, server, port, login, password, fileName, presenter, outcome))
        return TRUE;
    presenter.ReportOpenFailure(outcome);
    return FALSE;
}
