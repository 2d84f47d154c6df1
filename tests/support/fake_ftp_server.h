// A scripted FTP server on 127.0.0.1 for what real servers never do: replies in pieces, endless
// lines, refusals, a connection closed half-way, a data connection from another address.
//
// It runs on a thread of its own and serves one control connection after another. Each command
// line goes to the handler for its verb; verbs without a handler get what a well-behaved server
// answers, with the stored files kept in memory. With useTls(), AUTH TLS is taken and the control
// connection goes on over TLS (data connections stay plain):
//
//     FakeFtpServer server;
//     server.on("STOR", [](FakeFtpServer::Session& s, const std::string&) {
//         s.reply("553 Could not create file.");
//     });
//     ... connect to 127.0.0.1:server.port() ...
//     EXPECT_EQ(server.commands()[0], "USER qamo");
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

struct ssl_st;
struct ssl_ctx_st;

class FakeFtpServer
{
  public:
    class Session
    {
      public:
        // Raw bytes on the control connection, exactly as given.
        void send(const std::string& bytes);
        // One reply line; CR LF is added.
        void reply(const std::string& line);
        // Sends `piece` again and again (up to `limit` bytes) while the client takes it.
        void flood(const std::string& piece, size_t limit);
        void pause(int ms);
        // Closes the control connection: with FIN, or with RST when `reset`.
        void close(bool reset = false);

        // Connects to the address of the last PORT command from `fromAddress` (any loopback
        // address); gives the socket, or -1.
        int connectData(const std::string& fromAddress = "127.0.0.1");
        // Reads a data connection to its end (bounded by a few seconds) and closes it.
        std::string receiveAll(int fd);
        // True when the peer closed the connection within a few seconds.
        bool closedByPeer(int fd);
        // Waits for the first data on a data connection, then resets it (RST).
        void resetAfterFirstBytes(int fd);
        // Reads at most `count` bytes of a data connection and closes it, as a server or a
        // middlebox that drops a transfer half-way.
        std::string receiveSome(int fd, size_t count);

        // A listening socket on 127.0.0.1 for the next transfer in passive mode; gives its port.
        // STOR then takes its data from the connection made there.
        int listenPassive();

        // What the server itself answers to `verb`. PASV and EPSV listen on 127.0.0.1.
        void standard(const std::string& verb, const std::string& argument);

        // The server's half of the TLS handshake on the control connection, with the
        // certificate useTls() named; false when it did not complete within a few seconds.
        bool startTls();

        ~Session();
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

      private:
        friend class FakeFtpServer;
        Session(FakeFtpServer& server, int fd) : server_(server), fd_(fd) {}
        int acceptPassive();
        // Sends every byte, waiting at most `stall` each time the client takes none.
        bool sendBytes(const char* bytes, size_t size, std::chrono::milliseconds stall);
        // What arrived on the control connection, at most `size` bytes: 0 when it was closed,
        // -1 with errno EAGAIN when nothing can be read yet.
        ssize_t receive(char* buffer, size_t size);
        bool hasPendingBytes() const;
        FakeFtpServer& server_;
        int fd_;
        std::string dataAddress_;
        int dataPort_ = 0;
        int passiveFd_ = -1;
        std::string renameFrom_;
        ssl_st* ssl_ = nullptr;
    };

    using Handler = std::function<void(Session&, const std::string& argument)>;

    FakeFtpServer();
    ~FakeFtpServer();
    FakeFtpServer(const FakeFtpServer&) = delete;
    FakeFtpServer& operator=(const FakeFtpServer&) = delete;

    int port() const { return port_; }
    // Set up before a client connects.
    void onGreeting(std::function<void(Session&)> greeting);
    // The certificate and key files (PEM) that AUTH TLS shows; throws when they cannot be used.
    void useTls(const std::string& certificate, const std::string& key);
    void on(const std::string& verb, Handler handler);

    // Every command line received, without its CR LF.
    std::vector<std::string> commands() const;
    // Stored files by name, and whether one exists.
    std::map<std::string, std::string> files() const;
    void putFile(const std::string& name, const std::string& content);
    int connections() const { return connections_; }

  private:
    void run();
    void serve(int fd);
    void dispatch(Session& session, const std::string& line);

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::function<void(Session&)> greeting_;
    std::map<std::string, Handler> handlers_;
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    std::map<std::string, std::string> files_;
    ssl_ctx_st* tls_ = nullptr;
    std::thread thread_;
};
