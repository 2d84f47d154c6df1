#include "app/ftp_destination.h"

#include "ftp/control_connection.h"
#include "ftp/image_upload.h"

DestinationOutcome FtpDestination::open(const ServerLogin& login, DestinationProgress& progress)
{
    FtpOutcome outcome;
    OpenControlConnection(control_, login.server, login.port, login.login, login.password.text(),
                          login.fileName, progress, outcome);
    return outcome;
}

void FtpDestination::setStopGrace(std::chrono::milliseconds grace)
{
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
    const FtpLetters letters = letters_ ? letters_() : FtpLetters{};
    FtpOutcome outcome;
    UploadImage(control_, jpeg, letters.mode, letters.type, outcome);
    return outcome;
}
