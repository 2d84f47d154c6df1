// References the benchmarks measure against: a plain libjpeg-turbo encode straight into memory,
// and curl doing the upload exchange on one control connection.
#pragma once

#include "platform/types.h"
#include "tests/support/ftp_servers.h"
#include "tests/support/temp_dir.h"

#include <string>
#include <vector>

// The same library settings as the program's encoder, into a memory buffer; the JPEG's size.
size_t RawEncode(const std::vector<BYTE>& rgb, unsigned width, unsigned height, int quality);

// Curl's arguments for active mode, as the program's default.
extern const std::vector<std::string> kCurlActiveMode;

// Seconds for one curl process that logs in once and uploads `file` `images` times to the
// temporary name, then RNFR and RNTO onto cam.jpg, as the program renames; `modeArgs` say how
// (active mode, passive, TLS); negative when curl fails.
double TimeCurlUploads(const FtpServer& server, const TempDir& work, const std::string& file,
                       int images, const std::vector<std::string>& modeArgs = kCurlActiveMode);
// Per image: the difference between a run of images + 1 and a run of one, so that curl's
// start-up and login drop out; negative when curl fails.
double CurlSecondsPerImage(const FtpServer& server, const TempDir& work, const std::string& file,
                           int images);

double Median(std::vector<double> values);

// vsftpd, or pyftpdlib where vsftpd cannot run here (said on standard output); null, with the
// reason on standard error, when neither starts. `name` is the one that runs.
FtpServer* StartBenchServer(VsftpdServer& vsftpd, PyftpdlibServer& pyftpdlib, const char*& name);
