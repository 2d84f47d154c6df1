/*
 * Runs the destination's operations over one control connection, with each operation filling an
 * FtpOutcome that becomes the returned DestinationOutcome. open() must come first, as it stores
 * the final name that archive names are resolved against. The last folder made is remembered
 * between copies, and forgotten whenever it may no longer exist.
 */
#include "app/ftp_destination.h"

#include "ftp/control_connection.h"
#include "ftp/folder_commands.h"
#include "ftp/image_upload.h"

DestinationOutcome FtpDestination::open(const ServerLogin& login, DestinationProgress& progress)
{
    finalName_ = login.fileName;
    // The new login may reach another server, where the folder was never made.
    madeFolder_.clear();
    FtpOutcome outcome;
    OpenControlConnection(control_, login.server, login.port, login.login, login.password.text(),
                          login.fileName, progress, outcome);
    return outcome;
}

void FtpDestination::setStopGrace(std::chrono::milliseconds grace)
{
    // The waits are read, changed in one field and set back, so a hook set earlier survives.
    SocketWaits waits = control_.Waits();
    waits.stopGraceMs = int(grace.count());
    control_.SetWaits(waits);
}

void FtpDestination::setWaitHook(std::function<void()> hook)
{
    SocketWaits waits = control_.Waits();
    waits.hook = std::move(hook);
    control_.SetWaits(waits);
}

DestinationOutcome FtpDestination::publish(const std::vector<BYTE>& jpeg)
{
    // Without a letters function the defaults apply, 'S' and 'I'.
    const FtpLetters letters = letters_ ? letters_() : FtpLetters{};
    FtpOutcome outcome;
    UploadImage(control_, jpeg, letters.mode, letters.type, outcome);
    return outcome;
}

DestinationOutcome FtpDestination::publishAs(const std::string& name,
                                             const std::vector<BYTE>& jpeg)
{
    const FtpLetters letters = letters_ ? letters_() : FtpLetters{};
    const std::string path = BesideFinalName(finalName_, name);
    const std::string folder = FolderOf(path);
    FtpOutcome outcome;
    // Copies going to the same folder in a row ask for it once. A path without a folder gives "",
    // which equals the cleared value, so nothing is made for it.
    if (folder != madeFolder_) {
        if (!MakeFoldersFor(control_, path, outcome))
            return outcome;
        madeFolder_ = folder;
    }
    // A folder made before may have gone since: it is made again for the next copy.
    if (!UploadImageAs(control_, path, jpeg, letters.mode, letters.type, outcome))
        madeFolder_.clear();
    return outcome;
}

DestinationOutcome FtpDestination::listFolder(const std::string& folder,
                                              std::vector<std::string>& names)
{
    FtpOutcome outcome;
    // An empty `folder` lists the folder of the final name.
    ListFolder(control_, BesideFinalName(finalName_, folder), names, outcome);
    return outcome;
}

DestinationOutcome FtpDestination::removeFile(const std::string& name)
{
    FtpOutcome outcome;
    RemoveFile(control_, BesideFinalName(finalName_, name), outcome);
    return outcome;
}

DestinationOutcome FtpDestination::removeFolder(const std::string& folder)
{
    // The folder removed may be the remembered one or a parent of it, and publishAs() would then
    // skip making it. Clearing even when the removal fails costs just one more MakeFoldersFor.
    madeFolder_.clear();
    FtpOutcome outcome;
    RemoveFolder(control_, BesideFinalName(finalName_, folder), outcome);
    return outcome;
}
