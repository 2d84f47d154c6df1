// The session that pictures go up through, for the whole run: the destination, the values of
// the last login that worked (to log in again when the server drops an idle session) and whether
// the user's connection is open. Each operation returns what happened; the caller's presenter
// tells the user.
#pragma once

#include "app/destination.h"
#include "app/server_relogin.h"

#include <functional>
#include <memory>
#include <vector>

class UploadSession
{
  public:
    explicit UploadSession(std::unique_ptr<Destination> destination);

    Destination& destination() { return *destination_; }
    // Pictures go through `other` from now on (the user chose another protocol); the one used
    // so far is closed, with the login, and handed back in `other`.
    void swapDestination(std::unique_ptr<Destination>& other);
    const Destination& destination() const { return *destination_; }

    // Closes what is open and logs in with `login`, which is kept for logging in again when it
    // worked. connected() says whether it did.
    DestinationOutcome open(const ServerLogin& login, DestinationProgress& progress);
    // Logs in again with the last login that worked; a Check outcome when none is known.
    DestinationOutcome logInAgain(DestinationProgress& progress);

    enum class Reopen { StillOpen, Reopened, Failed };
    // Whether the session can carry the next picture: the server has not dropped it, or it
    // was logged in again (`progress` told of each step, `outcome` saying how a failure went).
    // Without a known login nothing is tried: the next publish says what became of it.
    Reopen reopenIfDropped(DestinationProgress& progress, DestinationOutcome& outcome);

    DestinationOutcome publish(const std::vector<BYTE>& jpeg);
    // Handed every picture that went up, the moment it did; an empty hook, none.
    void setPublishedHook(std::function<void(const std::vector<BYTE>&)> hook)
    {
        publishedHook_ = std::move(hook);
    }

    // The user closed the connection: the session and the password of its login go.
    void close();

    bool connected() const { return connected_; }
    // Tests and the window's reset set it without a login.
    void setConnected(bool connected) { connected_ = connected; }
    const ServerLogin& lastLogin() const { return lastLogin_; }
    // Keeps `login` to log in again with, as if it had just worked.
    void rememberLogin(const ServerLogin& login) { lastLogin_ = login; }
    // The main window's title for the session: the server it logged in to; empty before any.
    std::string title() const;

  private:
    std::unique_ptr<Destination> destination_;
    ServerLogin lastLogin_;
    bool connected_ = false;
    std::function<void(const std::vector<BYTE>&)> publishedHook_;
};
