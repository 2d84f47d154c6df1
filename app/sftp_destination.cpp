/*
 * Runs the work of SftpSession through calls_, except for an opening without a hook, which goes
 * straight to the session. The names of copies, listings and removals are taken as beside the
 * final name that open() stored, so open() has to come first. Progress is queued in Relay by the
 * session's side and handed on by the caller's. The folder last made is remembered, so that copies
 * into the same folder ask for it once.
 */
#include "app/sftp_destination.h"

DestinationOutcome SftpDestination::open(const ServerLogin& login, DestinationProgress& progress)
{
    finalName_ = login.fileName;
    // A new login may meet another server or other folders, so what was made before no longer
    // counts.
    madeFolder_.clear();
    if (!hook_)
        return session_.Open(login.server, login.port, login.login, login.password.text(),
                             login.fileName, progress);
    // The progress is told on the caller's thread, where it may paint.
    relay_.reset();
    SftpOutcome outcome;
    calls_.run(
        [&] {
            outcome = session_.Open(login.server, login.port, login.login, login.password.text(),
                                    login.fileName, relay_);
        },
        [&] {
            relay_.tell(progress);
            hook_();
        });
    // Steps added after the last hook call are still waiting here and would otherwise go untold.
    relay_.tell(progress);
    return outcome;
}

DestinationOutcome SftpDestination::publish(const std::vector<BYTE>& jpeg)
{
    SftpOutcome outcome;
    calls_.run([&] { outcome = session_.Publish(jpeg); }, hook_);
    return outcome;
}

DestinationOutcome SftpDestination::publishAs(const std::string& name,
                                             const std::vector<BYTE>& jpeg)
{
    const std::string path = BesideFinalName(finalName_, name);
    SftpOutcome outcome;
    calls_.run(
        [&] {
            // For copies a/1.jpg and a/2.jpg only the first makes the folder. It is remembered
            // only after success, so a failure is tried again with the next copy.
            if (FolderOf(path) != madeFolder_) {
                outcome = session_.MakeFoldersFor(path);
                if (!outcome.ok())
                    return;
                madeFolder_ = FolderOf(path);
            }
            outcome = session_.PublishAs(path, jpeg);
            if (!outcome.ok())
                madeFolder_.clear(); // made again for the next copy, should it have gone
        },
        hook_);
    return outcome;
}

DestinationOutcome SftpDestination::listFolder(const std::string& folder,
                                              std::vector<std::string>& names)
{
    SftpOutcome outcome;
    calls_.run([&] { outcome = session_.List(BesideFinalName(finalName_, folder), names); },
               hook_);
    return outcome;
}

DestinationOutcome SftpDestination::removeFile(const std::string& name)
{
    SftpOutcome outcome;
    calls_.run([&] { outcome = session_.Remove(BesideFinalName(finalName_, name)); }, hook_);
    return outcome;
}

DestinationOutcome SftpDestination::removeFolder(const std::string& folder)
{
    // Cleared before the removal and whatever its outcome, or the next copy into that folder would
    // skip making it.
    madeFolder_.clear();
    SftpOutcome outcome;
    calls_.run([&] { outcome = session_.RemoveFolder(BesideFinalName(finalName_, folder)); },
               hook_);
    return outcome;
}

void SftpDestination::Relay::add(Step step, const std::string& server)
{
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.push_back(step);
    if (step == Step::LoggedIn)
        server_ = server;
}

void SftpDestination::Relay::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.clear();
}

void SftpDestination::Relay::tell(DestinationProgress& progress)
{
    std::vector<Step> steps;
    std::string server;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The swap empties the queue, so each step is told once. Telling happens after the lock is
        // released, so that a slow painter does not hold up add() on the other thread.
        steps.swap(steps_);
        server = server_;
    }
    for (Step step : steps) {
        if (step == Step::Connecting)
            progress.connecting();
        else if (step == Step::LoggingIn)
            progress.loggingIn();
        else
            progress.loggedIn(server);
    }
}
