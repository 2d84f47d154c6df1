#include "broadcast/broadcast_presenter.h"

#include "app/upload_tally.h"
#include "ftp/socket_wait.h"

#include <cstdio>
#include <unistd.h>

int BroadcastPresenter::writeBox(const MessageBoxRequest& request)
{
    if (!SocketWaitCutByStop()) {
        // A box may quote a server's reply: on a terminal and in the status file it is only text.
        return WriteMessageBoxToStderr(
            {ShownOutsideLines(request.text), request.caption, request.flags});
    }
    if (!stopSaid_) {
        stopSaid_ = true;
        showNotice("stopped while waiting for the server");
    }
    return IDOK;
}

LoginResult BroadcastPresenter::loginResult(const DestinationOutcome& outcome)
{
    if (outcome.ok())
        return LoginResult::Done;
    // A wait that a stop request cut short is no refusal, whatever it was waiting for.
    return outcome.refused() && !SocketWaitCutByStop() ? LoginResult::Refused : LoginResult::Failed;
}

void BroadcastPresenter::showBox(const std::string& text, const std::string& caption,
                                 unsigned flags)
{
    writeBox(MessageBoxRequest{text, caption.empty() ? std::string(kAppTitle) : caption, flags});
}

void BroadcastPresenter::showNotice(const std::string& text)
{
    // A progress line may be open on a terminal.
    std::fprintf(stderr, "%sqamo-broadcast: %s\n", ::isatty(STDERR_FILENO) ? "\n" : "",
                 text.c_str());
    std::fflush(stderr);
}

void BroadcastPresenter::reopening()
{
    showNotice("the server closed the idle connection; logging in again");
}
