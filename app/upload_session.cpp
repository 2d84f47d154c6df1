/*
 * Keeps a destination together with the login that last worked, so that a dropped session can be
 * restored without asking the user. open stores the login, reopenIfDropped checks the destination
 * before a picture and calls logInAgain when needed, and publish passes the picture on and then
 * tells the hook. close forgets the login, which also ends the reopening.
 */
#include "app/upload_session.h"

#include "app/window_texts.h"

UploadSession::UploadSession(std::unique_ptr<Destination> destination)
    : destination_(std::move(destination))
{
}

DestinationOutcome UploadSession::open(const ServerLogin& login, DestinationProgress& progress)
{
    destination_->close();
    DestinationOutcome outcome = destination_->open(login, progress);
    // A failed open clears connected_ but leaves the earlier login in lastLogin_.
    connected_ = outcome.ok();
    if (connected_) {
        lastLogin_ = login;
        lastLogin_.known = true;
    }
    return outcome;
}

DestinationOutcome UploadSession::logInAgain(DestinationProgress& progress)
{
    if (!lastLogin_.known) {
        // Nothing to log in with: the session stays as the server left it.
        FtpOutcome none;
        none.step = FtpStep::Connect;
        none.problem = FtpProblem::Closed;
        return none;
    }
    destination_->close();
    // connected_ stays as it was: it stands for the user's connection, which a failed new login
    // does not end.
    return destination_->open(lastLogin_, progress);
}

UploadSession::Reopen UploadSession::reopenIfDropped(DestinationProgress& progress,
                                                     DestinationOutcome& outcome)
{
    outcome = DestinationOutcome{};
    // A session closed under the archive's work after the last picture counts as dropped.
    if (!lastLogin_.known || (destination_->isOpen() && !destination_->droppedByPeer()))
        return Reopen::StillOpen;
    progress.reopening();
    outcome = logInAgain(progress);
    return outcome.ok() ? Reopen::Reopened : Reopen::Failed;
}

DestinationOutcome UploadSession::publish(const std::vector<BYTE>& jpeg)
{
    DestinationOutcome outcome = destination_->publish(jpeg);
    // The hook runs inside publish, before the caller sees the outcome, and not for a failed
    // picture.
    if (outcome.ok() && publishedHook_)
        publishedHook_(jpeg);
    return outcome;
}

std::string UploadSession::title() const
{
    const std::string server = destination_->serverName();
    return server.empty() ? std::string() : ConnectedTitle(server);
}

void UploadSession::swapDestination(std::unique_ptr<Destination>& other)
{
    // Closing must come before the swap; afterwards destination_ would be the new one and the old
    // one would be handed back open.
    close();
    destination_.swap(other);
}

void UploadSession::close()
{
    connected_ = false;
    lastLogin_ = ServerLogin();
    destination_->close();
}
