// SFTP as a destination: the SftpSession, a picture stored under the temporary name and renamed
// over the final one.
#pragma once

#include "app/destination.h"
#include "sftp/sftp_session.h"

class SftpDestination : public Destination
{
  public:
    DestinationOutcome open(const ServerLogin& login, DestinationProgress& progress) override
    {
        return session_.Open(login.server, login.port, login.login, login.password.text(),
                             login.fileName, progress);
    }
    void close() override { session_.Close(); }
    bool isOpen() const override { return session_.IsOpen(); }
    bool droppedByPeer() override { return session_.DroppedByPeer(); }
    DestinationOutcome publish(const std::vector<BYTE>& jpeg) override
    {
        return session_.Publish(jpeg);
    }
    std::string serverName() const override { return session_.Server(); }
    bool protectsLogin() const override { return true; }
    void setStopGrace(std::chrono::milliseconds grace) override
    {
        SocketWaits waits = session_.Waits();
        waits.stopGraceMs = int(grace.count());
        session_.SetWaits(waits);
    }

    void setWaitHook(std::function<void()> hook) override
    {
        SocketWaits waits = session_.Waits();
        waits.hook = std::move(hook);
        session_.SetWaits(waits);
    }

    // How it checks the server and logs in: set before it is opened.
    SftpSession& session() { return session_; }

  private:
    SftpSession session_;
};
