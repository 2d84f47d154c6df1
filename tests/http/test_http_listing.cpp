// A folder's listing is the server's: a WebDAV server that answers PROPFIND with names outside
// the folder, escapes that hide a '/', a control or "..", or XML that declares entities gets
// back only the names right inside the folder, or the listing refused whole. Against a server
// of the test's own on loopback that answers what each case says.
#include "http/http_session.h"

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
// Answers every PROPFIND with `listing` (the login's Depth 0 one with an empty multistatus),
// one connection at a time, until it goes away.
class ListingServer
{
  public:
    // The zeroed address asks for port 0, so the system picks a free one and getsockname reads it
    // back. The socket is listening before the constructor returns, so a client may connect at
    // once and wait in the backlog until serve() accepts it.
    explicit ListingServer(std::string listing) : listing_(std::move(listing))
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 4);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, because serve() uses fd_ and listing_ from its own thread through this.
        thread_ = std::thread([this] { serve(); });
    }
    ~ListingServer()
    {
        // The order matters: the flag stops the loop, the shutdown wakes a blocked accept, and the
        // descriptor is closed only after the join, so the thread can never use a number that has
        // been given out again.
        done_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }

  private:
    void serve()
    {
        while (!done_) {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0)
                return;
            // A client that stays silent for 5 seconds makes recv fail, which ends the connection;
            // otherwise the join in the destructor could wait forever.
            timeval wait{5, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            std::string in;
            char chunk[4096];
            for (ssize_t n; (n = ::recv(client, chunk, sizeof chunk, 0)) > 0;) {
                in.append(chunk, size_t(n));
                // A head may arrive over several reads, or several heads in one, so the bytes
                // collect in `in` and each blank line found there gets one answer. No request body
                // is waited for.
                for (size_t end; (end = in.find("\r\n\r\n")) != std::string::npos;) {
                    const std::string head = in.substr(0, end);
                    in.erase(0, end + 4);
                    // Only the exact text "Depth: 0" in the head is looked at, not the method or
                    // path.
                    const std::string body =
                        head.find("Depth: 0") != std::string::npos
                            ? "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"/>"
                            : listing_;
                    // The connection stays open for further requests, so Content-Length is what
                    // tells the client where the body ends.
                    const std::string answer = "HTTP/1.1 207 Multi-Status\r\nContent-Type: "
                                               "application/xml\r\nContent-Length: " +
                                               std::to_string(body.size()) + "\r\n\r\n" + body;
                    ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
                }
            }
            ::close(client);
        }
    }

    std::string listing_;
    int fd_ = -1, port_ = 0;
    // Set by the destroying thread while serve() reads it, hence atomic.
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The hrefs go in as they are, so a caller writes the XML escapes itself, as in "a&amp;b.jpg". The
// text in `before` lands ahead of the root element, where a DOCTYPE belongs.
std::string multistatus(const std::vector<std::string>& hrefs, const std::string& before = "")
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + before +
                      "<D:multistatus xmlns:D=\"DAV:\">";
    for (const std::string& href : hrefs)
        xml += "<D:response><D:href>" + href +
               "</D:href><D:propstat><D:prop><D:resourcetype/></D:prop>"
               "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
    return xml + "</D:multistatus>";
}
} // namespace

TEST(HttpListing, OnlyNamesRightInsideTheFolderComeBack)
{
    struct Case {
        const char* what;
        std::string listing;
        bool ok;
        std::vector<std::string> names;
    };
    // Of the fourteen hostile hrefs five give names. The folder itself is left out, the host of a
    // full URL is not compared, and a trailing '/' is dropped, so "/archive/2026/" gives "2026".
    // "%2F" would decode to a '/', "%zz" is no escape, and "/archivexyz/" merely starts with the
    // same letters.
    const Case cases[] = {
        {"hostile hrefs",
         multistatus({"/archive/", "/archive/2026/", "http://elsewhere.example/archive/x.jpg",
                      "/archive/../etc/passwd", "/archive/a%2Fb.jpg", "/other/c.jpg",
                      "/archive/%0Aevil.jpg", "/archive/..", "/archive/%2E%2E",
                      "/archive/sp%20ace.jpg", "/archive/a&amp;b.jpg", "/archive/d.jpg/",
                      "/archive/bad%zz.jpg", "/archivexyz/e.jpg"}),
         true,
         {"2026", "x.jpg", "sp ace.jpg", "a&b.jpg", "d.jpg"}},
        {"entities declared",
         multistatus({"/archive/&big;.jpg"},
                     "<!DOCTYPE m [<!ENTITY big \"aaaaaaaaaaaaaaaa\">]>\n"),
         false,
         {}},
        {"an entity it does not know", multistatus({"/archive/&nbsp;.jpg"}), false, {}},
        {"cut short", multistatus({"/archive/f.jpg"}).substr(0, 120), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the session, so it is destroyed after it.
        ListingServer server(c.listing);
        HttpSession session;
        FtpProgress progress;
        ASSERT_TRUE(session.Open("127.0.0.1", server.port(), "", "", "cam.jpg", progress).ok());
        // The old entry must be gone in every case: List replaces what the vector held, and a
        // refused listing leaves it empty.
        std::vector<std::string> names = {"left from before"};
        const HttpOutcome listed = session.List("archive", names);
        EXPECT_EQ(listed.ok(), c.ok) << int(listed.problem);
        if (!c.ok) {
            // The cut listing ends inside the opening propstat tag, after a complete href. Its
            // Content-Length matches the cut text, so the transfer itself is whole and only the
            // XML shows the break; even so, "f.jpg" must not come back.
            EXPECT_EQ(listed.problem, HttpProblem::BadListing);
            EXPECT_TRUE(listed.refused());
        }
        EXPECT_EQ(names, c.names);
    }
}
