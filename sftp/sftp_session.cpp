/*
 * Connects to an SSH server, checks its key, logs in, and then stores pictures and manages names
 * and folders over SFTP. The blocking libssh requests run through Parts::bounded, which holds the
 * session mutex, arms a watcher thread and turns a failure into an SftpOutcome. Open has to
 * succeed first: without an SFTP session the other operations that return an outcome report
 * Closed. A request the server refuses leaves the session usable, while an upload that was cut or
 * lost its connection closes it.
 */
#include "sftp/sftp_session.h"

#include "ftp/a_socket.h"
#include "ftp/reply_reader.h"
#include "ftp/tcp_connection.h"
#include "sftp/sftp_requests.h"
#include "sftp/ssh_key_file.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace
{
using namespace std::chrono_literals;

// A running call's deadline is looked at this often, so a cut comes about 50 ms late at worst.
constexpr auto kWatchSlice = 50ms;

// libssh's blocking calls wait for the server without a bound of their own (its SFTP reads wait
// for ever). A watcher thread cuts the socket under a call that outlasts its deadline or the
// stop bound, and the call then fails at once; while no call runs, it keeps the session alive.
class CallWatch
{
  public:
    CallWatch(int fd, ssh_session ssh, int keepaliveSeconds)
        : fd_(fd), ssh_(ssh), keepalive_(keepaliveSeconds), thread_([this] { run(); })
    {
    }
    // quit_ is set under the lock, so the thread cannot miss it between its check and its wait.
    // The join keeps the members alive until the thread has left them.
    ~CallWatch()
    {
        {
            std::lock_guard<std::mutex> lock(state_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // The session's calls run between arm() and disarm(), holding `session`.
    std::mutex session;

    // The waits are kept because progressed() works out each new deadline from them. The notify
    // takes the thread out of its long idle wait, so that it starts looking at the deadline. cut_
    // is not reset here: a socket once shut down is of no further use, so a cut lasts for the life
    // of the watch.
    void arm(const SocketWaits& waits)
    {
        std::lock_guard<std::mutex> lock(state_);
        waits_ = waits;
        deadline_ = SocketDeadline(waits);
        armed_ = true;
        wake_.notify_all();
    }
    // The call has made progress: its bound starts again, as each request's had its own.
    void progressed()
    {
        std::lock_guard<std::mutex> lock(state_);
        if (armed_)
            deadline_ = SocketDeadline(waits_);
    }
    // Whether the call was cut.
    bool disarm()
    {
        // The keepalive interval counts from the end of the call, not from its start.
        std::lock_guard<std::mutex> lock(state_);
        armed_ = false;
        lastUse_ = SocketClock::now();
        return cut_;
    }
    bool cut() const
    {
        std::lock_guard<std::mutex> lock(state_);
        return cut_;
    }

  private:
    void run()
    {
        std::unique_lock<std::mutex> lock(state_);
        while (!quit_) {
            if (armed_ && !cut_) {
                // The socket is shut down, not closed: the blocked call sees the connection end,
                // while the descriptor number stays taken until libssh closes it.
                if (SocketWaitEnded(deadline_, waits_)) {
                    ::shutdown(fd_, SHUT_RDWR);
                    cut_ = true;
                    continue;
                }
                wake_.wait_for(lock, kWatchSlice);
                continue;
            }
            // With a 30 s keepalive and a call that ended at second 100, this is second 130; a
            // call that ends at second 120 moves it to 150 on the next turn.
            const auto due = lastUse_ + keepalive_;
            // This thread holds state_ here, while bounded() takes session first and state_
            // second. Waiting for session at this point could therefore deadlock, so the lock is
            // only tried.
            if (!armed_ && !cut_ && SocketClock::now() >= due) {
                // Never while a call holds the session: the next idle moment will do.
                if (session.try_lock()) {
                    ssh_send_ignore(ssh_, "");
                    session.unlock();
                }
                // Moved on even when the lock was not free, so the next try comes a whole interval
                // later.
                lastUse_ = SocketClock::now();
            }
            // After a cut lastUse_ may no longer move and `due` may lie in the past; the slice as
            // a lower limit keeps the loop from spinning.
            wake_.wait_until(lock, std::max(SocketClock::now() + kWatchSlice, due));
        }
    }

    // Borrowed, like the session: the watcher only shuts the socket down, and Parts frees both
    // after the watcher has ended.
    int fd_;
    ssh_session ssh_;
    std::chrono::seconds keepalive_;
    mutable std::mutex state_;
    std::condition_variable wake_;
    SocketWaits waits_;
    SocketClock::time_point deadline_{};
    SocketClock::time_point lastUse_ = SocketClock::now();
    bool armed_ = false, cut_ = false, quit_ = false;
    std::thread thread_; // last: it starts once the rest is made
};

// A request as it may be shown: `open "cam.jpg.tmp"`.
std::string request(const char* verb, const std::string& name)
{
    return std::string(verb) + " \"" + name + "\"";
}

// The length 3 is given because a plain literal would end at its null byte and leave that
// character out of the set.
bool breaksAField(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// "SHA256:" and OpenSSH's unpadded base64, whether or not the user wrote the prefix or padding.
std::string normalizedPin(std::string pin)
{
    // "SHA256:abc=", "abc=" and "abc" all become "SHA256:abc", so two fingerprints can be compared
    // as plain strings. What holds no more than the prefix or padding comes out empty.
    if (pin.rfind("SHA256:", 0) == 0)
        pin = pin.substr(7);
    while (!pin.empty() && pin.back() == '=')
        pin.pop_back();
    return pin.empty() ? pin : "SHA256:" + pin;
}

// Bits for a public key and a password give "publickey, password", in the table's order; no known
// bit gives "none".
std::string methodsText(int methods)
{
    static const struct {
        int bit;
        const char* name;
    } kNames[] = {{SSH_AUTH_METHOD_PUBLICKEY, "publickey"},
                  {SSH_AUTH_METHOD_PASSWORD, "password"},
                  {SSH_AUTH_METHOD_INTERACTIVE, "keyboard-interactive"},
                  {SSH_AUTH_METHOD_HOSTBASED, "hostbased"},
                  {SSH_AUTH_METHOD_GSSAPI_MIC, "gssapi-with-mic"}};
    std::string text;
    for (const auto& n : kNames)
        if (methods & n.bit)
            text += (text.empty() ? "" : ", ") + std::string(n.name);
    return text.empty() ? "none" : text;
}
} // namespace

// Owns the libssh handles and the watcher of one connection. close() may be called again at any
// time outside a bounded call, as it leaves each pointer null; `waits` outlives it and serves the
// next Open.
struct SftpSession::Parts {
    ssh_session ssh = nullptr;
    sftp_session sftp = nullptr;
    std::unique_ptr<CallWatch> watch;
    SocketWaits waits;

    ~Parts() { close(); }
    void close()
    {
        watch.reset(); // the watcher uses the session: it ends first
        // Freed before the SSH session, since the SFTP channel runs over it.
        if (sftp)
            sftp_free(sftp);
        sftp = nullptr;
        if (ssh) {
            ssh_disconnect(ssh);
            ssh_free(ssh); // closes the socket it was given
        }
        ssh = nullptr;
    }

    // A request of ours that failed: refused when the server answered with a status, else as
    // bounded() found (libssh's last error is not of this request).
    void refusedWith(SftpOutcome& outcome, int status, const std::string& words) const
    {
        // bounded() has already reported the cut as NoReply.
        if (watch->cut())
            return;
        // A positive status is the server's own answer and decides the outcome. With -1 there was
        // no usable status, so a RequestRefused that bounded() took from libssh's last SFTP error
        // belongs to some earlier request and becomes SshFailed.
        if (status > 0) {
            outcome.problem = SftpProblem::RequestRefused;
            outcome.detail = "SFTP server: " + words;
        } else if (outcome.problem == SftpProblem::RequestRefused) {
            outcome.problem = SftpProblem::SshFailed;
        }
    }

    // Runs one blocking libssh call within the session's bounds; false when it failed, with
    // `outcome` saying how.
    template <class Call>
    bool bounded(const std::string& what, SftpOutcome& outcome, Call call)
    {
        // Held for the whole call, which keeps the watcher's keepalive off the session. The mutex
        // is not recursive, so `call` must not itself use bounded(), DroppedByPeer() or Close().
        std::lock_guard<std::mutex> lock(watch->session);
        watch->arm(waits);
        const bool ok = call();
        const bool cut = watch->disarm();
        // A call that worked but was cut at the last moment still counts as failed, because its
        // socket is already shut down.
        if (ok && !cut)
            return true;
        outcome.what = what;
        // Asked first, since a cut connection may look closed by the server as well.
        if (cut) {
            outcome.problem = SftpProblem::NoReply;
            outcome.waitedMs = waits.timeoutMs;
        } else if (!ssh_is_connected(ssh)) {
            outcome.problem = SftpProblem::Closed;
        } else if (sftp && sftp_get_error(sftp) != SSH_FX_OK) {
            outcome.problem = SftpProblem::RequestRefused;
        } else {
            outcome.problem = SftpProblem::SshFailed;
        }
        outcome.detail = ssh_get_error(ssh);
        return false;
    }
};

namespace
{
// How long the opening looks for what the server says first: SSH servers and FTP servers both
// speak first, at once. One that does not is left to libssh.
constexpr int kFirstWordsLookMs = 1000;

// The first line the server has sent, looked at without taking it from libssh; empty when
// nothing came within `ms`.
std::string peekFirstLine(int fd, int ms)
{
    // Waits at most `ms` for the first bytes. "220 ready\r\n" gives "220 ready"; a longer line is
    // cut at 256 bytes, and one that has only partly arrived is returned as far as it goes.
    // MSG_PEEK leaves the bytes in the socket, where libssh still needs them for its banner.
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, ms) <= 0)
        return std::string();
    char bytes[256];
    const ssize_t n = ::recv(fd, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
    if (n <= 0)
        return std::string();
    const std::string line(bytes, size_t(n));
    return line.substr(0, line.find_first_of("\r\n"));
}
} // namespace

SftpSession::SftpSession() : parts_(std::make_unique<Parts>()) {}

SftpSession::~SftpSession() = default;

void SftpSession::SetWaits(const SocketWaits& waits)
{
    parts_->waits = waits;
}

SocketWaits SftpSession::Waits() const
{
    return parts_->waits;
}

bool SftpSession::IsOpen() const
{
    return parts_->sftp != nullptr;
}

void SftpSession::Close()
{
    parts_->close();
}

SftpOutcome SftpSession::Open(const std::string& host, int port, const std::string& user,
                              const std::string& password, const std::string& fileName,
                              FtpProgress& progress)
{
    // Done once for the whole process, whichever session opens first.
    static std::once_flag initialized;
    std::call_once(initialized, [] { ssh_init(); });
    Close();
    server_ = host;
    fileName_ = fileName;
    // What was learnt about the previous server must not carry over: its key, whether it renames
    // over a name, and whether the missing size was already told.
    fingerprint_.clear();
    renamesOver_ = true;
    sizeUncheckedTold_ = false;

    SftpOutcome outcome;
    // Checked before the network is touched. Only the first bad field is named: a line break in
    // both login and password reports the login.
    outcome.step = FtpStep::Check;
    if (breaksAField(user))
        outcome.field = FtpField::Login;
    else if (breaksAField(password))
        outcome.field = FtpField::Password;
    else if (breaksAField(fileName))
        outcome.field = FtpField::FileName;
    if (outcome.field != FtpField::None) {
        outcome.problem = SftpProblem::FieldRejected;
        return outcome;
    }

    outcome.step = FtpStep::Connect;
    progress.connecting();
    TcpConnection tcp;
    TcpResult connected = tcp.create();
    if (connected.ok())
        connected = tcp.connect(host, port, parts_->waits);
    if (!connected.ok()) {
        switch (connected.status) {
        case TcpStatus::NoSuchHost:
            outcome.problem = SftpProblem::HostNotFound;
            outcome.host = host;
            break;
        case TcpStatus::TimedOut:
            outcome.problem = SftpProblem::NoReply;
            outcome.what = "connect";
            outcome.waitedMs = parts_->waits.timeoutMs;
            break;
        default:
            outcome.problem = SftpProblem::SocketError;
            outcome.systemError = connected.error;
            break;
        }
        return outcome;
    }

    Parts& p = *parts_;
    p.ssh = ssh_new();
    const int fd = tcp.release();
    // Whole seconds and at least one: 2500 ms gives 2, 400 ms gives 1. The watcher still applies
    // the exact bound.
    const long timeoutSeconds = std::max(1, p.waits.timeoutMs / 1000);
    const int no = 0;
    ssh_options_set(p.ssh, SSH_OPTIONS_PROCESS_CONFIG, &no); // only what the user gave here
    ssh_options_set(p.ssh, SSH_OPTIONS_HOST, host.c_str());
    ssh_options_set(p.ssh, SSH_OPTIONS_PORT, &port);
    ssh_options_set(p.ssh, SSH_OPTIONS_USER, user.c_str());
    ssh_options_set(p.ssh, SSH_OPTIONS_TIMEOUT, &timeoutSeconds);
    // Both the user's and the system-wide list are set to this one file, so no other file can
    // vouch for the server. When it is empty, libssh uses its default files.
    if (!options_.knownHostsFile.empty()) {
        ssh_options_set(p.ssh, SSH_OPTIONS_KNOWNHOSTS, options_.knownHostsFile.c_str());
        ssh_options_set(p.ssh, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, options_.knownHostsFile.c_str());
    }
    // libssh takes over the connected socket instead of opening one, so the name lookup and the
    // connect above keep to our own waits.
    ssh_options_set(p.ssh, SSH_OPTIONS_FD, &fd);
    p.watch = std::make_unique<CallWatch>(fd, p.ssh, std::max(1, options_.keepaliveSeconds));

    // The key exchange: nothing of ours travels in it. An FTP server on the port would greet
    // with a reply code, which libssh reads past, looking for its banner until the bound.
    std::string firstLine;
    const bool shook = p.bounded("the SSH handshake", outcome, [&] {
        firstLine = peekFirstLine(fd, kFirstWordsLookMs);
        return !ReplyReader::hasCode(firstLine) && ssh_connect(p.ssh) == SSH_OK;
    });
    if (!shook) {
        // With a reply code in the greeting, the call fails without trying ssh_connect. What
        // bounded() then reports is only a side effect, so NotSsh and the greeting replace it.
        if (ReplyReader::hasCode(firstLine)) {
            outcome.problem = SftpProblem::NotSsh;
            outcome.detail = firstLine;
        }
        Close();
        return outcome;
    }
    // When the key cannot be fetched or hashed, fingerprint_ stays empty, and the checks below see
    // that.
    ssh_key key = nullptr;
    unsigned char* hash = nullptr;
    size_t hashLength = 0;
    if (ssh_get_server_publickey(p.ssh, &key) == SSH_OK &&
        ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength) == 0) {
        char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLength);
        fingerprint_ = normalizedPin(text ? text : "");
        ssh_string_free_char(text);
        ssh_clean_pubkey_hash(&hash);
    }
    ssh_key_free(key);
    outcome.fingerprint = fingerprint_;
    // A pin takes the place of the known_hosts check altogether. An empty fingerprint counts as a
    // mismatch, so a key that could not be read never passes for the pinned one.
    if (!options_.pinnedFingerprint.empty()) {
        if (fingerprint_.empty() || fingerprint_ != normalizedPin(options_.pinnedFingerprint)) {
            outcome.problem = SftpProblem::HostKeyChanged;
            outcome.pinned = true;
        }
    } else {
        switch (ssh_session_is_known_server(p.ssh)) {
        case SSH_KNOWN_HOSTS_OK:
            break;
        case SSH_KNOWN_HOSTS_CHANGED:
        // The server is known, but with a key of another type; this is treated like a changed key.
        case SSH_KNOWN_HOSTS_OTHER:
            outcome.problem = SftpProblem::HostKeyChanged;
            break;
        // No entry, no file and a failed lookup all end here: without a pin, only a match lets the
        // login begin.
        default:
            outcome.problem = SftpProblem::HostKeyUnknown;
            break;
        }
    }
    if (!outcome.ok()) {
        Close();
        return outcome;
    }

    outcome.step = FtpStep::Login;
    progress.loggingIn();
    bool in = false;
    int methods = 0;
    if (!p.bounded("the login", outcome, [&] {
            // The "none" request must come first, as the server's refusal of it carries the list
            // that ssh_userauth_list returns. That refusal is a normal answer; only SSH_AUTH_ERROR
            // fails the step. A server that asks for no login lets us in right here.
            const int rc = ssh_userauth_none(p.ssh, nullptr);
            in = rc == SSH_AUTH_SUCCESS;
            methods = in ? 0 : ssh_userauth_list(p.ssh, nullptr);
            return rc != SSH_AUTH_ERROR;
        })) {
        Close();
        return outcome;
    }
    // Returns whether the server answered, while `in` says whether it let us in. A refused
    // password gives true with `in` false, so the caller can tell a refusal from a broken
    // connection.
    auto tryLogin = [&](const char* what, auto call) {
        int rc = SSH_AUTH_DENIED;
        const bool answered = p.bounded(what, outcome, [&] {
            rc = call();
            return rc != SSH_AUTH_ERROR;
        });
        in = answered && rc == SSH_AUTH_SUCCESS;
        return answered;
    };
    bool answered = true;
    // With an identity file the password goes to the key file's reader and is not sent to the
    // server, and neither the agent nor a password login is tried. If the server does not offer
    // public keys, the opening ends as LoginRefused.
    if (!in && !options_.identityFile.empty()) {
        ssh_key privateKey = OpenSshKeyFile(options_.identityFile, password);
        if (!privateKey) {
            Close();
            outcome.problem = SftpProblem::KeyUnreadable;
            outcome.detail = options_.identityFile;
            return outcome;
        }
        if (methods & SSH_AUTH_METHOD_PUBLICKEY)
            answered = tryLogin("the key login", [&] {
                return ssh_userauth_publickey(p.ssh, nullptr, privateKey);
            });
        ssh_key_free(privateKey);
    } else if (!in) {
        // The agent is asked only where its socket is named in the environment. The password
        // follows when the agent's keys were refused, but not when the connection failed in
        // between.
        if ((methods & SSH_AUTH_METHOD_PUBLICKEY) && std::getenv("SSH_AUTH_SOCK"))
            answered = tryLogin("the agent's login",
                                [&] { return ssh_userauth_agent(p.ssh, nullptr); });
        if (answered && !in && !password.empty() && (methods & SSH_AUTH_METHOD_PASSWORD))
            answered = tryLogin("the password login", [&] {
                return ssh_userauth_password(p.ssh, nullptr, password.c_str());
            });
    }
    if (!answered) {
        Close();
        return outcome;
    }
    if (!in) {
        Close();
        outcome.problem = SftpProblem::LoginRefused;
        outcome.methods = methodsText(methods);
        return outcome;
    }

    if (!p.bounded("the start of SFTP", outcome, [&] {
            // Stored before sftp_init runs, so that Close() also frees a session whose start
            // failed.
            p.sftp = sftp_new(p.ssh);
            return p.sftp && sftp_init(p.sftp) == SSH_OK;
        })) {
        Close();
        return outcome;
    }
    // Decides which way Publish renames; Publish may still turn it off later.
    renamesOver_ = sftp_extension_supported(p.sftp, "posix-rename@openssh.com", "1") != 0;
    progress.loggedIn(host);
    return outcome;
}

bool SftpSession::DroppedByPeer()
{
    // False for a session that is not open. The mutex is needed because the watcher may be sending
    // a keepalive on the same session.
    Parts& p = *parts_;
    if (!p.sftp)
        return false;
    std::lock_guard<std::mutex> lock(p.watch->session);
    // Takes what has arrived without waiting: an end of the connection among it.
    const int rc = ssh_channel_poll(p.sftp->channel, 0);
    return p.watch->cut() || rc == SSH_ERROR || rc == SSH_EOF || !ssh_is_connected(p.ssh) ||
           ssh_channel_is_closed(p.sftp->channel);
}

// Stores the picture under a temporary name, compares the size the server reports, and only then
// gives it the name in fileName_, so a reader of that name does not meet a half-written picture.
// The rename is one request where the server supports posix-rename, else a remove and a plain
// rename.
SftpOutcome SftpSession::Publish(const std::vector<unsigned char>& jpeg)
{
    SftpOutcome outcome;
    outcome.step = FtpStep::Upload;
    Parts& p = *parts_;
    if (!p.sftp) {
        outcome.problem = SftpProblem::Closed;
        outcome.what = "the upload";
        return outcome;
    }
    const std::string temp = ASocket::GetTempName(fileName_);
    SftpStored file;
    // The whole store is one bounded call, but each request sent and answer taken starts the bound
    // again. With a 10 s bound an upload may take 40 s, as long as no single gap reaches 10 s.
    bool ok = p.bounded(request("open", temp), outcome, [&] {
        file = SftpStoreFile(p.sftp, temp, jpeg.data(), jpeg.size(),
                             [&] { p.watch->progressed(); });
        return !file.failed;
    });
    if (!ok) {
        // Cut after the store had gone through: the close is where it was when the cut came.
        outcome.what = request(file.failed ? file.failed : "close", temp);
        p.refusedWith(outcome, file.status, file.words);
    }
    // The picture under the final name is left as it was, and the session stays open, since the
    // server did answer. A server that gives no size skips this check.
    if (ok && file.sizeKnown && file.size != jpeg.size()) {
        outcome.problem = SftpProblem::SizeMismatch;
        outcome.what = request("write", temp);
        outcome.stored = file.size;
        outcome.sent = jpeg.size();
        return outcome;
    }
    const std::string renaming = request("rename", temp) + " to \"" + fileName_ + "\"";
    if (ok && renamesOver_) {
        int status = SSH_FX_OK;
        std::string words;
        ok = p.bounded(renaming, outcome, [&] {
            return (status = SftpPosixRename(p.sftp, temp, fileName_, words)) == SSH_FX_OK;
        });
        if (!ok && status == SSH_FX_OP_UNSUPPORTED && !p.watch->cut()) {
            // Offered but not carried out: the way without it, from now on.
            renamesOver_ = false;
            // The outcome starts afresh, so that the failed attempt's problem and words do not
            // show in an upload that then succeeds. With renamesOver_ now false, the block below
            // runs in this same call.
            ok = true;
            outcome = SftpOutcome{};
            outcome.step = FtpStep::Upload;
        } else if (!ok) {
            p.refusedWith(outcome, status, words);
        }
    }
    if (ok && !renamesOver_) {
        // Without posix-rename, SFTP's rename will not replace a name: the old picture goes
        // first, and a server that has none yet says so harmlessly.
        ok = p.bounded(request("remove", fileName_), outcome, [&] {
            return sftp_unlink(p.sftp, fileName_.c_str()) == SSH_OK ||
                   sftp_get_error(p.sftp) == SSH_FX_NO_SUCH_FILE;
        });
        if (ok)
            ok = p.bounded(renaming, outcome, [&] {
                return sftp_rename(p.sftp, temp.c_str(), fileName_.c_str()) == SSH_OK;
            });
    }
    if (!ok) {
        // A session whose call was cut, or that the server ended, carries nothing more.
        if (outcome.problem != SftpProblem::RequestRefused)
            Close();
        return outcome;
    }
    if (!file.sizeKnown && !sizeUncheckedTold_)
        outcome.sizeUnchecked = sizeUncheckedTold_ = true;
    return outcome;
}

// A refusal, as for a name that does not exist, is reported and keeps the session; another failure
// closes it.
SftpOutcome SftpSession::Remove(const std::string& name)
{
    SftpOutcome outcome;
    outcome.step = FtpStep::Upload;
    Parts& p = *parts_;
    if (!p.sftp) {
        outcome.problem = SftpProblem::Closed;
        outcome.what = request("remove", name);
    } else if (!p.bounded(request("remove", name), outcome,
                          [&] { return sftp_unlink(p.sftp, name.c_str()) == SSH_OK; }) &&
               outcome.problem != SftpProblem::RequestRefused) {
        Close();
    }
    return outcome;
}

SftpOutcome SftpSession::PublishAs(const std::string& name, const std::vector<unsigned char>& jpeg)
{
    // Publish takes both its temporary and its final name from fileName_, so the name is lent for
    // one upload and put back whether or not that worked.
    const std::string finalName = std::exchange(fileName_, name);
    SftpOutcome outcome = Publish(jpeg);
    fileName_ = finalName;
    return outcome;
}

SftpOutcome SftpSession::MakeFoldersFor(const std::string& name)
{
    SftpOutcome outcome;
    outcome.step = FtpStep::Upload;
    Parts& p = *parts_;
    // The search starts at 1 to pass over a leading slash: "/a/b/c.jpg" makes "/a", then "/a/b",
    // and leaves the last part alone. A name without a folder sends nothing.
    for (size_t slash = name.find('/', 1); p.sftp && slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
        const std::string folder = name.substr(0, slash);
        if (!p.bounded(request("mkdir", folder), outcome, [&] {
                // The result is ignored because a folder that exists already is refused too; a
                // folder that is really missing shows when a file is stored in it. With `true`
                // returned, bounded() fails here only when the call was cut.
                sftp_mkdir(p.sftp, folder.c_str(), 0755);
                return true;
            })) {
            Close();
            return outcome;
        }
    }
    if (!p.sftp) {
        outcome.problem = SftpProblem::Closed;
        outcome.what = request("mkdir", name);
    }
    return outcome;
}

SftpOutcome SftpSession::List(const std::string& folder, std::vector<std::string>& names)
{
    // A server that sends more names than this is not listing a folder of ours.
    constexpr size_t kMostNames = 1000000;
    names.clear();
    SftpOutcome outcome;
    outcome.step = FtpStep::Upload;
    Parts& p = *parts_;
    const std::string what = request("opendir", folder);
    if (!p.sftp) {
        outcome.problem = SftpProblem::Closed;
        outcome.what = what;
        return outcome;
    }
    sftp_dir dir = nullptr;
    bool missing = false;
    bool ok = p.bounded(what, outcome, [&] {
        dir = sftp_opendir(p.sftp, folder.c_str());
        // A folder that does not exist counts as an empty list, not as a failure.
        missing = !dir && sftp_get_error(p.sftp) == SSH_FX_NO_SUCH_FILE;
        return dir != nullptr || missing;
    });
    bool more = dir != nullptr;
    while (ok && more) {
        std::string name;
        // Each entry is a bounded call of its own, so a long listing gets a new deadline every
        // time. After a failure `names` keeps what was read so far.
        ok = p.bounded(request("readdir", folder), outcome, [&] {
            sftp_attributes entry = sftp_readdir(p.sftp, dir);
            if (entry) {
                name = entry->name ? entry->name : "";
                sftp_attributes_free(entry);
                return true;
            }
            // sftp_readdir returns null both at the end and on an error; sftp_dir_eof tells the
            // two apart.
            more = false;
            return sftp_dir_eof(dir) != 0;
        });
        if (ok && more && !name.empty() && name != "." && name != "..")
            names.push_back(name);
        if (names.size() > kMostNames) {
            // Ends the loop; the folder's handle is still closed below, and then the session,
            // because the problem is not a refusal.
            ok = false;
            outcome.problem = SftpProblem::SshFailed;
            outcome.what = request("readdir", folder);
            outcome.detail = "more names than any folder of pictures holds";
        }
    }
    if (dir) {
        // An outcome of its own, so that a failed close does not replace the listing's result. It
        // runs after a failed read too, since sftp_closedir also frees `dir`, and it has to come
        // before Close() frees the session.
        SftpOutcome closing;
        p.bounded(request("closedir", folder), closing,
                  [&] { return sftp_closedir(dir) == SSH_NO_ERROR; });
    }
    if (!ok && outcome.problem != SftpProblem::RequestRefused)
        Close();
    return outcome;
}

// The server removes only an empty folder; its refusal of any other is reported and keeps the
// session open.
SftpOutcome SftpSession::RemoveFolder(const std::string& folder)
{
    SftpOutcome outcome;
    outcome.step = FtpStep::Upload;
    Parts& p = *parts_;
    if (!p.sftp) {
        outcome.problem = SftpProblem::Closed;
        outcome.what = request("rmdir", folder);
    } else if (!p.bounded(request("rmdir", folder), outcome,
                          [&] { return sftp_rmdir(p.sftp, folder.c_str()) == SSH_OK; }) &&
               outcome.problem != SftpProblem::RequestRefused) {
        Close();
    }
    return outcome;
}
