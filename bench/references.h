// References the benchmarks measure against: a plain libjpeg-turbo encode straight into memory,
// and curl doing the upload exchange on one control connection. Also what they share to run
// programs and servers.
#pragma once

#include "platform/types.h"
#include "tests/support/ftp_servers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

#include <string>
#include <vector>

// A camera-sized picture as the program encodes it: smooth shading with some grain, 640 x 480,
// about 38 KB at quality 75; empty when it could not be encoded.
std::vector<BYTE> CameraPicture();
// `rgb` (width x height, 3 bytes a pixel) encoded by the program's own encoder at quality 75;
// empty when it could not be.
std::vector<BYTE> EncodedAsTheProgramDoes(const std::vector<BYTE>& rgb, unsigned width,
                                          unsigned height);

// The same library settings as the program's encoder, into a memory buffer; the JPEG's size.
size_t RawEncode(const std::vector<BYTE>& rgb, unsigned width, unsigned height, int quality);
// The same encode, and what the program must do besides: the library writes the file `path`
// through stdio, the file is read back whole into `jpeg` and deleted. The JPEG's size; 0 when
// the file could not be written or read.
size_t FileEncode(const std::vector<BYTE>& rgb, unsigned width, unsigned height, int quality,
                  const std::string& path, std::vector<BYTE>& jpeg);

// Curl's arguments for active mode, as the program's default.
extern const std::vector<std::string> kCurlActiveMode;

// How curl reaches the server: the host in its URLs, the temporary name it stores under before
// the rename onto cam.jpg, and how it speaks (active mode, passive, TLS).
struct CurlTarget {
    std::string host = "127.0.0.1";
    std::string temporaryName = "cam.jpg.tmp";
    std::vector<std::string> modeArgs = kCurlActiveMode;
    // SIZE of the temporary name after each transfer, before the rename, as the program checks.
    bool checkSize = false;
};

// One curl process that logs in once and uploads `file` `images` times to the temporary name,
// each followed by RNFR and RNTO onto cam.jpg, as the program renames. After each picture it
// writes a line starting with kCurlPictureLine to standard error.
std::vector<std::string> CurlUploadCommand(const FtpServer& server, const TempDir& work,
                                           const std::string& file, int images,
                                           const CurlTarget& target);
extern const char* const kCurlPictureLine;

// Seconds for CurlUploadCommand's run; negative when curl fails.
double TimeCurlUploads(const FtpServer& server, const TempDir& work, const std::string& file,
                       int images, const std::vector<std::string>& modeArgs = kCurlActiveMode);
double TimeCurlUploads(const FtpServer& server, const TempDir& work, const std::string& file,
                       int images, const CurlTarget& target);
// Per image: the difference between a run of images + 1 and a run of one, so that curl's
// start-up and login drop out; negative when curl fails.
double CurlSecondsPerImage(const FtpServer& server, const TempDir& work, const std::string& file,
                           int images, const CurlTarget& target = CurlTarget());

// Starts argv with these as its standard input, output and error (a negative one: /dev/null);
// its PID, or -1 with `error` saying why.
pid_t SpawnProgram(const std::vector<std::string>& argv, int in, int out, int err,
                   std::string& error);

// What a run of a program gave: whether it ended by itself with 0 in time, its seconds, the
// moments (seconds from its start) at which it wrote the lines of standard error that begin
// with the prefix asked for, and all it wrote there.
struct ProgramRun {
    bool ok = false;
    double seconds = 0;
    std::vector<double> lineTimes;
    std::string errors;
};
// Runs argv with standard input and output on /dev/null; one still running after
// `limitSeconds` is killed (and the run is not ok).
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& linePrefix,
                      double limitSeconds);

// A file in `work` holding the server's password on its first line, only its owner may read it,
// for the program's --password-file; its path.
std::string WritePasswordFile(const TempDir& work, const FtpServer& server);

// vsftpd, or pyftpdlib where vsftpd cannot run here (said on standard output); null, with the
// reason on standard error, when neither starts. `name` is the one that runs.
FtpServer* StartBenchServer(VsftpdServer& vsftpd, PyftpdlibServer& pyftpdlib, const char*& name);

// vsftpd's lines for FTPS as strict servers run it (TLS for the login and every transfer, data
// connections resuming the control connection's session), with the self-signed certificate.
std::string StrictFtpsConfig(const TestCertificates& certificates);
// Curl's arguments for that server in passive mode, trusting the same certificate.
std::vector<std::string> CurlFtpsArgs(const TestCertificates& certificates);

// The server's folder holds cam.jpg alone (no temporary file left behind), with these bytes.
bool StoredAlone(const FtpServer& server, const std::string& bytes);
