// SFTP as a destination: the SftpSession, a picture stored under the temporary name and renamed
// over the final one. With a wait hook, its opening and each picture run on a thread of their
// own while the caller's thread calls the hook: libssh's calls block, bounded by the session.
#pragma once

#include "app/destination.h"
#include "app/hooked_calls.h"
#include "sftp/sftp_session.h"

#include <mutex>
#include <string>
#include <vector>

class SftpDestination : public Destination
{
  public:
    DestinationOutcome open(const ServerLogin& login, DestinationProgress& progress) override;
    void close() override { session_.Close(); }
    bool isOpen() const override { return session_.IsOpen(); }
    bool droppedByPeer() override { return session_.DroppedByPeer(); }
    DestinationOutcome publish(const std::vector<BYTE>& jpeg) override;
    std::string serverName() const override { return session_.Server(); }
    bool protectsLogin() const override { return true; }
    void setStopGrace(std::chrono::milliseconds grace) override
    {
        SocketWaits waits = session_.Waits();
        waits.stopGraceMs = int(grace.count());
        session_.SetWaits(waits);
    }

    DestinationOutcome publishAs(const std::string& name, const std::vector<BYTE>& jpeg) override;
    DestinationOutcome listFolder(const std::string& folder,
                                  std::vector<std::string>& names) override;
    DestinationOutcome removeFile(const std::string& name) override;
    DestinationOutcome removeFolder(const std::string& folder) override;
    void setWaitHook(std::function<void()> hook) override { hook_ = std::move(hook); }

    // How it checks the server and logs in: set before it is opened.
    SftpSession& session() { return session_; }

  private:
    // The steps of an opening on the thread of its own, told on the caller's between hooks.
    class Relay : public DestinationProgress
    {
      public:
        void connecting() override { add(Step::Connecting, {}); }
        void loggingIn() override { add(Step::LoggingIn, {}); }
        void loggedIn(const std::string& server) override { add(Step::LoggedIn, server); }
        // Tells `progress` the steps taken since it was last told.
        void tell(DestinationProgress& progress);
        void reset();

      private:
        enum class Step { Connecting, LoggingIn, LoggedIn };
        void add(Step step, const std::string& server);

        std::mutex mutex_;
        std::vector<Step> steps_;
        std::string server_;
    };

    SftpSession session_;
    std::string finalName_;  // of the last login
    std::string madeFolder_; // the folders on the way to it are made: not asked again
    std::function<void()> hook_;
    Relay relay_;
    HookedCalls calls_; // last: its thread ends before the rest goes
};
