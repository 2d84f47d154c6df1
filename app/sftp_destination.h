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
        finalName_ = login.fileName;
        madeFolder_.clear();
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

    DestinationOutcome publishAs(const std::string& name, const std::vector<BYTE>& jpeg) override
    {
        const std::string path = BesideFinalName(finalName_, name);
        if (FolderOf(path) != madeFolder_) {
            const SftpOutcome made = session_.MakeFoldersFor(path);
            if (!made.ok())
                return made;
            madeFolder_ = FolderOf(path);
        }
        const SftpOutcome outcome = session_.PublishAs(path, jpeg);
        if (!outcome.ok())
            madeFolder_.clear(); // made again for the next copy, should it have gone
        return outcome;
    }
    DestinationOutcome listFolder(const std::string& folder,
                                  std::vector<std::string>& names) override
    {
        return session_.List(BesideFinalName(finalName_, folder), names);
    }
    DestinationOutcome removeFile(const std::string& name) override
    {
        return session_.Remove(BesideFinalName(finalName_, name));
    }
    DestinationOutcome removeFolder(const std::string& folder) override
    {
        madeFolder_.clear();
        return session_.RemoveFolder(BesideFinalName(finalName_, folder));
    }

    // How it checks the server and logs in: set before it is opened.
    SftpSession& session() { return session_; }

  private:
    SftpSession session_;
    std::string finalName_;  // of the last login
    std::string madeFolder_; // the folders on the way to it are made: not asked again
};
