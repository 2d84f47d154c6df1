/*
 * Builds a throwaway WebDAV server around the installed Apache. start() lays out a work folder
 * with the served root, a password file and a generated configuration, hands that tree to the
 * unprivileged user, then spawns Apache in the foreground and waits for its port. The
 * configuration sends the logs, the PID file and the locks into that same folder, and commands()
 * later reads the requests back from the access log kept there. A failed start leaves its reason
 * in error_.
 */
#include "tests/support/apache_dav_server.h"

#include "tests/support/unprivileged_user.h"

#include <openssl/evp.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const kApache = "/usr/sbin/apache2";
const char* const kModules = "/usr/lib/apache2/modules/";

// Lower-case hex, two digits a byte with the high half first: the byte 0x4f becomes "4f", so an
// MD5 gives 32 characters.
std::string md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}
} // namespace

ApacheDavServer::ApacheDavServer() : FtpServer("qamo", "cam pass 1") {}

std::string ApacheDavServer::cannotRunHere()
{
    // The DAV file system module stands for the rest of the package: it is the one module looked
    // for, while start() loads eight.
    if (::access(kApache, X_OK) != 0 ||
        ::access((std::string(kModules) + "mod_dav_fs.so").c_str(), R_OK) != 0)
        return "apache2 with mod_dav is not installed (scripts/install-deps)";
    return "";
}

std::vector<std::string> ApacheDavServer::commands() const
{
    // The lines have the LogFormat that start() configures: method, path and final status, such as
    // "PUT /a.txt 201".
    return ReadLines(work_.file("access.log"));
}

bool ApacheDavServer::start()
{
    error_ = cannotRunHere();
    if (!error_.empty())
        return false;
    rootDir_ = work_.file("root");
    ::mkdir(rootDir_.c_str(), 0755);
    // htdigest's line: the user, the realm and MD5("user:realm:password").
    WriteFile(work_.file("digest"), user_ + ":" + kRealm + ":" +
                                        md5Hex(user_ + ":" + kRealm + ":" + password_) + "\n");
    // A port that is already set is kept, so a repeated start() comes back at the same address.
    if (port_ == 0)
        port_ = FreeLoopbackPort();
    std::string modules;
    // For "dav" this gives "LoadModule dav_module /usr/lib/apache2/modules/mod_dav.so".
    for (const char* module : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user",
                               "auth_digest", "dav", "dav_fs"})
        modules += std::string("LoadModule ") + module + "_module " + kModules + "mod_" + module +
                   ".so\n";
    const std::string& w = work_.path();
    // AuthName must be the realm that was hashed into the digest file. A client hashes the realm
    // it is told, so with two different realms the right password would be refused.
    WriteFile(work_.file("apache2.conf"),
              modules + "ServerRoot " + w + "\nDefaultRuntimeDir " + w + "\nPidFile " + w +
                  "/apache.pid\nMutex file:" + w + " default\nListen 127.0.0.1:" +
                  std::to_string(port_) + "\nServerName 127.0.0.1\nErrorLog " + w +
                  "/error.log\nLogFormat \"%m %U %>s\" qamo\nCustomLog " + w +
                  "/access.log qamo\nDavLockDB " + w + "/davlock\nDocumentRoot " + rootDir_ +
                  "\n<Directory " + rootDir_ +
                  ">\n  Dav On\n  AuthType Digest\n  AuthName \"" + kRealm +
                  "\"\n  AuthDigestProvider file\n  AuthUserFile " + w +
                  "/digest\n  Require valid-user\n</Directory>\n");
    // Comes after the last file is written and before the spawn, because Apache, running as that
    // user, has to create its logs, PID file and lock database in here.
    GiveTreeToUnprivilegedUser(w);
    if (!spawn(AsUnprivilegedUser({kApache, "-f", work_.file("apache2.conf"), "-DFOREGROUND"})))
        return false;
    if (!waitUntilAccepting(port_)) {
        // Apache writes its startup failures to its own log, so that text is added to the error a
        // test prints.
        error_ += ReadFile(work_.file("error.log"));
        stop();
        return false;
    }
    return true;
}
