// HttpDestination over WebDAV against a real nginx: the picture PUT under the temporary name, its
// size checked, MOVEd over the final name in one step; the login; the certificate verified or
// pinned; waits bounded; and the connection check.
#include "app/http_destination.h"
#include "app/outcome_texts.h"
#include "broadcast/connection_check.h"
#include "tests/app/archive_on_server.h"
#include "tests/ftp/ftp_test_support.h"
#include "tests/support/apache_dav_server.h"
#include "tests/support/nginx_dav_server.h"
#include "tests/support/published_name_watch.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/test_certificates.h"

#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <thread>

namespace
{
class WebDav : public ::testing::TestWithParam<bool>
{
  protected:
    void SetUp() override
    {
        const std::string why = NginxDavServer::cannotRunHere();
        if (!why.empty())
            GTEST_SKIP() << why;
        server = std::make_unique<NginxDavServer>(GetParam());
    }
    void start()
    {
        ASSERT_TRUE(server->start()) << server->error();
        finalName = server->rootDir() + "/cam.jpg";
    }

    DestinationOutcome open(HttpDestination& destination, HttpOptions options = {},
                            const std::string& file = "cam.jpg",
                            const std::string& password = "")
    {
        destination.session().SetOptions(options);
        return destination.open(login(file, password), progress);
    }

    ServerLogin login(const std::string& file = "cam.jpg", const std::string& password = "") const
    {
        return ServerLogin{"127.0.0.1", server->port(), server->user(),
                           password.empty() ? server->password() : password, file, true};
    }

    std::vector<std::string> leftInRoot() const
    {
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(server->rootDir()))
            left.push_back(entry.path().filename());
        return left;
    }

    std::unique_ptr<NginxDavServer> server;
    std::string finalName;
    DestinationProgress progress;
};
} // namespace

// Two pictures in a row: each lands whole under the final name, PUT under the temporary name,
// its size checked with HEAD and MOVEd over the last one, all on one connection; nothing else is
// left.
TEST_P(WebDav, PublishStoresThePictureWholeAndMovesItOverTheFinalName)
{
    start();
    HttpDestination destination;
    const DestinationOutcome opened = open(destination);
    ASSERT_TRUE(opened.ok()) << OutcomeText(opened);
    EXPECT_TRUE(destination.isOpen());
    EXPECT_FALSE(destination.protectsLogin());
    const unsigned sizes[][2] = {{64, 48}, {320, 240}};
    for (const auto& size : sizes) {
        const std::vector<BYTE> jpeg = MakeSampleJpeg(size[0], size[1], size[0]);
        const DestinationOutcome sent = destination.publish(jpeg);
        ASSERT_TRUE(sent.ok()) << OutcomeText(sent);
        EXPECT_FALSE(sent.sizeUnchecked());
        EXPECT_EQ(ReadFile(finalName), AsString(jpeg));
    }
    EXPECT_EQ(leftInRoot(), std::vector<std::string>{"cam.jpg"});
    const std::vector<std::string> expected = {
        "PROPFIND / 401",         "PROPFIND / 405",       "PUT /cam.jpg.tmp 201",
        "HEAD /cam.jpg.tmp 200",  "MOVE /cam.jpg.tmp 204", "PUT /cam.jpg.tmp 201",
        "HEAD /cam.jpg.tmp 200",  "MOVE /cam.jpg.tmp 204"};
    // nginx logs a request once it has answered it.
    for (int i = 0; i < 100 && server->commands().size() < expected.size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(server->commands(), expected);
    EXPECT_EQ(server->connectionsUsed(), 1u) << "one connection kept alive for every request";
}

// A reader who polls the final name all through many publishes never finds it missing and
// never finds a part of a picture.
TEST_P(WebDav, TheFinalNameNeverGoesMissingNorHoldsAPart)
{
    start();
    HttpDestination destination;
    ASSERT_TRUE(open(destination).ok());
    ASSERT_TRUE(destination.publish(MakeSampleJpeg(32, 32, 1)).ok());
    PublishedNameWatch viewer(finalName);
    int sent = 0;
    for (int i = 0; i < 40; ++i)
        sent += destination.publish(MakeSampleJpeg(160, 120, i + 2)).ok();
    viewer.stop();
    EXPECT_EQ(sent, 40);
    EXPECT_EQ(viewer.missing(), 0) << "of " << viewer.looks() << " looks";
    EXPECT_EQ(viewer.partial(), 0) << "of " << viewer.looks() << " looks";
    EXPECT_TRUE(DecodesAsJpeg(ReadFile(finalName), 160, 120));
}

// A wrong password is the server's no to the login, said with its status and never the
// password; a folder that does not exist is said at the picture as the server said it, and the
// session stays open.
TEST_P(WebDav, TheServersRefusalsAreSaidAsTheyCame)
{
    start();
    HttpDestination wrong;
    const DestinationOutcome refused = open(wrong, {}, "cam.jpg", "not the password");
    ASSERT_NE(refused.http(), nullptr);
    EXPECT_EQ(refused.http()->problem, HttpProblem::LoginRefused) << OutcomeText(refused);
    EXPECT_EQ(refused.step(), DestinationStep::Login);
    EXPECT_TRUE(refused.refused());
    EXPECT_EQ(OutcomeText(refused),
              "The server refused the login (PROPFIND /):\n401 Unauthorized");
    EXPECT_STREQ(OutcomeCaption(refused), kHttpErrorCaption);
    EXPECT_FALSE(wrong.isOpen());

    HttpDestination nowhere;
    ASSERT_TRUE(open(nowhere, {}, "no/such/cam.jpg").ok());
    const DestinationOutcome sent = nowhere.publish(MakeSampleJpeg(32, 32, 1));
    ASSERT_NE(sent.http(), nullptr);
    // nginx cannot open the file there (mod_dav says 409 Conflict).
    EXPECT_EQ(sent.http()->problem, HttpProblem::RequestRefused) << OutcomeText(sent);
    EXPECT_EQ(OutcomeText(sent), "The server refused PUT no/such/cam.jpg.tmp:\n"
                                 "500 Internal Server Error");
    EXPECT_FALSE(sent.refused()) << "a server's trouble may pass";
    EXPECT_TRUE(nowhere.isOpen());
}

// A value that would break a request (a line break, a colon in the login, a server name with a
// path in it) is refused before anything is sent.
TEST_P(WebDav, ValuesThatWouldBreakARequestAreRefusedBeforeItIsSent)
{
    start();
    struct Case {
        ServerLogin login;
        HttpProblem problem;
        FtpField field;
    };
    const Case cases[] = {
        {{"127.0.0.1", server->port(), "qamo\r\nX-Evil: 1", server->password(), "cam.jpg", true},
         HttpProblem::FieldRejected, FtpField::Login},
        {{"127.0.0.1", server->port(), "qa:mo", server->password(), "cam.jpg", true},
         HttpProblem::FieldRejected, FtpField::Login},
        {{"127.0.0.1", server->port(), "qamo", std::string("pw\n"), "cam.jpg", true},
         HttpProblem::FieldRejected, FtpField::Password},
        {{"127.0.0.1", server->port(), "qamo", server->password(), "cam.jpg\r\nX: 1", true},
         HttpProblem::FieldRejected, FtpField::FileName},
        {{"127.0.0.1/evil?", server->port(), "qamo", server->password(), "cam.jpg", true},
         HttpProblem::BadServerName, FtpField::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login.login + " " + c.login.fileName);
        HttpDestination destination;
        const DestinationOutcome opened = destination.open(c.login, progress);
        ASSERT_NE(opened.http(), nullptr);
        EXPECT_EQ(opened.http()->problem, c.problem) << OutcomeText(opened);
        EXPECT_EQ(opened.http()->field, c.field);
        EXPECT_EQ(opened.step(), DestinationStep::Check);
        EXPECT_TRUE(opened.refused());
    }
    EXPECT_TRUE(server->commands().empty());
}

// Over HTTPS the certificate is verified against the trusted authorities, or trusted by its
// SHA-256 fingerprint; any other is refused with its fingerprint before the login is sent.
TEST_P(WebDav, TheCertificateIsVerifiedOrPinned)
{
    TempDir dir;
    const TestCertificates certificates = MakeTestCertificates(dir.path());
    ASSERT_TRUE(certificates.error.empty()) << certificates.error;
    struct Case {
        const char* what;
        bool signedByAuthority;
        std::string pin;
        bool opens;
        bool differs;
    };
    const Case cases[] = {
        {"by the authority", true, "", true, false},
        {"self-signed", false, "", false, false},
        {"self-signed, pinned", false, certificates.selfSignedFingerprint, true, false},
        {"self-signed, another pinned", false, NormalizeFingerprint(std::string(64, 'a')), false,
         true},
    };
    TrustedAuthorities authority(certificates.authority);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server = std::make_unique<NginxDavServer>(GetParam());
        server->setCertificate(c.signedByAuthority ? certificates.bySigned : certificates.selfSigned,
                               c.signedByAuthority ? certificates.bySignedKey
                                                   : certificates.selfSignedKey);
        start();
        HttpDestination destination;
        HttpOptions options;
        options.tls = true;
        options.trustedFingerprint = c.pin;
        const DestinationOutcome opened = open(destination, options);
        EXPECT_EQ(opened.ok(), c.opens) << OutcomeText(opened);
        EXPECT_TRUE(destination.protectsLogin());
        if (c.opens) {
            EXPECT_TRUE(destination.publish(MakeSampleJpeg(32, 32, 1)).ok());
            EXPECT_TRUE(DecodesAsJpeg(ReadFile(finalName), 32, 32));
            continue;
        }
        ASSERT_NE(opened.http(), nullptr);
        EXPECT_EQ(opened.http()->problem, HttpProblem::CertificateRejected) << OutcomeText(opened);
        EXPECT_EQ(opened.step(), DestinationStep::Connect);
        EXPECT_EQ(opened.http()->fingerprint, certificates.selfSignedFingerprint);
        EXPECT_EQ(opened.http()->differsFromTrusted, c.differs);
        EXPECT_NE(OutcomeText(opened).find("SHA-256 fingerprint: " +
                                           certificates.selfSignedFingerprint),
                  std::string::npos);
        EXPECT_TRUE(server->commands().empty()) << "no request reached the server";
    }
}

// A server that stops answering ends the request at the session's bound, and the session is
// closed so that the next picture opens anew.
TEST_P(WebDav, AStalledRequestEndsAtTheSessionsBound)
{
    start();
    HttpDestination destination;
    destination.session().SetWaits(SocketWaits{400, 0, {}});
    ASSERT_TRUE(open(destination).ok());
    const std::vector<pid_t> workers = server->workers();
    ASSERT_FALSE(workers.empty());
    for (pid_t worker : workers)
        ::kill(worker, SIGSTOP);
    const DestinationOutcome sent = destination.publish(MakeSampleJpeg(32, 32, 1));
    for (pid_t worker : workers)
        ::kill(worker, SIGCONT);
    ASSERT_NE(sent.http(), nullptr);
    EXPECT_EQ(sent.http()->problem, HttpProblem::NoReply) << OutcomeText(sent);
    EXPECT_FALSE(sent.refused());
    EXPECT_EQ(OutcomeText(sent), "The server did not answer within 0.4 seconds (PUT cam.jpg.tmp).");
    EXPECT_FALSE(destination.isOpen());
    EXPECT_TRUE(open(destination).ok());
    EXPECT_TRUE(destination.publish(MakeSampleJpeg(32, 32, 2)).ok());
}

// The connection check goes the whole road with files of its own and leaves the final name
// alone; a wrong password stops it at the login, naming the cause.
TEST_P(WebDav, TheConnectionCheckGoesTheWholeRoad)
{
    start();
    WriteFile(finalName, "the picture");
    for (const bool right : {true, false}) {
        SCOPED_TRACE(right ? "right password" : "wrong password");
        HttpSession session;
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        const bool worked =
            RunHttpConnectionCheck(session, login("cam.jpg", right ? "" : "wrong"), out);
        std::rewind(out);
        std::string said;
        for (int c; (c = std::fgetc(out)) != EOF;)
            said += char(c);
        std::fclose(out);
        EXPECT_EQ(worked, right) << said;
        EXPECT_FALSE(session.IsOpen());
        EXPECT_EQ(ReadFile(finalName), "the picture");
        EXPECT_EQ(leftInRoot(), std::vector<std::string>{"cam.jpg"});
        EXPECT_EQ(said.find("wrong"), std::string::npos) << said;
        if (right) {
            EXPECT_NE(said.find("store another and move it over"), std::string::npos) << said;
            EXPECT_NE(said.find("Everything worked.\n"), std::string::npos) << said;
            EXPECT_EQ(said.find("FAILED"), std::string::npos) << said;
        } else {
            EXPECT_NE(said.find("Likely cause: the authentication was refused"),
                      std::string::npos)
                << said;
            EXPECT_EQ(said.find("store a test file"), std::string::npos) << said;
        }
    }
}

// nginx makes the archive's folders (MKCOL) and takes its copies, but lists no folder (its
// WebDAV has no PROPFIND): pruning says so and removes nothing.
TEST_P(WebDav, ArchiveCopiesGoUpAndPruningSaysItCannotList)
{
    ScopedTimeZone utc("UTC");
    start();
    HttpDestination destination;
    ASSERT_TRUE(open(destination).ok());
    std::string why;
    const auto rules = ArchiveRulesFrom("archive/%Y/%m/%d/cam-%H%M%S.jpg", "1", "2", why);
    ASSERT_TRUE(rules) << why;
    Archive archive;
    archive.setRules(*rules);
    const std::vector<BYTE> jpeg = MakeSampleJpeg(32, 32, 4);
    // The next day's folder beside the first: MKCOL of those there already is no failure.
    const std::time_t noon = 1798200000; // 2026-12-25 12:00:00 UTC
    ArchiveNews news;
    for (const std::time_t when : {noon - 86400, noon}) {
        news = archive.afterLivePicture(destination, jpeg, when, std::chrono::milliseconds(1),
                                        std::chrono::hours(1));
        ASSERT_TRUE(news.copy.outcome.ok()) << OutcomeText(news.copy.outcome);
    }
    EXPECT_EQ(ReadFile(server->rootDir() + "/archive/2026/12/24/cam-120000.jpg"), AsString(jpeg));
    EXPECT_EQ(ReadFile(server->rootDir() + "/archive/2026/12/25/cam-120000.jpg"), AsString(jpeg));
    ASSERT_TRUE(news.pass.ended);
    EXPECT_TRUE(news.pass.failed);
    EXPECT_EQ(OutcomeText(news.pass.outcome),
              "The server refused PROPFIND /archive/:\n405 Not Allowed");
    EXPECT_EQ(news.pass.removed, 0);
    EXPECT_TRUE(destination.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Users, WebDav, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "NotRoot" : "AsRunning"; });

// A stop request ends a request that a server which takes the connection and never answers
// would hold, long before the session's own bound.
TEST(WebDavStop, AStopRequestEndsAStalledRequest)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A stop request cannot be taken back: it runs in a process of its own.
    EXPECT_EXIT(
        {
            const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            ::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address);
            ::listen(silent, 4);
            ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
            std::thread stopper([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                RequestSocketStop();
            });
            HttpDestination destination;
            // Far beyond the stop: only the stop request can end the wait in time.
            constexpr int kBoundMs = 60000;
            destination.session().SetWaits(SocketWaits{kBoundMs, 0, {}});
            DestinationProgress progress;
            const auto start = SocketClock::now();
            const DestinationOutcome opened = destination.open(
                {"127.0.0.1", ntohs(address.sin_port), "qamo", {"pw"}, "cam.jpg", true}, progress);
            const bool beforeTheBound =
                SocketClock::now() - start < std::chrono::milliseconds(kBoundMs);
            stopper.join();
            const HttpOutcome* o = opened.http();
            std::fprintf(stderr, "problem %d, cut by the stop %d: %s\n", o ? int(o->problem) : -1,
                         int(SocketWaitCutByStop()), OutcomeText(opened).c_str());
            std::fflush(stderr);
            ::_exit(o && o->problem == HttpProblem::NoReply && SocketWaitCutByStop() &&
                            beforeTheBound && !destination.isOpen()
                        ? 0
                        : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Apache's mod_dav with a Digest login: the password never travels, each picture is PUT, its
// size checked and MOVEd over the last one; the check says that Apache removes the final name
// before the MOVE; a wrong password is refused at the login.
TEST(WebDavDigest, ADigestLoginPublishesOverApache)
{
    const std::string why = ApacheDavServer::cannotRunHere();
    if (!why.empty())
        GTEST_SKIP() << why;
    ApacheDavServer server;
    ASSERT_TRUE(server.start()) << server.error();
    DestinationProgress progress;
    HttpDestination destination;
    const DestinationOutcome opened = destination.open(
        {"127.0.0.1", server.port(), server.user(), server.password(), "cam.jpg", true},
        progress);
    ASSERT_TRUE(opened.ok()) << OutcomeText(opened);
    for (unsigned seed : {1u, 2u}) {
        const std::vector<BYTE> jpeg = MakeSampleJpeg(64, 48, seed);
        const DestinationOutcome sent = destination.publish(jpeg);
        ASSERT_TRUE(sent.ok()) << OutcomeText(sent);
        EXPECT_EQ(ReadFile(server.rootDir() + "/cam.jpg"), AsString(jpeg));
    }
    EXPECT_FALSE(FileExists(server.rootDir() + "/cam.jpg.tmp"));
    // The login was asked for once; every request after it carried its answer.
    for (int i = 0; i < 100 && server.commands().size() < 8; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<std::string> expected = {
        "PROPFIND / 401",        "PROPFIND / 207",       "PUT /cam.jpg.tmp 201",
        "HEAD /cam.jpg.tmp 200", "MOVE /cam.jpg.tmp 201", "PUT /cam.jpg.tmp 201",
        "HEAD /cam.jpg.tmp 200", "MOVE /cam.jpg.tmp 204"};
    EXPECT_EQ(server.commands(), expected);

    // The check names Apache's MOVE, which removes the final name first.
    HttpSession session;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(RunHttpConnectionCheck(
        session,
        {"127.0.0.1", server.port(), server.user(), server.password(), "cam.jpg", true}, out));
    std::rewind(out);
    std::string said;
    for (int c; (c = std::fgetc(out)) != EOF;)
        said += char(c);
    std::fclose(out);
    EXPECT_NE(said.find("Note: Apache's WebDAV removes the final name before it moves"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("Everything worked, with the note above.\n"), std::string::npos) << said;

    HttpDestination wrong;
    const DestinationOutcome refused = wrong.open(
        {"127.0.0.1", server.port(), server.user(), std::string("not it"), "cam.jpg", true},
        progress);
    ASSERT_NE(refused.http(), nullptr);
    EXPECT_EQ(refused.http()->problem, HttpProblem::LoginRefused) << OutcomeText(refused);
}

// Nothing listening: the check stops at the connection and names the likely cause.
TEST(WebDavCheck, AServerThatIsNotThereIsSaidAtTheConnection)
{
    HttpSession session;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_FALSE(RunHttpConnectionCheck(
        session, {"127.0.0.1", FreeLoopbackPort(), "qamo", std::string("pw"), "cam.jpg", true},
        out));
    std::rewind(out);
    std::string said;
    for (int c; (c = std::fgetc(out)) != EOF;)
        said += char(c);
    std::fclose(out);
    EXPECT_NE(said.find("FAILED\n  The attempt to connect was rejected.\n  Likely cause: nothing "
                        "takes connections at that address and port: check both, and that the web "
                        "server runs"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("log in"), std::string::npos) << said;
}

// Apache's mod_dav lists folders (PROPFIND, Depth 1): copies under dated names, their folders
// made, then pruned by age and by count, the user's files and folders beside them untouched.
TEST(WebDavArchive, CopiesAndPruningOverApache)
{
    const std::string why = ApacheDavServer::cannotRunHere();
    if (!why.empty())
        GTEST_SKIP() << why;
    ScopedTimeZone utc("UTC");
    ApacheDavServer server;
    ASSERT_TRUE(server.start()) << server.error();
    DestinationProgress progress;
    HttpDestination destination;
    const DestinationOutcome opened = destination.open(
        {"127.0.0.1", server.port(), server.user(), server.password(), "cam.jpg", true},
        progress);
    ASSERT_TRUE(opened.ok()) << OutcomeText(opened);
    ExpectArchiveAndPruningOn(destination, server.rootDir());
}

// A server whose answer never ends, in its headers or its body, keeps bytes moving and so its
// bound from ending: the session cuts a body far longer than any answer to its requests and says
// so (libcurl cuts the headers).
TEST(WebDavHostile, AnAnswerThatGoesOnAndOnIsCut)
{
    // What the server sends at most, far beyond the session's cut.
    constexpr size_t kFloodBytes = 64 * 1024 * 1024;
    const struct {
        const char* what;
        const char* head;   // the start of the answer
        std::string filler; // then sent again and again
        const char* said;
    } cases[] = {
        {"a body", "HTTP/1.1 207 Multi-Status\r\nContent-Type: text/xml\r\n\r\n",
         std::string(64 * 1024, 'x'), "longer than"},
        {"headers", "HTTP/1.1 207 Multi-Status\r\n",
         "X-Filler: " + std::string(1000, 'x') + "\r\n", "broke off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listening, 4), 0);
        ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length);
        std::atomic<size_t> sent{0};
        std::thread server([&] {
            const int fd = ::accept(listening, nullptr, nullptr);
            if (fd < 0)
                return;
            char request[4096];
            (void)::recv(fd, request, sizeof request, 0);
            std::string out = c.head;
            while (sent < kFloodBytes) {
                const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += size_t(n);
                out = c.filler;
            }
            ::close(fd);
        });
        HttpDestination destination;
        destination.session().SetWaits(SocketWaits{5000, 0, {}});
        DestinationProgress progress;
        const DestinationOutcome opened = destination.open(
            {"127.0.0.1", ntohs(address.sin_port), "qamo", {"pw"}, "cam.jpg", true}, progress);
        server.join();
        ::close(listening);
        EXPECT_FALSE(opened.ok());
        EXPECT_FALSE(destination.isOpen());
        EXPECT_LT(sent.load(), kFloodBytes) << "the whole flood was taken";
        EXPECT_NE(OutcomeText(opened).find(c.said), std::string::npos)
            << OutcomeText(opened);
    }
}
