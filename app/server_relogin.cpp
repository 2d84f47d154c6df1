#include "app/server_relogin.h"

#include "app/transfer_presenter.h"
#include "ftp/control_connection.h"

Reopen ReopenIfClosedByPeer(ASocket& control, const ServerLogin& last)
{
    // Without the values of a login there is nothing to log in with: the upload then says what
    // became of the connection.
    if (!last.known || !control.HasBeenClosedByPeer())
        return Reopen::StillOpen;
    transferPresenter().reopening();
    return LogInAgain(control, last) ? Reopen::Reopened : Reopen::Failed;
}

BOOL LogInAgain(ASocket& control, const ServerLogin& last)
{
    if (!last.known)
        return FALSE;
    TransferPresenter& presenter = transferPresenter();
    control.Close();
    FtpOutcome outcome;
    if (OpenControlConnection(control, last.server, last.port, last.login, last.password,
                              last.fileName, presenter, outcome))
        return TRUE;
    presenter.ReportReopenFailure(outcome);
    return FALSE;
}
