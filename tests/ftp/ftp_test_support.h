// What the FTP tests share: pictures to upload, a check that a file is a JPEG, and a fixture
// that records boxes and texts and shortens every socket wait.
#pragma once

#include "ftp/a_socket.h"
#include "ftp/socket_wait.h"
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

class FtpTest : public ::testing::Test
{
  protected:
    // For the tests that let a wait expire; the others keep the default bound.
    static constexpr int kShortTimeoutMs = 400;
    void TearDown() override;

    // OpenControlConnection to 127.0.0.1:port.
    BOOL Open(ASocket& control, int port, const std::string& login = "qamo",
              const std::string& password = "cam pass 1", const std::string& fileName = "cam.jpg");
    // Box texts in order.
    std::vector<std::string> BoxTexts() const;
    // True when no recorded box, title or status text holds `secret`.
    bool NothingShows(const std::string& secret) const;

    TextsRecorder texts;
    MessageBoxRecorder boxes;
};
