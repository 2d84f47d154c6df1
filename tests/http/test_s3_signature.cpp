// The S3 session's requests are signed with AWS Signature Version 4 as AWS defines it (s3rver
// takes any signature): a signer of the test's own, checked first against the worked example
// that AWS publishes, recomputes the signature of each request the session made to a server on
// loopback that only records them.
#include "app/outcome_texts.h"
#include "broadcast/connection_check.h"
#include "http/http_session.h"
#include "tests/ftp/ftp_test_support.h"

#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
// AWS's example key pair.
const char* const kKeyId = "AKIAIOSFODNN7EXAMPLE";
const char* const kSecret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";

std::string hexOf(const std::string& bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += hex[c >> 4];
        text += hex[c & 15];
    }
    return text;
}

std::string sha256(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), length);
}

std::string hmac(const std::string& key, const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    HMAC(EVP_sha256(), key.data(), int(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &length);
    return std::string(reinterpret_cast<char*>(digest), length);
}

struct Request {
    std::string method, path;
    std::map<std::string, std::string> headers; // lower-case names, trimmed values
    std::string body;
};

// Signature Version 4 of `request` for the headers named in `signedHeaders` ("host;x-amz-date").
std::string Signature(const Request& request, const std::string& signedHeaders,
                      const std::string& region, const std::string& secret)
{
    std::string canonical = request.method + "\n" + request.path + "\n\n";
    std::istringstream names(signedHeaders);
    for (std::string name; std::getline(names, name, ';');) {
        const auto header = request.headers.find(name);
        if (header == request.headers.end())
            return "no " + name + " header, which the signature names";
        canonical += name + ":" + header->second + "\n";
    }
    canonical += "\n" + signedHeaders + "\n" + request.headers.at("x-amz-content-sha256");
    const std::string when = request.headers.at("x-amz-date");
    const std::string day = when.substr(0, 8);
    const std::string scope = day + "/" + region + "/s3/aws4_request";
    const std::string toSign =
        "AWS4-HMAC-SHA256\n" + when + "\n" + scope + "\n" + hexOf(sha256(canonical));
    std::string key = hmac("AWS4" + secret, day);
    key = hmac(key, region);
    key = hmac(key, "s3");
    key = hmac(key, "aws4_request");
    return hexOf(hmac(key, toSign));
}

std::string trimmed(const std::string& text)
{
    const size_t start = text.find_first_not_of(" \t");
    const size_t end = text.find_last_not_of(" \t\r");
    return start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

HttpOptions s3Options(bool pathStyle)
{
    HttpOptions options;
    options.kind = HttpKind::S3;
    options.bucket = "cams";
    options.pathStyle = pathStyle;
    return options;
}

// An HTTP server on 127.0.0.1 that answers every request with `answer` (an empty 200 unless
// told) and keeps it.
class RecordingHttpServer
{
  public:
    RecordingHttpServer()
    {
        listening_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(listening_, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(listening_, 4);
        ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RecordingHttpServer()
    {
        done_ = true;
        thread_.join();
        ::close(listening_);
    }
    int port() const { return port_; }
    // Set before the first request.
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    // Whole once the session has had its answers.
    std::vector<Request> requests;
    std::string raw;

  private:
    // Reads more into `buffer`, for at most 5 s; false when the peer ended.
    bool readMore(int fd, std::string& buffer)
    {
        pollfd ready{fd, POLLIN, 0};
        for (int slices = 0; slices < 100 && !done_; ++slices)
            if (::poll(&ready, 1, 50) == 1) {
                char chunk[4096];
                const ssize_t n = ::read(fd, chunk, sizeof chunk);
                if (n <= 0)
                    return false;
                buffer.append(chunk, size_t(n));
                raw.append(chunk, size_t(n));
                return true;
            }
        return false;
    }
    void serve()
    {
        pollfd ready{listening_, POLLIN, 0};
        while (!done_) {
            if (::poll(&ready, 1, 50) != 1)
                continue;
            const int fd = ::accept(listening_, nullptr, nullptr);
            std::string buffer;
            for (;;) {
                size_t end;
                while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
                    if (!readMore(fd, buffer))
                        break;
                if (end == std::string::npos)
                    break;
                Request request;
                std::istringstream head(buffer.substr(0, end));
                std::string line;
                std::getline(head, line);
                std::istringstream first(line);
                first >> request.method >> request.path;
                while (std::getline(head, line)) {
                    const size_t colon = line.find(':');
                    std::string name = line.substr(0, colon);
                    for (char& c : name)
                        c = char(std::tolower(static_cast<unsigned char>(c)));
                    request.headers[name] = trimmed(line.substr(colon + 1));
                }
                const size_t length = request.headers.count("content-length")
                                          ? std::stoul(request.headers["content-length"])
                                          : 0;
                buffer.erase(0, end + 4);
                while (buffer.size() < length && readMore(fd, buffer)) {
                }
                request.body = buffer.substr(0, length);
                buffer.erase(0, length);
                requests.push_back(request);
                if (::write(fd, answer.data(), answer.size()) != ssize_t(answer.size()))
                    break;
            }
            ::close(fd);
        }
    }

    int listening_ = -1;
    int port_ = 0;
    std::atomic<bool> done_{false};
    std::thread thread_;
};
} // namespace

// The signer of this test gives the signature of AWS's worked example "GET Object" (Signature
// Version 4, an Authorization header, a payload in a single chunk).
TEST(S3Signature, TheTestsSignerMatchesAwssWorkedExample)
{
    Request example;
    example.method = "GET";
    example.path = "/test.txt";
    example.headers = {
        {"host", "examplebucket.s3.amazonaws.com"},
        {"range", "bytes=0-9"},
        {"x-amz-content-sha256",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"x-amz-date", "20130524T000000Z"}};
    EXPECT_EQ(Signature(example, "host;range;x-amz-content-sha256;x-amz-date", "us-east-1", kSecret),
              "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

// Each request of the session (the bucket's HEAD at the login, the picture's PUT) carries a
// signature the test's signer gives too, for the region asked for, over the host, the date, the
// picture's type and caching and the payload's hash, which is the picture's; the secret itself
// never travels.
TEST(S3Signature, EveryRequestIsSignedAsAwsDefinesIt)
{
    RecordingHttpServer server;
    {
        HttpSession session;
        HttpOptions options = s3Options(false);
        options.region = "eu-west-3";
        session.SetOptions(options);
        FtpProgress progress;
        ASSERT_TRUE(
            session.Open("s3.localhost", server.port(), kKeyId, kSecret, "roof/cam 1.jpg", progress)
                .ok());
        ASSERT_TRUE(session.Publish(MakeSampleJpeg(32, 32, 1)).ok());
    }
    ASSERT_EQ(server.requests.size(), 2u);
    EXPECT_EQ(server.raw.find(kSecret), std::string::npos);
    const std::vector<BYTE> jpeg = MakeSampleJpeg(32, 32, 1);
    struct Expected {
        const char* method;
        const char* path;
        std::string body;
        const char* signedHeaders;
    };
    const Expected expected[] = {
        {"HEAD", "/", "", "host;x-amz-content-sha256;x-amz-date"},
        {"PUT", "/roof/cam%201.jpg", AsString(jpeg),
         "cache-control;content-type;host;x-amz-content-sha256;x-amz-date"},
    };
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].method);
        const Request& request = server.requests[i];
        EXPECT_EQ(request.method, expected[i].method);
        EXPECT_EQ(request.path, expected[i].path);
        EXPECT_EQ(request.body, expected[i].body);
        EXPECT_EQ(request.headers.at("host"), "cams.s3.localhost:" + std::to_string(server.port()));
        EXPECT_EQ(request.headers.at("x-amz-content-sha256"), hexOf(sha256(request.body)));
        const std::string& authorization = request.headers.at("authorization");
        const std::string day = request.headers.at("x-amz-date").substr(0, 8);
        const std::string prefix = std::string("AWS4-HMAC-SHA256 Credential=") + kKeyId + "/" +
                                   day + "/eu-west-3/s3/aws4_request, SignedHeaders=";
        ASSERT_EQ(authorization.rfind(prefix, 0), 0u) << authorization;
        const std::string rest = authorization.substr(prefix.size());
        const std::string signedHeaders = rest.substr(0, rest.find(','));
        EXPECT_EQ(signedHeaders, expected[i].signedHeaders);
        // Every header the signature names was sent, as the store recomputes it.
        EXPECT_EQ(rest.substr(rest.find("Signature=") + 10),
                  Signature(request, signedHeaders, "eu-west-3", kSecret));
    }
}

// A store whose clock is an hour ahead refuses the signature; the check names the clocks as the
// likely cause, with the store's time.
TEST(S3Signature, TheCheckNamesClocksThatDisagree)
{
    RecordingHttpServer server;
    char date[64];
    const std::time_t later = std::time(nullptr) + 3600;
    std::tm utc{};
    gmtime_r(&later, &utc);
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    server.answer = std::string("HTTP/1.1 403 Forbidden\r\nDate: ") + date +
                    "\r\nContent-Length: 0\r\n\r\n";
    HttpSession session;
    HttpOptions options = s3Options(true);
    session.SetOptions(options);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    const bool worked = RunHttpConnectionCheck(
        session, {"127.0.0.1", server.port(), kKeyId, {kSecret}, "cam.jpg", true}, out);
    std::rewind(out);
    std::string said;
    for (int c; (c = std::fgetc(out)) != EOF;)
        said += char(c);
    std::fclose(out);
    EXPECT_FALSE(worked);
    EXPECT_NE(said.find(std::string("Likely cause: this machine's clock is 60 minutes behind the "
                                    "store's (") +
                        date + ")"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find(kSecret), std::string::npos) << said;
}

// What a server says is outside text: its reason phrase and its error's message are shown with
// controls and characters that turn text around made harmless, and cut to one line.
TEST(HttpHostile, TheServersWordsAreShownAsPlainText)
{
    RecordingHttpServer server;
    const std::string body = "<Error><Code>Access\x1b[2JDenied</Code><Message>Go \xe2\x80\xae"
                             "away\nsecond line</Message></Error>";
    server.answer = "HTTP/1.1 403 Forbidden \x1b]0;owned\x07\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body;
    HttpSession session;
    HttpOptions options = s3Options(true);
    session.SetOptions(options);
    FtpProgress progress;
    HttpOutcome outcome =
        session.Open("127.0.0.1", server.port(), kKeyId, kSecret, "cam.jpg", progress);
    // HEAD carries no body: the reason phrase is what the server said.
    EXPECT_EQ(outcome.problem, HttpProblem::LoginRefused);
    EXPECT_EQ(OutcomeText(outcome), "The server refused the login (HEAD /cams):\n"
                                    "403 Forbidden ?]0;owned?");
    options.pathStyle = false;
    server.answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    session.SetOptions(options);
    ASSERT_TRUE(session.Open("s3.localhost", server.port(), kKeyId, kSecret, "cam.jpg", progress)
                    .ok());
    server.answer = "HTTP/1.1 403 Forbidden\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body;
    outcome = session.Publish(MakeSampleJpeg(16, 16, 1));
    EXPECT_EQ(OutcomeText(outcome), "The server refused the login (PUT cam.jpg):\n"
                                    "403 Access?[2JDenied: Go ?away");
}
