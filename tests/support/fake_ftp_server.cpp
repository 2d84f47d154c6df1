/*
 * Plays an FTP server inside the test process, on one background thread that serves one client at
 * a time. run() accepts a connection and serve() cuts its input into lines. dispatch() records
 * each line and gives it to the test's handler for that verb, or else to Session::standard(),
 * which acts on a map of files in memory. The test's thread and the server's share the handlers,
 * the files, the recorded commands and the TLS context under mutex_. Waits are cut into short
 * slices that watch stop_, so the destructor can end the thread soon.
 */
#include "tests/support/fake_ftp_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Also about how long a change of stop_ can go unnoticed during a wait.
constexpr int kSliceMs = 50;
constexpr auto kStepLimit = 5s; // no single step of the fake waits longer

// Waits for `events` on fd in short slices until the limit passes or the server stops.
bool waitFor(int fd, short events, const std::atomic<bool>& stop,
             Clock::duration limit = kStepLimit)
{
    const auto end = Clock::now() + limit;
    while (!stop && Clock::now() < end) {
        pollfd p{fd, events, 0};
        int ready = ::poll(&p, 1, kSliceMs);
        // poll() also reports a hang-up or an error here, so true means only that the next call on
        // fd will not block. The caller learns from that call what happened.
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
    // Time running out and the server stopping look the same to the caller.
    return false;
}

// Closing with a zero linger time sends RST instead of FIN.
void closeWithReset(int fd)
{
    linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
}

// Port 0 leaves the choice of a free port to the system.
sockaddr_in loopback(const std::string& address, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    return a;
}
} // namespace

FakeFtpServer::FakeFtpServer()
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback("127.0.0.1", 0);
    socklen_t length = sizeof address;
    // getsockname() overwrites address with the port that was really bound, which is where port_
    // comes from.
    if (listenFd_ < 0 ||
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 8) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the fake FTP server cannot listen");
    port_ = ntohs(address.sin_port);
    // Started last: the socket is listening and port_ is set before the thread runs, and a
    // constructor that throws leaves no thread behind.
    thread_ = std::thread([this] { run(); });
}

FakeFtpServer::~FakeFtpServer()
{
    // The order matters. The thread uses the listening socket and the TLS context, so it is told
    // to stop and joined before either is released. A handler that is still running delays the
    // join until it returns.
    stop_ = true;
    thread_.join();
    ::close(listenFd_);
    SSL_CTX_free(tls_);
}

void FakeFtpServer::useTls(const std::string& certificate, const std::string& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A session already using TLS is not disturbed, since its SSL object holds a reference of its
    // own to the old context. Freeing null does nothing, which covers the first call.
    SSL_CTX_free(tls_);
    tls_ = SSL_CTX_new(TLS_server_method());
    // The certificate goes in first, so that OpenSSL can check the key against it and a mismatched
    // pair fails here rather than in a handshake.
    if (!tls_ || SSL_CTX_use_certificate_chain_file(tls_, certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_, key.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("the fake FTP server cannot use " + certificate);
}

void FakeFtpServer::onGreeting(std::function<void(Session&)> greeting)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Read once per connection, so a new greeting applies from the next client on.
    greeting_ = std::move(greeting);
}

void FakeFtpServer::on(const std::string& verb, Handler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The verb must be given in upper case, as dispatch() looks it up that way: "STOR", not
    // "stor". A second handler for the same verb replaces the first.
    handlers_[verb] = std::move(handler);
}

std::vector<std::string> FakeFtpServer::commands() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy made under the lock, because the server thread may be appending meanwhile.
    return commands_;
}

std::map<std::string, std::string> FakeFtpServer::files() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return files_;
}

void FakeFtpServer::putFile(const std::string& name, const std::string& content)
{
    std::lock_guard<std::mutex> lock(mutex_);
    files_[name] = content;
}

void FakeFtpServer::run()
{
    // A TLS write to a client that has gone raises SIGPIPE; held for this thread, it is dropped.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!stop_) {
        // Running out of time is normal here and only leads back to the check of stop_.
        if (!waitFor(listenFd_, POLLIN, stop_))
            continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        // The client is served to its end before the next accept; others wait in the listen queue.
        if (fd >= 0)
            serve(fd);
    }
}

void FakeFtpServer::serve(int fd)
{
    ++connections_;
    Session session(*this, fd);
    std::function<void(Session&)> greeting;
    {
        // Copied so that the lock is free while the greeting runs. The mutex is not recursive, and
        // a greeting that called putFile() or files() would otherwise deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        greeting = greeting_;
    }
    if (greeting)
        greeting(session);
    else
        session.reply("220 Fake FTP server ready.");

    std::string input;
    while (!stop_ && session.fd_ >= 0) {
        pollfd p{session.fd_, POLLIN, 0};
        // OpenSSL may have decrypted more than the last read took. Those bytes are no longer in
        // the socket, so poll() would not report them and a command could lie unanswered.
        if (!session.hasPendingBytes() && ::poll(&p, 1, kSliceMs) <= 0)
            continue;
        char chunk[4096];
        ssize_t got = session.receive(chunk, sizeof chunk);
        // Part of a TLS record has arrived, but nothing readable yet.
        if (got < 0 && errno == EAGAIN)
            continue;
        if (got <= 0)
            break;
        input.append(chunk, size_t(got));
        // One read may hold several commands or part of one: from "USER a\r\nPA", "USER a" is
        // dispatched and "PA" waits for more. The descriptor is tested each time because a command
        // can close the session, and the lines behind it must then be dropped.
        for (size_t end; session.fd_ >= 0 && (end = input.find('\n')) != std::string::npos;) {
            std::string line = input.substr(0, end);
            input.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            dispatch(session, line);
        }
    }
    session.close();
}

void FakeFtpServer::dispatch(Session& session, const std::string& line)
{
    // Only the first space separates: "stor a b.txt" gives the verb "STOR" and the argument "a
    // b.txt". Without a space the whole line is the verb.
    size_t space = line.find(' ');
    std::string verb = line.substr(0, space);
    std::transform(verb.begin(), verb.end(), verb.begin(), ::toupper);
    std::string argument = space == std::string::npos ? std::string() : line.substr(space + 1);
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Kept as it was sent, before it is handled, so commands answered with an error are
        // recorded too.
        commands_.push_back(line);
        auto found = handlers_.find(verb);
        // The handler is copied out and called without the lock, for the same reason as the
        // greeting.
        if (found != handlers_.end())
            handler = found->second;
    }
    if (handler)
        handler(session, argument);
    else
        session.standard(verb, argument);
}

// Sends the whole buffer or returns false. The stall limit applies to each wait for the client,
// not to the total, so a slow client that keeps reading is served to the end.
bool FakeFtpServer::Session::sendBytes(const char* bytes, size_t size,
                                       std::chrono::milliseconds stall)
{
    size_t done = 0;
    while (fd_ >= 0 && done < size) {
        short events = POLLOUT;
        if (ssl_) {
            // SSL_get_error() also looks at the thread's error queue, where an old entry would
            // make a mere wait look like a failure.
            ERR_clear_error();
            size_t written = 0;
            // After a wait the loop comes back with the same pointer and size, as OpenSSL requires
            // of a repeated write.
            if (SSL_write_ex(ssl_, bytes + done, size - done, &written) == 1) {
                done += written;
                continue;
            }
            const int error = SSL_get_error(ssl_, 0);
            // TLS may have to read from the client before it can go on writing.
            if (error == SSL_ERROR_WANT_READ)
                events = POLLIN;
            else if (error != SSL_ERROR_WANT_WRITE)
                return false;
        } else {
            // A plain session's socket is blocking, so MSG_DONTWAIT is what keeps the wait in
            // waitFor(), where it has a limit. MSG_NOSIGNAL turns a vanished client into an error
            // instead of SIGPIPE.
            const ssize_t sent =
                ::send(fd_, bytes + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                done += size_t(sent);
                continue;
            }
            if (sent < 0 && errno != EAGAIN && errno != EINTR)
                return false;
        }
        if (!waitFor(fd_, events, server_.stop_, stall))
            return false; // the client stopped reading
    }
    return fd_ >= 0;
}

void FakeFtpServer::Session::send(const std::string& bytes)
{
    // The result is dropped: a client that has gone is noticed by the next receive() in serve().
    sendBytes(bytes.data(), bytes.size(),
              std::chrono::duration_cast<std::chrono::milliseconds>(kStepLimit));
}

ssize_t FakeFtpServer::Session::receive(char* buffer, size_t size)
{
    // Blocks if nothing has arrived, so serve() polls first.
    if (!ssl_)
        return ::recv(fd_, buffer, size, 0);
    ERR_clear_error();
    size_t got = 0;
    if (SSL_read_ex(ssl_, buffer, size, &got) == 1)
        return ssize_t(got);
    const int error = SSL_get_error(ssl_, 0);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        // Gives "nothing yet" under TLS the form a socket gives it, so serve() needs one test for
        // both.
        errno = EAGAIN;
        return -1;
    }
    // A TLS failure is reported as the end of the connection, just like an orderly close.
    return 0;
}

bool FakeFtpServer::Session::hasPendingBytes() const
{
    return ssl_ && SSL_pending(ssl_) > 0;
}

bool FakeFtpServer::Session::startTls()
{
    ssl_ctx_st* context = nullptr;
    {
        std::lock_guard<std::mutex> lock(server_.mutex_);
        context = server_.tls_;
    }
    // Refuses without a certificate from useTls(), on a closed session and on one already using
    // TLS.
    if (!context || fd_ < 0 || ssl_ || !(ssl_ = SSL_new(context)))
        return false;
    // Not blocking from here on: every wait goes through waitFor, bounded.
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    SSL_set_fd(ssl_, fd_);
    for (;;) {
        ERR_clear_error();
        const int result = SSL_accept(ssl_);
        if (result == 1)
            return true;
        const int error = SSL_get_error(ssl_, result);
        // Zero stands for any result other than a wish to read or write, which means the handshake
        // failed. ssl_ stays set then, and close() frees it.
        const short events = error == SSL_ERROR_WANT_READ    ? POLLIN
                             : error == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                             : 0;
        if (!events || !waitFor(fd_, events, server_.stop_))
            return false;
    }
}

void FakeFtpServer::Session::reply(const std::string& line)
{
    send(line + "\r\n");
}

void FakeFtpServer::Session::flood(const std::string& piece, size_t limit)
{
    std::string chunk;
    // Joins small pieces into blocks of at least 4096 bytes to save system calls. The piece must
    // not be empty, or the block would not grow.
    while (chunk.size() < 4096)
        chunk += piece;
    // Whole blocks are sent, so the total can pass the limit: a 10-byte piece makes blocks of 4100
    // bytes, and a limit of 10000 sends three, 12300 bytes.
    for (size_t sent = 0; sent < limit; sent += chunk.size()) {
        if (!sendBytes(chunk.data(), chunk.size(), 2s))
            return;
    }
}

void FakeFtpServer::Session::pause(int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    // Sleeps in slices rather than at once, so that stopping the server cuts the pause short. It
    // can last up to a slice longer than asked.
    while (!server_.stop_ && Clock::now() < end)
        ::poll(nullptr, 0, kSliceMs);
}

void FakeFtpServer::Session::close(bool reset)
{
    // SSL_free() sends no TLS goodbye and leaves the descriptor open, so the socket still has to
    // be closed below.
    SSL_free(ssl_);
    ssl_ = nullptr;
    if (fd_ < 0)
        return;
    if (reset)
        closeWithReset(fd_);
    else
        ::close(fd_);
    // Marks the session closed: it ends the loops in serve() and sendBytes(), and makes a second
    // close() harmless.
    fd_ = -1;
}

int FakeFtpServer::Session::connectData(const std::string& fromAddress)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in from = loopback(fromAddress, 0);
    sockaddr_in to = loopback(dataAddress_, dataPort_);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    int error = 0;
    socklen_t length = sizeof error;
    // A non-blocking connect normally answers EINPROGRESS. The socket turns writable once the
    // attempt is over, whether it worked or not, and only SO_ERROR tells which.
    if ((rc != 0 && errno != EINPROGRESS) ||
        (rc != 0 && (!waitFor(fd, POLLOUT, server_.stop_) ||
                     ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string FakeFtpServer::Session::receiveAll(int fd)
{
    return receiveSome(fd, std::numeric_limits<size_t>::max());
}

bool FakeFtpServer::Session::closedByPeer(int fd)
{
    char byte;
    // True for an orderly end and for a reset alike. Data from the client gives false and costs
    // its first byte; so does a wait that runs out.
    return waitFor(fd, POLLIN, server_.stop_) && ::recv(fd, &byte, 1, 0) <= 0;
}

void FakeFtpServer::Session::resetAfterFirstBytes(int fd)
{
    char chunk[4096];
    // Taking some data first makes sure the transfer was under way when the reset reaches the
    // client.
    if (waitFor(fd, POLLIN, server_.stop_))
        (void)::recv(fd, chunk, sizeof chunk, 0);
    closeWithReset(fd);
}

std::string FakeFtpServer::Session::receiveSome(int fd, size_t count)
{
    std::string data;
    char chunk[16384];
    // Stops at count bytes, at the client's end, on an error or when a wait runs out, and returns
    // what came so far. With a count of 20000 and a first read of 16384, the next asks for 3616 at
    // most. The descriptor is closed in each case, so the caller must not use it again.
    while (data.size() < count && waitFor(fd, POLLIN, server_.stop_)) {
        ssize_t got = ::recv(fd, chunk, std::min(sizeof chunk, count - data.size()), 0);
        if (got > 0)
            data.append(chunk, size_t(got));
        else if (got == 0 || errno != EAGAIN)
            break;
    }
    ::close(fd);
    return data;
}

FakeFtpServer::Session::~Session()
{
    // Releases a listener that the client asked for but that no transfer used.
    if (passiveFd_ >= 0)
        ::close(passiveFd_);
}

int FakeFtpServer::Session::listenPassive()
{
    // A new request replaces the listener of an earlier one, so at most one is open per session.
    if (passiveFd_ >= 0)
        ::close(passiveFd_);
    passiveFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback("127.0.0.1", 0);
    socklen_t length = sizeof address;
    if (passiveFd_ < 0 || ::bind(passiveFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(passiveFd_, 1) != 0 ||
        ::getsockname(passiveFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    return ntohs(address.sin_port);
}

int FakeFtpServer::Session::acceptPassive()
{
    const int listening = passiveFd_;
    // Each listener serves one transfer. Clearing the member here lets the next STOR see that
    // there is none and go to the PORT address instead.
    passiveFd_ = -1;
    const int fd = waitFor(listening, POLLIN, server_.stop_)
                       ? ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)
                       : -1;
    ::close(listening);
    return fd;
}

void FakeFtpServer::Session::standard(const std::string& verb, const std::string& argument)
{
    // The lock is taken just around each use of the map and not while replying, so a client slow
    // to read does not hold up a test that calls files().
    auto& files = server_.files_;
    auto& mutex = server_.mutex_;
    if (verb == "USER") {
        reply("331 Password required.");
    } else if (verb == "PASS") {
        reply("230 Logged in.");
    } else if (verb == "PORT") {
        int n[6];
        if (std::sscanf(argument.c_str(), "%d,%d,%d,%d,%d,%d", &n[0], &n[1], &n[2], &n[3], &n[4],
                        &n[5]) != 6) {
            reply("501 Bad PORT argument.");
            return;
        }
        dataAddress_ = std::to_string(n[0]) + "." + std::to_string(n[1]) + "." +
                       std::to_string(n[2]) + "." + std::to_string(n[3]);
        dataPort_ = n[4] * 256 + n[5];
        reply("200 PORT command successful.");
    } else if (verb == "PASV" || verb == "EPSV") {
        // PASV splits the port the opposite way to PORT: 50000 is sent as 195,80. EPSV sends it as
        // one number.
        const int port = listenPassive();
        if (verb == "EPSV")
            reply("229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
        else
            reply("227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                  std::to_string(port % 256) + ")");
    } else if (verb == "MODE" || verb == "TYPE") {
        reply("200 OK.");
    } else if (verb == "STOR") {
        reply("150 Opening data connection.");
        // An open passive listener takes precedence over an address given with PORT.
        int fd = passiveFd_ >= 0 ? acceptPassive() : connectData();
        if (fd < 0) {
            reply("425 Cannot open data connection.");
            return;
        }
        // The end of the data connection is the end of the file. The content enters the map in one
        // step after that, so a test does not see a half-received file under this name.
        std::string data = receiveAll(fd);
        {
            std::lock_guard<std::mutex> lock(mutex);
            files[argument] = data;
        }
        reply("226 Transfer complete.");
    } else if (verb == "DELE") {
        bool erased;
        {
            std::lock_guard<std::mutex> lock(mutex);
            erased = files.erase(argument) > 0;
        }
        reply(erased ? "250 Deleted." : "550 No such file.");
    } else if (verb == "RNFR") {
        bool exists;
        {
            std::lock_guard<std::mutex> lock(mutex);
            exists = files.count(argument) > 0;
        }
        // A failed RNFR also forgets the name from an earlier one, so an RNTO after it gets 503.
        renameFrom_ = exists ? argument : std::string();
        reply(exists ? "350 Ready for RNTO." : "550 No such file.");
    } else if (verb == "RNTO") {
        if (renameFrom_.empty()) {
            reply("503 RNFR first.");
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            // An existing file under the new name is overwritten without complaint.
            files[argument] = files[renameFrom_];
            files.erase(renameFrom_);
        }
        renameFrom_.clear();
        reply("250 Renamed.");
    } else if (verb == "SIZE") {
        std::string size;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto found = files.find(argument);
            if (found != files.end())
                size = std::to_string(found->second.size());
        }
        // An empty string means the name was not found; a file of no bytes gives "0" and is
        // answered "213 0".
        reply(size.empty() ? "550 No such file." : "213 " + size);
    } else if (verb == "AUTH") {
        bool tls;
        {
            std::lock_guard<std::mutex> lock(mutex);
            tls = server_.tls_ != nullptr;
        }
        if (!tls) {
            reply("502 Command not implemented.");
            return;
        }
        // Must go out before the handshake, while the session is still plain, because the client
        // waits for it before starting TLS. Later replies are encrypted, as sendBytes() looks at
        // ssl_.
        reply("234 Proceed with negotiation.");
        // After a broken handshake the two sides no longer agree on how to read the stream, so the
        // session ends.
        if (!startTls())
            close();
    } else if (verb == "PBSZ" || verb == "PROT") {
        reply("200 OK.");
    } else if (verb == "QUIT") {
        reply("221 Goodbye.");
        close();
    } else {
        reply("502 Command not implemented.");
    }
}
