// WebDAV, S3-compatible storage and the receiver script as a destination: the HttpSession, a
// picture PUT under the temporary name and MOVEd over the final one (WebDAV), PUT as the object
// itself (S3), or POSTed signed to the script, which renames it over the final name itself.
#pragma once

#include "app/destination.h"
#include "http/http_session.h"

class HttpDestination : public Destination
{
  public:
    DestinationOutcome open(const ServerLogin& login, DestinationProgress& progress) override
    {
        madeFolder_.clear();
        return session_.Open(login.server, login.port, login.login, login.password.text(),
                             login.fileName, progress);
    }
    void close() override { session_.Close(); }
    bool isOpen() const override { return session_.IsOpen(); }
    // libcurl opens a new connection by itself where the server closed the idle one.
    bool droppedByPeer() override { return false; }
    DestinationOutcome publish(const std::vector<BYTE>& jpeg) override
    {
        return session_.Publish(jpeg);
    }
    std::string serverName() const override { return session_.Server(); }
    // S3's secret and the receiver's never travel: each request carries a signature made with
    // it.
    bool protectsLogin() const override
    {
        return session_.Options().tls || session_.Options().kind != HttpKind::WebDav;
    }
    void setWaitHook(std::function<void()> hook) override
    {
        SocketWaits waits = session_.Waits();
        waits.hook = std::move(hook);
        session_.SetWaits(waits);
    }
    void setStopGrace(std::chrono::milliseconds grace) override
    {
        SocketWaits waits = session_.Waits();
        waits.stopGraceMs = int(grace.count());
        session_.SetWaits(waits);
    }

    // The archive's copies: the folders on the way made first (WebDAV), once a folder.
    DestinationOutcome publishAs(const std::string& name, const std::vector<BYTE>& jpeg) override
    {
        const std::string path = BesideFinalName(session_.FileName(), name);
        if (FolderOf(path) != madeFolder_) {
            const HttpOutcome made = session_.MakeFoldersFor(path);
            if (!made.ok())
                return made;
            madeFolder_ = FolderOf(path);
        }
        const HttpOutcome outcome = session_.PublishAs(path, jpeg);
        if (!outcome.ok())
            madeFolder_.clear(); // made again for the next copy, should it have gone
        return outcome;
    }
    // The receiver script lists nothing, so it prunes nothing (the options refuse it).
    DestinationOutcome listFolder(const std::string& folder,
                                  std::vector<std::string>& names) override
    {
        if (session_.Options().kind == HttpKind::Receiver)
            return Destination::listFolder(folder, names);
        return session_.List(BesideFinalName(session_.FileName(), folder), names);
    }
    DestinationOutcome removeFile(const std::string& name) override
    {
        return session_.Remove(BesideFinalName(session_.FileName(), name));
    }
    DestinationOutcome removeFolder(const std::string& folder) override
    {
        if (session_.Options().kind == HttpKind::Receiver)
            return Destination::removeFolder(folder);
        madeFolder_.clear();
        return session_.RemoveFolder(BesideFinalName(session_.FileName(), folder));
    }

    // How it speaks to the server: set before it is opened.
    HttpSession& session() { return session_; }

  private:
    HttpSession session_;
    std::string madeFolder_; // the folder the last copy went to
};
