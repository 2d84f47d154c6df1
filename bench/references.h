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

// Seconds for one curl process that logs in once and uploads `file` `images` times to the
// temporary name, then DELE, RNFR and RNTO onto cam.jpg, active mode; negative when curl fails.
double TimeCurlUploads(const FtpServer& server, const TempDir& work, const std::string& file,
                       int images);
// Per image: the difference between a run of images + 1 and a run of one, so that curl's
// start-up and login drop out; negative when curl fails.
double CurlSecondsPerImage(const FtpServer& server, const TempDir& work, const std::string& file,
                           int images);

double Median(std::vector<double> values);
