// What the FTP tests share: pictures to upload, a check that a file is a JPEG, and a fixture
// that runs the client as the program does, with its presenter, and records the boxes and texts
// that come of it.
#pragma once

#include "ftp/a_socket.h"
#include "ftp/ftp_outcome.h"
#include "tests/support/recorders.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// A baseline JPEG of width x height with noise in it, and a comment whose CR LF pairs and lone
// LF a text-mode transfer would rewrite.
std::vector<BYTE> MakeSampleJpeg(unsigned width, unsigned height, unsigned seed);
// True when bytes decode as a JPEG of width x height.
bool DecodesAsJpeg(const std::string& bytes, unsigned width, unsigned height);
std::string AsString(const std::vector<BYTE>& bytes);

// A port on 127.0.0.1 where a connect is never answered, while the object lives: a listener that
// accepts nothing, with its one-place queue already taken.
class UnansweredPort
{
  public:
    UnansweredPort();
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;
    int port() const { return port_; }

  private:
    int listening_ = -1;
    int port_ = 0;
    std::vector<int> queued_;
};

class FtpTest : public ::testing::Test
{
  protected:
    // For the tests that let a wait expire; the others keep the default bound.
    static constexpr int kShortTimeoutMs = 400;
    // How long each wait of `control` may take.
    static void SetTimeoutMs(ASocket& control, int ms);

    // Opens the control connection to host:port as the program does; `outcome` keeps what
    // happened.
    BOOL Open(ASocket& control, int port, const std::string& login = "qamo",
              const std::string& password = "cam pass 1", const std::string& fileName = "cam.jpg");
    // Uploads one image with the default MODE and TYPE as the per-frame operation does: a
    // failure goes to the presenter's failure path. `outcome` keeps what happened.
    BOOL SendImage(ASocket& control, const std::vector<BYTE>& jpeg);
    // Box texts in order.
    std::vector<std::string> BoxTexts() const;
    // True when no recorded box, title or status text holds `secret`.
    bool NothingShows(const std::string& secret) const;

    TextsRecorder texts;
    MessageBoxRecorder boxes;
    FtpOutcome outcome;
    std::string host = "127.0.0.1";
};
