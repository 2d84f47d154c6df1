#include "sftp/sftp_session.h"

#include "ftp/a_socket.h"
#include "ftp/tcp_connection.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;

// One SFTP write at most: OpenSSH's server takes messages up to 256 KiB.
constexpr size_t kWriteChunk = 64 * 1024;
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

    void arm(const SocketWaits& waits)
    {
        std::lock_guard<std::mutex> lock(state_);
        waits_ = waits;
        deadline_ = SocketDeadline(waits);
        armed_ = true;
        wake_.notify_all();
    }
    // Whether the call was cut.
    bool disarm()
    {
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
                if (SocketWaitEnded(deadline_, waits_)) {
                    ::shutdown(fd_, SHUT_RDWR);
                    cut_ = true;
                    continue;
                }
                wake_.wait_for(lock, kWatchSlice);
                continue;
            }
            const auto due = lastUse_ + keepalive_;
            if (!armed_ && !cut_ && SocketClock::now() >= due) {
                // Never while a call holds the session: the next idle moment will do.
                if (session.try_lock()) {
                    ssh_send_ignore(ssh_, "");
                    session.unlock();
                }
                lastUse_ = SocketClock::now();
            }
            wake_.wait_until(lock, std::max(SocketClock::now() + kWatchSlice, due));
        }
    }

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

void putU32(std::string& packet, uint32_t n)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        packet += char((n >> shift) & 0xff);
}

void putString(std::string& packet, const std::string& text)
{
    putU32(packet, uint32_t(text.size()));
    packet += text;
}

uint32_t getU32(const unsigned char* at)
{
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

bool readAll(ssh_channel channel, unsigned char* into, size_t size)
{
    for (size_t got = 0; got < size;) {
        const int n = ssh_channel_read(channel, into + got, uint32_t(size - got), 0);
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

constexpr unsigned char kFxpExtended = 200, kFxpStatus = 101;
constexpr uint32_t kLongestStatus = 64 * 1024;

// posix-rename@openssh.com, which renames over an existing name in one step. libssh 0.10's
// sftp_rename sends the plain SSH_FXP_RENAME, which OpenSSH refuses onto an existing name, and
// has no call for an extension's request: the request is written on the SFTP channel here,
// between libssh's own requests, each of which has had its answer. 0 when renamed; the server's
// status code with its words in `message`; -1 when the connection failed.
int posixRename(sftp_session sftp, const std::string& from, const std::string& to,
                std::string& message)
{
    const uint32_t id = ++sftp->id_counter;
    std::string body(1, char(kFxpExtended));
    putU32(body, id);
    putString(body, "posix-rename@openssh.com");
    putString(body, from);
    putString(body, to);
    std::string packet;
    putU32(packet, uint32_t(body.size()));
    packet += body;
    if (ssh_channel_write(sftp->channel, packet.data(), uint32_t(packet.size())) !=
        int(packet.size()))
        return -1;
    unsigned char head[9];
    if (!readAll(sftp->channel, head, sizeof head))
        return -1;
    const uint32_t length = getU32(head);
    if (head[4] != kFxpStatus || getU32(head + 5) != id || length < 9 || length > kLongestStatus)
        return -1;
    std::vector<unsigned char> rest(length - 5);
    if (!readAll(sftp->channel, rest.data(), rest.size()))
        return -1;
    const uint32_t code = getU32(rest.data());
    if (code != SSH_FX_OK && rest.size() >= 8) {
        const uint32_t size = std::min<uint32_t>(getU32(rest.data() + 4), uint32_t(rest.size() - 8));
        message.assign(reinterpret_cast<const char*>(rest.data() + 8), size);
    }
    return int(code);
}

bool breaksAField(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// "SHA256:" and OpenSSH's unpadded base64, whether or not the user wrote the prefix or padding.
std::string normalizedPin(std::string pin)
{
    if (pin.rfind("SHA256:", 0) == 0)
        pin = pin.substr(7);
    while (!pin.empty() && pin.back() == '=')
        pin.pop_back();
    return pin.empty() ? pin : "SHA256:" + pin;
}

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

struct SftpSession::Parts {
    ssh_session ssh = nullptr;
    sftp_session sftp = nullptr;
    std::unique_ptr<CallWatch> watch;
    SocketWaits waits;

    ~Parts() { close(); }
    void close()
    {
        watch.reset(); // the watcher uses the session: it ends first
        if (sftp)
            sftp_free(sftp);
        sftp = nullptr;
        if (ssh) {
            ssh_disconnect(ssh);
            ssh_free(ssh); // closes the socket it was given
        }
        ssh = nullptr;
    }

    // Runs one blocking libssh call within the session's bounds; false when it failed, with
    // `outcome` saying how.
    template <class Call>
    bool bounded(const std::string& what, SftpOutcome& outcome, Call call)
    {
        std::lock_guard<std::mutex> lock(watch->session);
        watch->arm(waits);
        const bool ok = call();
        const bool cut = watch->disarm();
        if (ok && !cut)
            return true;
        outcome.what = what;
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
    static std::once_flag initialized;
    std::call_once(initialized, [] { ssh_init(); });
    Close();
    server_ = host;
    fileName_ = fileName;
    fingerprint_.clear();
    renamesOver_ = true;
    sizeUncheckedTold_ = false;

    SftpOutcome outcome;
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
    const long timeoutSeconds = std::max(1, p.waits.timeoutMs / 1000);
    const int no = 0;
    ssh_options_set(p.ssh, SSH_OPTIONS_PROCESS_CONFIG, &no); // only what the user gave here
    ssh_options_set(p.ssh, SSH_OPTIONS_HOST, host.c_str());
    ssh_options_set(p.ssh, SSH_OPTIONS_PORT, &port);
    ssh_options_set(p.ssh, SSH_OPTIONS_USER, user.c_str());
    ssh_options_set(p.ssh, SSH_OPTIONS_TIMEOUT, &timeoutSeconds);
    if (!options_.knownHostsFile.empty()) {
        ssh_options_set(p.ssh, SSH_OPTIONS_KNOWNHOSTS, options_.knownHostsFile.c_str());
        ssh_options_set(p.ssh, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, options_.knownHostsFile.c_str());
    }
    ssh_options_set(p.ssh, SSH_OPTIONS_FD, &fd);
    p.watch = std::make_unique<CallWatch>(fd, p.ssh, std::max(1, options_.keepaliveSeconds));

    // The key exchange: nothing of ours travels in it.
    if (!p.bounded("the SSH handshake", outcome, [&] { return ssh_connect(p.ssh) == SSH_OK; })) {
        Close();
        return outcome;
    }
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
        case SSH_KNOWN_HOSTS_OTHER:
            outcome.problem = SftpProblem::HostKeyChanged;
            break;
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
            const int rc = ssh_userauth_none(p.ssh, nullptr);
            in = rc == SSH_AUTH_SUCCESS;
            methods = in ? 0 : ssh_userauth_list(p.ssh, nullptr);
            return rc != SSH_AUTH_ERROR;
        })) {
        Close();
        return outcome;
    }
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
    if (!in && !options_.identityFile.empty()) {
        ssh_key privateKey = nullptr;
        if (ssh_pki_import_privkey_file(options_.identityFile.c_str(),
                                        password.empty() ? nullptr : password.c_str(), nullptr,
                                        nullptr, &privateKey) != SSH_OK) {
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
            p.sftp = sftp_new(p.ssh);
            return p.sftp && sftp_init(p.sftp) == SSH_OK;
        })) {
        Close();
        return outcome;
    }
    renamesOver_ = sftp_extension_supported(p.sftp, "posix-rename@openssh.com", "1") != 0;
    progress.loggedIn(host);
    return outcome;
}

bool SftpSession::DroppedByPeer()
{
    Parts& p = *parts_;
    if (!p.sftp)
        return false;
    std::lock_guard<std::mutex> lock(p.watch->session);
    // Takes what has arrived without waiting: an end of the connection among it.
    const int rc = ssh_channel_poll(p.sftp->channel, 0);
    return p.watch->cut() || rc == SSH_ERROR || rc == SSH_EOF || !ssh_is_connected(p.ssh) ||
           ssh_channel_is_closed(p.sftp->channel);
}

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
    sftp_file file = nullptr;
    unsigned long long stored = 0;
    bool sizeKnown = false;
    bool ok = p.bounded(request("open", temp), outcome, [&] {
        file = sftp_open(p.sftp, temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        return file != nullptr;
    });
    for (size_t at = 0; ok && at < jpeg.size(); at += kWriteChunk) {
        const size_t size = std::min(kWriteChunk, jpeg.size() - at);
        ok = p.bounded(request("write", temp), outcome, [&] {
            return sftp_write(file, jpeg.data() + at, size) == ssize_t(size);
        });
    }
    if (ok)
        ok = p.bounded(request("stat", temp), outcome, [&] {
            sftp_attributes attributes = sftp_fstat(file);
            if (attributes && (attributes->flags & SSH_FILEXFER_ATTR_SIZE)) {
                stored = attributes->size;
                sizeKnown = true;
            }
            sftp_attributes_free(attributes);
            return attributes != nullptr;
        });
    if (file) {
        SftpOutcome closing;
        const bool closed = p.bounded(request("close", temp), closing,
                                      [&] { return sftp_close(file) == SSH_NO_ERROR; });
        if (ok && !closed)
            outcome = closing, outcome.step = FtpStep::Upload, ok = false;
    }
    if (ok && sizeKnown && stored != jpeg.size()) {
        outcome.problem = SftpProblem::SizeMismatch;
        outcome.what = request("write", temp);
        outcome.stored = stored;
        outcome.sent = jpeg.size();
        return outcome;
    }
    const std::string renaming = request("rename", temp) + " to \"" + fileName_ + "\"";
    if (ok && renamesOver_) {
        int status = SSH_FX_OK;
        std::string words;
        ok = p.bounded(renaming, outcome, [&] {
            return (status = posixRename(p.sftp, temp, fileName_, words)) == SSH_FX_OK;
        });
        if (!ok && status == SSH_FX_OP_UNSUPPORTED && !p.watch->cut()) {
            // Offered but not carried out: the way without it, from now on.
            renamesOver_ = false;
            ok = true;
            outcome = SftpOutcome{};
            outcome.step = FtpStep::Upload;
        } else if (!ok && status > 0 && !p.watch->cut()) {
            outcome.problem = SftpProblem::RequestRefused;
            outcome.detail = "SFTP server: " + words;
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
    if (!sizeKnown && !sizeUncheckedTold_)
        outcome.sizeUnchecked = sizeUncheckedTold_ = true;
    return outcome;
}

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
