/*
 * Makes the keys and certificates by running the openssl command once per step and stopping at the
 * first step that fails, with its output in `error`. The steps share one log file that each run
 * truncates, so after the last one it holds only the fingerprint. TrustedAuthorities changes the
 * environment of the whole process, so it affects whatever reads SSL_CERT_FILE during its
 * lifetime.
 */
#include "tests/support/test_certificates.h"

#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace
{
constexpr const char* kOpenssl = "/usr/bin/openssl";

// Runs openssl with `args`, its output into `log`; empty when it worked, else what it said.
std::string openssl(std::vector<std::string> args, const std::string& log)
{
    // The program's path becomes argv[0], which moves the subcommand to args[1], where the failure
    // message takes it from.
    args.insert(args.begin(), kOpenssl);
    // These pointers lead into the strings of `args`, which must not change or grow from here
    // until the spawn.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in the order they were added: descriptor 1 must already be the log when it
    // is copied to 2, so that error messages land there too.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, kOpenssl, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so strerror gets `rc` and not errno.
    if (rc != 0)
        return std::string("cannot run openssl: ") + std::strerror(rc);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An openssl ended by a signal counts as failed, just as a nonzero exit status does.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return std::string();
    return "openssl " + args[1] + " failed: " + ReadFile(log);
}
} // namespace

TestCertificates MakeTestCertificates(const std::string& dir)
{
    TestCertificates c;
    const auto f = [&](const char* name) { return dir + "/" + name; };
    c.authority = f("ca.pem");
    c.selfSigned = f("self.pem");
    c.selfSignedKey = f("self.key");
    c.bySigned = f("signed.pem");
    c.bySignedKey = f("signed.key");
    c.otherName = f("other.pem");
    c.otherNameKey = f("other.key");
    WriteFile(f("other.cnf"), "subjectAltName=DNS:camera.example\n");
    const std::string log = f("openssl.log");
    const std::string names = "subjectAltName=IP:127.0.0.1,DNS:localhost";
    WriteFile(f("ext.cnf"), names + "\n");
    // The order matters: the authority exists before it signs, each request before the step that
    // turns it into a certificate, and the fingerprint comes last because the log is read after
    // the loop. -nodes leaves the keys without a passphrase. The self-signed certificate gets its
    // names through -addext, the signed ones through an -extfile.
    const std::vector<std::vector<std::string>> steps = {
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", c.selfSignedKey, "-out",
         c.selfSigned, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", names},
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f("ca.key"), "-out",
         c.authority, "-days", "2", "-subj", "/CN=Qamo Test Authority"},
        {"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", c.bySignedKey, "-out",
         f("signed.csr"), "-subj", "/CN=127.0.0.1"},
        {"x509", "-req", "-in", f("signed.csr"), "-CA", c.authority, "-CAkey", f("ca.key"),
         "-CAcreateserial", "-out", c.bySigned, "-days", "2", "-extfile", f("ext.cnf")},
        {"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", c.otherNameKey, "-out",
         f("other.csr"), "-subj", "/CN=camera.example"},
        {"x509", "-req", "-in", f("other.csr"), "-CA", c.authority, "-CAkey", f("ca.key"),
         "-CAcreateserial", "-out", c.otherName, "-days", "2", "-extfile", f("other.cnf")},
        {"x509", "-in", c.selfSigned, "-noout", "-fingerprint", "-sha256"},
    };
    for (const auto& step : steps) {
        c.error = openssl(step, log);
        if (!c.error.empty())
            return c;
    }
    // "sha256 Fingerprint=AB:CD:..."
    const std::string printed = ReadFile(log);
    const size_t eq = printed.find('=');
    if (eq == std::string::npos) {
        c.error = "no fingerprint in: " + printed;
        return c;
    }
    // A SHA-256 fingerprint is 32 bytes, printed as 64 hex digits with 31 colons between them: 95
    // characters, which leaves out the line end.
    c.selfSignedFingerprint = printed.substr(eq + 1, 95);
    return c;
}

TrustedAuthorities::TrustedAuthorities(const std::string& file)
{
    if (const char* value = std::getenv("SSL_CERT_FILE")) {
        // Remembered apart from the value, so that a variable set to an empty string is restored
        // as such and one that was not set is removed again.
        had_ = true;
        previous_ = value;
    }
    ::setenv("SSL_CERT_FILE", file.c_str(), 1);
}

TrustedAuthorities::~TrustedAuthorities()
{
    if (had_)
        ::setenv("SSL_CERT_FILE", previous_.c_str(), 1);
    else
        ::unsetenv("SSL_CERT_FILE");
}
