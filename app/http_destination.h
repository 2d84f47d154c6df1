// WebDAV and S3-compatible storage as a destination: the HttpSession, a picture PUT under the
// temporary name and MOVEd over the final one (WebDAV), or PUT as the object itself (S3).
#pragma once

#include "app/destination.h"
#include "http/http_session.h"

class HttpDestination : public Destination
{
  public:
    DestinationOutcome open(const ServerLogin& login, DestinationProgress& progress) override
    {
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
    // S3's secret never travels: each request carries a signature made with it.
    bool protectsLogin() const override
    {
        return session_.Options().tls || session_.Options().kind == HttpKind::S3;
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

    // How it speaks to the server: set before it is opened.
    HttpSession& session() { return session_; }

  private:
    HttpSession session_;
};
