// Where the pictures go: one session with one server, whatever protocol it speaks. The transfer
// runner and both programs publish through this interface only; FtpDestination is the first of
// them. A new protocol is a new implementation returning a DestinationOutcome that carries its
// own account of what happened (an alternative of `detail`), worded in app/outcome_texts.
#pragma once

#include "app/server_relogin.h"
#include "ftp/ftp_outcome.h"
#include "http/http_outcome.h"
#include "sftp/sftp_outcome.h"
#include "platform/types.h"

#include <chrono>
#include <functional>
#include <string>
#include <variant>
#include <vector>

// Where an operation of a destination was when it ended.
enum class DestinationStep { None, Check, Connect, Login, Upload };

struct DestinationOutcome {
    // The protocol's own account: the step, the problem, the command as shown, the server's
    // words.
    std::variant<FtpOutcome, SftpOutcome, HttpOutcome> detail;

    DestinationOutcome() = default;
    DestinationOutcome(const FtpOutcome& ftp) : detail(ftp) {} // implicit: FTP is one of them
    DestinationOutcome(const SftpOutcome& sftp) : detail(sftp) {} // and SFTP
    DestinationOutcome(const HttpOutcome& http) : detail(http) {} // and WebDAV, S3

    DestinationStep step() const;
    bool ok() const;
    // The server answered and said no, or a value could not be sent at all: trying again with
    // the same values changes nothing.
    bool refused() const;
    // A picture went up whose stored size could not be checked (said once a session).
    bool sizeUnchecked() const;
    // The FTP account, or null for another protocol's.
    const FtpOutcome* ftp() const { return std::get_if<FtpOutcome>(&detail); }
    const SftpOutcome* sftp() const { return std::get_if<SftpOutcome>(&detail); }
    const HttpOutcome* http() const { return std::get_if<HttpOutcome>(&detail); }
};

// Told how far the opening of a session has come (connecting, logging in, logged in with the
// session's title), and that a session the server dropped is being opened again.
class DestinationProgress : public FtpProgress
{
  public:
    virtual void reopening() {}
};

class Destination
{
  public:
    virtual ~Destination() = default;

    // Connects and logs in with `login`, `progress` told of each step. The values of the login
    // are checked before anything is sent.
    virtual DestinationOutcome open(const ServerLogin& login, DestinationProgress& progress) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Without waiting: whether the server has dropped the session since it was last used.
    virtual bool droppedByPeer() = 0;
    // Publishes `jpeg` whole under the final name of the login: viewers see the last picture or
    // this one, never a part. The session stays usable for the next picture unless the outcome
    // says otherwise (isOpen() tells).
    virtual DestinationOutcome publish(const std::vector<BYTE>& jpeg) = 0;
    // The server's name as the login gave it; empty before any login.
    virtual std::string serverName() const = 0;
    // Whether the login and the password travel protected (FTPS, SSH) rather than in the clear.
    virtual bool protectsLogin() const = 0;
    // Called every few tens of milliseconds while the session waits for its peer (a watchdog's
    // keep-alive: every wait is bounded, so waiting is no hang).
    virtual void setWaitHook(std::function<void()> hook) { (void)hook; }
    // After a stop request, how long the session's waits may still go on: 0 ends them at once.
    virtual void setStopGrace(std::chrono::milliseconds grace) = 0;

    // The archive's dated copies. A name or folder is relative to the folder of the login's
    // final name, or absolute ("/..."), folders separated by '/'; it was checked before (no
    // control, no "..", see app/archive_name.h). A protocol that cannot do one says so
    // (FtpProblem::Unsupported), which is what these do unless a destination does better.
    //
    // `jpeg` whole under `name`, as publish() puts it under the final name; the folders on the
    // way are made as needed. Any bytes will do (the day's film goes up so too): nothing on the
    // way reads them as a JPEG, and the stored size is checked against what was sent.
    virtual DestinationOutcome publishAs(const std::string& name, const std::vector<BYTE>& jpeg);
    // The names in `folder` (files and folders, without the folder's part); none when it is not
    // there. They are the server's: data to check, never to send back unchecked.
    virtual DestinationOutcome listFolder(const std::string& folder,
                                          std::vector<std::string>& names);
    virtual DestinationOutcome removeFile(const std::string& name);
    // `folder`, which must be empty.
    virtual DestinationOutcome removeFolder(const std::string& folder);
};

// Where `name` (as the archive's operations take it) is on the server, for a login whose final
// name is `finalName`: beside it unless absolute.
std::string BesideFinalName(const std::string& finalName, const std::string& name);
// The folder `name` is in, "" for none.
std::string FolderOf(const std::string& name);
