// FTP and explicit FTPS as a destination: the control connection of ASocket, a picture stored
// under the temporary name and renamed onto the final one.
#pragma once

#include "app/destination.h"
#include "ftp/a_socket.h"

#include <functional>

// The MODE and TYPE letters the user set; read again for every picture.
struct FtpLetters {
    char mode = 'S';
    char type = 'I';
};

class FtpDestination : public Destination
{
  public:
    explicit FtpDestination(std::function<FtpLetters()> letters) : letters_(std::move(letters)) {}

    DestinationOutcome open(const ServerLogin& login, DestinationProgress& progress) override;
    void close() override { control_.Close(); }
    bool isOpen() const override { return control_.IsOpen(); }
    bool droppedByPeer() override { return control_.HasBeenClosedByPeer(); }
    DestinationOutcome publish(const std::vector<BYTE>& jpeg) override;
    std::string serverName() const override { return control_.GetServer(); }
    bool protectsLogin() const override { return control_.Options().tls; }
    void setStopGrace(std::chrono::milliseconds grace) override;
    void setWaitHook(std::function<void()> hook) override;
    DestinationOutcome publishAs(const std::string& name, const std::vector<BYTE>& jpeg) override;
    DestinationOutcome listFolder(const std::string& folder,
                                  std::vector<std::string>& names) override;
    DestinationOutcome removeFile(const std::string& name) override;
    DestinationOutcome removeFolder(const std::string& folder) override;

    // The control connection: how it speaks (SetOptions) is set on it before it is opened.
    ASocket& control() { return control_; }
    const ASocket& control() const { return control_; }

  private:
    ASocket control_;
    std::function<FtpLetters()> letters_;
    std::string finalName_;  // of the last login
    std::string madeFolder_; // the folders on the way to it are made: not asked again
};
