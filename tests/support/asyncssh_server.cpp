/*
 * Runs an SFTP server from a Python script embedded here, for tests that need a server without a
 * working posix-rename. start() makes the keys, passes the settings to the script as positional
 * arguments, spawns it and waits for the port number it prints. From then on the two sides share
 * one file in the work folder: the script appends a line for each remove or rename request, and
 * commands() reads them back.
 */
#include "tests/support/asyncssh_server.h"

#include <sstream>
#include <unistd.h>

namespace
{
// Finding the package's own file shows that asyncssh is installed without starting an interpreter.
const char* const kAsyncssh = "/usr/lib/python3/dist-packages/asyncssh/__init__.py";

// Listens on a free loopback port and prints it. The default SFTPServer's rename refuses an
// existing target ("File already exists"); posix-rename is taken off the offered extensions,
// or offered and refused.
const char* const kServerScript = R"PY(
import asyncio, sys, warnings
warnings.simplefilter("ignore")
import asyncssh, asyncssh.sftp

host_key, authorized, posix_rename, log, password, write_delay = sys.argv[1:7]
if posix_rename == "absent":
    handler = asyncssh.sftp.SFTPServerHandler
    handler._extensions = [e for e in handler._extensions
                           if e[0] != b"posix-rename@openssh.com"]

def note(*words):
    with open(log, "a", encoding="utf-8", errors="replace") as f:
        f.write(" ".join(w.decode("utf-8", "replace") for w in words) + "\n")

class Server(asyncssh.SFTPServer):
    async def write(self, file_obj, offset, data):
        # A slow disk: the server takes one request after the other, each after this long.
        await asyncio.sleep(float(write_delay) / 1000)
        return super().write(file_obj, offset, data)

    def remove(self, path):
        note(b"remove", path)
        return super().remove(path)

    def rename(self, oldpath, newpath):
        note(b"rename", oldpath, newpath)
        return super().rename(oldpath, newpath)

    def posix_rename(self, oldpath, newpath):
        note(b"posix-rename", oldpath, newpath)
        raise asyncssh.SFTPOpUnsupported("posix-rename is not carried out here")

class Logins(asyncssh.SSHServer):
    def password_auth_supported(self):
        return True

    def validate_password(self, username, given):
        return given == password

async def main():
    server = await asyncssh.listen("127.0.0.1", 0, server_host_keys=[host_key],
                                   authorized_client_keys=authorized, kbdint_auth=False,
                                   server_factory=Logins, sftp_factory=Server,
                                   allow_scp=False)
    print(server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Event().wait()

asyncio.run(main())
)PY";
} // namespace

std::string AsyncsshServer::cannotRunHere()
{
    if (::access(kDebianPython, X_OK) != 0 || ::access(kAsyncssh, R_OK) != 0)
        return "Debian's python3-asyncssh is not installed (scripts/install-deps)";
    // With Python and asyncssh present, being able to make the keys is the last condition, and its
    // answer is passed on as it is.
    return cannotMakeKeysHere();
}

bool AsyncsshServer::start()
{
    error_ = cannotRunHere();
    if (!error_.empty() || !makeKeys())
        return false;
    // The order is a contract with the script, which unpacks sys.argv[1:7] by position. With -c,
    // argv[0] is "-c" itself, so hostKey_ arrives as argv[1] and the delay as argv[6]. The delay
    // travels in milliseconds and the script divides it by 1000: 250 makes each write wait 0.25 s.
    std::vector<std::string> argv = {
        kDebianPython,         "-c",
        kServerScript,         hostKey_,
        authorizedKeys(),      posixRename_ == PosixRename::Absent ? "absent" : "refused",
        work_.file("commands"), password_,
        std::to_string(writeDelayMs)};
    // Starts the log empty, so commands() has a file to read before the first request and shows
    // nothing from an earlier start.
    WriteFile(work_.file("commands"), "");
    runUnprivileged(argv);
    if (!spawn(argv))
        return false;
    // The script binds port 0 and prints the port the system chose, once it is listening. A port
    // that has been read is therefore one that already takes connections. The script flushes the
    // line, as output to a pipe would otherwise stay in Python's buffer.
    return waitForPrintedPort("asyncssh");
}

std::vector<std::string> AsyncsshServer::commands() const
{
    // The script notes a request before carrying it out, so refused and failed ones are listed
    // too. It opens and closes the file for each note, which makes a line readable here as soon as
    // the request is under way.
    return ReadLines(work_.file("commands"));
}
