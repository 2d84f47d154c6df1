// The ways of speaking to servers on the internet: passive mode, IPv6, FTPS, and the publish that
// never leaves the final name missing, against vsftpd and pyftpdlib on the loopback addresses and
// a scripted server for what real servers do not send.
#include "app/ftp_destination.h"
#include "app/server_relogin.h"
#include "app/transfer_presenter.h"
#include "app/upload_session.h"
#include "ftp/image_upload.h"
#include "ftp/tls_stream.h"
#include "tests/ftp/ftp_test_support.h"
#include "tests/support/fake_ftp_server.h"
#include "tests/support/ftp_servers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

using Session = FakeFtpServer::Session;

namespace
{
bool sent(const std::vector<std::string>& commands, const std::string& prefix)
{
    return std::any_of(commands.begin(), commands.end(),
                       [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

// The vsftpd fixture with passive mode on, as servers on the internet have it.
void enablePassive(VsftpdServer& server)
{
    server.addConfig("pasv_enable=YES\npasv_promiscuous=NO\n");
}

// FTPS as strict servers run it: logins and data only over TLS, and each data connection must
// resume the control connection's session.
void enableTls(VsftpdServer& server, const std::string& certificate, const std::string& key)
{
    server.addConfig("ssl_enable=YES\nrsa_cert_file=" + certificate +
                     "\nrsa_private_key_file=" + key +
                     "\nforce_local_logins_ssl=YES\nforce_local_data_ssl=YES\n"
                     "require_ssl_reuse=YES\nssl_ciphers=HIGH\nssl_tlsv1=YES\n");
}
} // namespace

class Modes : public FtpTest
{
  protected:
    // Two pictures through `control`, each whole under the final name.
    void UploadTwo(ASocket& control, FtpServer& server)
    {
        for (const std::vector<BYTE>* image : {&first_, &second_}) {
            ASSERT_TRUE(SendImage(control, *image)) << (BoxTexts().empty() ? "" : BoxTexts()[0]);
            EXPECT_TRUE(ReadFile(server.rootDir() + "/cam.jpg") == AsString(*image));
        }
        EXPECT_FALSE(FileExists(server.rootDir() + "/cam.jpg.tmp"));
    }

    const std::vector<BYTE> first_ = MakeSampleJpeg(320, 240, 1);
    const std::vector<BYTE> second_ = MakeSampleJpeg(320, 240, 2);
    const std::vector<BYTE> large_ = MakeSampleJpeg(1280, 960, 3);
};

// The server keeps MODE and TYPE for the session, in either mode: they go before the first
// picture of a connection, and again when a letter changes. A new connection starts from the
// server's defaults, so it gets them anew.
TEST_F(Modes, ModeAndTypeGoOnceAConnectionInEitherMode)
{
    for (const bool vsftpd : {true, false}) {
        for (const bool passive : {false, true}) {
            SCOPED_TRACE(std::string(vsftpd ? "vsftpd" : "pyftpdlib") +
                         (passive ? ", passive" : ", active"));
            if (vsftpd && !VsftpdServer::cannotRunHere().empty())
                continue;
            std::unique_ptr<FtpServer> server;
            if (vsftpd) {
                auto v = std::make_unique<VsftpdServer>();
                enablePassive(*v);
                server = std::move(v);
            } else {
                server = std::make_unique<PyftpdlibServer>();
            }
            ASSERT_TRUE(server->start()) << server->error();
            ASocket control;
            control.SetOptions(FtpOptions{passive, false, ""});
            ASSERT_TRUE(Open(control, server->port(), server->user(), server->password()));
            UploadTwo(control, *server);
            ASSERT_TRUE(SendImage(control, first_)) << (BoxTexts().empty() ? "" : BoxTexts()[0]);
            std::vector<std::string> commands = server->commands();
            EXPECT_EQ(std::count(commands.begin(), commands.end(), "STOR cam.jpg.tmp"), 3);
            EXPECT_EQ(std::count(commands.begin(), commands.end(), "MODE S"), 1);
            EXPECT_EQ(std::count(commands.begin(), commands.end(), "TYPE I"), 1);
            const auto firstStor = std::find(commands.begin(), commands.end(), "STOR cam.jpg.tmp");
            EXPECT_LT(std::find(commands.begin(), commands.end(), "TYPE I"), firstStor);
            EXPECT_LT(std::find(commands.begin(), commands.end(), "MODE S"), firstStor);
            if (passive) {
                EXPECT_EQ(std::count(commands.begin(), commands.end(), "EPSV"), 3);
                EXPECT_FALSE(sent(commands, "PORT") || sent(commands, "PASV"));
            } else {
                EXPECT_FALSE(sent(commands, "EPSV") || sent(commands, "PASV"));
            }

            FtpOutcome outcome;
            ASSERT_TRUE(UploadImage(control, first_, 'S', 'A', outcome));
            ASSERT_TRUE(UploadImage(control, first_, 'S', 'I', outcome));
            control.Close();
            ASSERT_TRUE(Open(control, server->port(), server->user(), server->password()));
            UploadTwo(control, *server);
            commands = server->commands();
            EXPECT_EQ(std::count(commands.begin(), commands.end(), "MODE S"), 2);
            EXPECT_EQ(std::count(commands.begin(), commands.end(), "TYPE A"), 1);
            EXPECT_EQ(std::count(commands.begin(), commands.end(), "TYPE I"), 3);
        }
    }
}

// A server behind NAT names its private address; a hostile one could name anybody's. The data
// connection goes to the server the control connection reached, at the port the reply names.
TEST_F(Modes, APasvReplyNamingAnotherAddressIsNotFollowed)
{
    FakeFtpServer server;
    server.on("EPSV", [](Session& s, const std::string&) { s.reply("500 Unknown command."); });
    server.on("PASV", [](Session& s, const std::string&) {
        const int port = s.listenPassive();
        s.reply("227 Entering Passive Mode (192,0,2,7," + std::to_string(port / 256) + "," +
                std::to_string(port % 256) + ").");
    });
    ASocket control;
    SetTimeoutMs(control, 2000); // a connect to the named address would fail in this time
    control.SetOptions(FtpOptions{true, false, ""});
    ASSERT_TRUE(Open(control, server.port()));
    for (const std::vector<BYTE>* image : {&first_, &second_}) {
        ASSERT_TRUE(SendImage(control, *image)) << (BoxTexts().empty() ? "" : BoxTexts()[0]);
        EXPECT_TRUE(server.files()["cam.jpg"] == AsString(*image));
    }
    EXPECT_EQ(control.PassiveAddressNamed(), "192.0.2.7");
    // A server that does not know EPSV is not asked again on the connection.
    const std::vector<std::string> commands = server.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "EPSV"), 1);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "PASV"), 2);
}

TEST_F(Modes, BadPassiveRepliesFailWithTheReplyShown)
{
    const struct {
        const char* verb;
        const char* reply;
    } cases[] = {
        {"EPSV", "229 Entering Extended Passive Mode (|||0|)"},
        {"EPSV", "229 Entering Extended Passive Mode"},
        {"PASV", "227 Entering Passive Mode (127,0,0,1,300,2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        FakeFtpServer server;
        const std::string reply = c.reply;
        if (std::string(c.verb) == "PASV")
            server.on("EPSV", [](Session& s, const std::string&) { s.reply("502 No."); });
        server.on(c.verb, [reply](Session& s, const std::string&) { s.reply(reply); });
        ASocket control;
        control.SetOptions(FtpOptions{true, false, ""});
        ASSERT_TRUE(Open(control, server.port()));
        boxes.boxes.clear();
        EXPECT_FALSE(SendImage(control, first_));
        EXPECT_EQ(outcome.problem, FtpProblem::BadPassiveReply);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_NE(boxes.boxes[0].text.find(reply), std::string::npos) << boxes.boxes[0].text;
        EXPECT_FALSE(sent(server.commands(), "STOR"));
    }
}

TEST_F(Modes, UploadsOverIpv6UseEprtOrEpsv)
{
    for (const bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        PyftpdlibServer server;
        server.setHost("::1");
        ASSERT_TRUE(server.start()) << server.error();
        host = "::1";
        ASocket control;
        control.SetOptions(FtpOptions{passive, false, ""});
        ASSERT_TRUE(Open(control, server.port(), server.user(), server.password()))
            << (BoxTexts().empty() ? "" : BoxTexts()[0]);
        EXPECT_EQ(control.GetServer(), "::1");
        UploadTwo(control, server);
        const std::vector<std::string> commands = server.commands();
        EXPECT_EQ(sent(commands, "EPRT |2|::1|"), !passive);
        EXPECT_EQ(sent(commands, "EPSV"), passive);
        EXPECT_FALSE(sent(commands, "PORT") || sent(commands, "PASV"));
    }
}

// Over IPv4 nothing changes: PORT with the dotted address.
TEST_F(Modes, ActiveModeOverIpv4StillSendsPort)
{
    PyftpdlibServer server;
    ASSERT_TRUE(server.start()) << server.error();
    if (const std::string why = WhyNameDoesNotResolve("localhost"); !why.empty())
        GTEST_SKIP() << why;
    host = "localhost"; // a name: it may resolve to ::1 first; that address must work too
    ASocket control;
    ASSERT_TRUE(Open(control, server.port(), server.user(), server.password()));
    UploadTwo(control, server);
    const std::vector<std::string> commands = server.commands();
    EXPECT_TRUE(sent(commands, "PORT 127,0,0,1,"));
    EXPECT_FALSE(sent(commands, "EPRT"));
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const std::string& c) { return c.rfind("PORT ", 0) == 0; }),
              2);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "MODE S"), 1);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "TYPE I"), 1);
}

class Ftps : public Modes
{
  protected:
    void SetUp() override
    {
        if (const std::string why = VsftpdServer::cannotRunHere(); !why.empty())
            GTEST_SKIP() << why;
        certificates_ = MakeTestCertificates(dir_.path());
        ASSERT_TRUE(certificates_.error.empty()) << certificates_.error;
    }

    TempDir dir_;
    TestCertificates certificates_;
};

// A certificate nobody vouches for is refused before the login goes out, with its fingerprint
// shown; once the user trusts that fingerprint, the session and every data connection are
// encrypted, in both modes.
TEST_F(Ftps, AnUnknownCertificateIsRefusedUntilItsFingerprintIsTrusted)
{
    VsftpdServer server;
    enablePassive(server);
    enableTls(server, certificates_.selfSigned, certificates_.selfSignedKey);
    ASSERT_TRUE(server.start()) << server.error();

    ASocket control;
    control.SetOptions(FtpOptions{false, true, ""});
    EXPECT_FALSE(Open(control, server.port(), server.user(), server.password()));
    EXPECT_EQ(outcome.problem, FtpProblem::CertificateRejected);
    EXPECT_EQ(outcome.fingerprint, certificates_.selfSignedFingerprint);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("self-signed"), std::string::npos) << boxes.boxes[0].text;
    EXPECT_NE(boxes.boxes[0].text.find(certificates_.selfSignedFingerprint), std::string::npos);
    EXPECT_FALSE(sent(server.commands(), "USER"));

    for (const bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        boxes.boxes.clear();
        // Any spelling of the fingerprint the user may paste.
        std::string pasted = certificates_.selfSignedFingerprint;
        pasted.erase(std::remove(pasted.begin(), pasted.end(), ':'), pasted.end());
        std::transform(pasted.begin(), pasted.end(), pasted.begin(), ::tolower);
        control.SetOptions(FtpOptions{passive, true, pasted});
        ASSERT_TRUE(Open(control, server.port(), server.user(), server.password()))
            << (BoxTexts().empty() ? "" : BoxTexts()[0]);
        UploadTwo(control, server);
    }
    const std::vector<std::string> commands = server.commands();
    EXPECT_TRUE(sent(commands, "PBSZ 0") && sent(commands, "PROT P"));
}

// The server sends records on a data connection that the client never reads (TLS 1.3 session
// tickets); the end of each file must still arrive as an orderly close, not a reset.
TEST_F(Ftps, ManyPicturesInARowEachArriveWhole)
{
    VsftpdServer server;
    enablePassive(server);
    enableTls(server, certificates_.selfSigned, certificates_.selfSignedKey);
    ASSERT_TRUE(server.start()) << server.error();
    for (const bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        ASocket control;
        control.SetOptions(FtpOptions{passive, true, certificates_.selfSignedFingerprint});
        ASSERT_TRUE(Open(control, server.port(), server.user(), server.password()));
        for (int i = 0; i < 20; ++i) {
            const std::vector<BYTE>& image = i % 2 ? first_ : large_;
            ASSERT_TRUE(SendImage(control, image)) << i << ": " << BoxTexts()[0];
            ASSERT_TRUE(ReadFile(server.rootDir() + "/cam.jpg") == AsString(image)) << i;
        }
    }
}

// Over TLS too, a control connection the server dropped while idle is noticed without waiting;
// the login again with the last values speaks as the session did: TLS, passive mode, the
// trusted certificate.
TEST_F(Ftps, AnIdleConnectionTheServerDroppedIsNoticedAndReopenedTheSameWay)
{
    VsftpdServer server;
    enablePassive(server);
    enableTls(server, certificates_.selfSigned, certificates_.selfSignedKey);
    server.idleSessionTimeout = 1;
    ASSERT_TRUE(server.start()) << server.error();
    auto ftp = std::make_unique<FtpDestination>(nullptr);
    ASocket& control = ftp->control();
    UploadSession session(std::move(ftp));
    control.SetOptions(FtpOptions{true, true, certificates_.selfSignedFingerprint});
    TransferPresenter presenter;
    const ServerLogin last{host, server.port(), server.user(), server.password(), "cam.jpg", true};
    ASSERT_TRUE(OpenSession(session, last, presenter).ok());
    EXPECT_FALSE(control.HasBeenClosedByPeer());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!control.HasBeenClosedByPeer() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(control.HasBeenClosedByPeer());

    DestinationOutcome reopened;
    ASSERT_EQ(session.reopenIfDropped(presenter, reopened), UploadSession::Reopen::Reopened)
        << (BoxTexts().empty() ? "" : BoxTexts()[0]);
    ASSERT_TRUE(SendImage(control, first_)) << (BoxTexts().empty() ? "" : BoxTexts()[0]);
    const std::vector<std::string> commands = server.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "AUTH TLS"), 2);
    EXPECT_TRUE(sent(commands, "EPSV"));
}

// Certificates from an authority the client trusts: one for the server's name needs no
// fingerprint; one for another name is refused, saying so, before the login goes out.
TEST_F(Ftps, ACertificateFromATrustedAuthorityMustNameTheServer)
{
    TrustedAuthorities trusted(certificates_.authority);
    for (const bool rightName : {true, false}) {
        SCOPED_TRACE(rightName ? "made for 127.0.0.1" : "made for another name");
        VsftpdServer server;
        enableTls(server, rightName ? certificates_.bySigned : certificates_.otherName,
                  rightName ? certificates_.bySignedKey : certificates_.otherNameKey);
        ASSERT_TRUE(server.start()) << server.error();
        boxes.boxes.clear();
        ASocket control;
        control.SetOptions(FtpOptions{false, true, ""});
        const BOOL opened = Open(control, server.port(), server.user(), server.password());
        if (rightName) {
            ASSERT_TRUE(opened) << (BoxTexts().empty() ? "" : BoxTexts()[0]);
            UploadTwo(control, server);
            continue;
        }
        EXPECT_FALSE(opened);
        EXPECT_EQ(outcome.problem, FtpProblem::CertificateRejected);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_NE(boxes.boxes[0].text.find("name does not match"), std::string::npos)
            << boxes.boxes[0].text;
        EXPECT_FALSE(sent(server.commands(), "USER"));
    }
}

TEST_F(Modes, AServerThatRefusesTlsGetsNoLogin)
{
    PyftpdlibServer server; // no TLS at all
    ASSERT_TRUE(server.start()) << server.error();
    ASocket control;
    control.SetOptions(FtpOptions{false, true, ""});
    EXPECT_FALSE(Open(control, server.port(), server.user(), server.password()));
    EXPECT_EQ(outcome.problem, FtpProblem::TlsRefused);
    EXPECT_TRUE(outcome.refused());
    EXPECT_FALSE(control.IsOpen());
    EXPECT_EQ(server.commands(), std::vector<std::string>{"AUTH TLS"});
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("AUTH TLS"), std::string::npos) << boxes.boxes[0].text;
}

// vsftpd replaces on rename: the final name is there at every moment a reader looks, and no
// DELE is ever sent.
TEST_F(Modes, OnVsftpdTheFinalNameIsNeverMissing)
{
    if (const std::string why = VsftpdServer::cannotRunHere(); !why.empty())
        GTEST_SKIP() << why;
    VsftpdServer server;
    ASSERT_TRUE(server.start()) << server.error();
    ASocket control;
    ASSERT_TRUE(Open(control, server.port(), server.user(), server.password()));
    ASSERT_TRUE(SendImage(control, first_));
    const std::string finalPath = server.rootDir() + "/cam.jpg";
    std::atomic<bool> done{false};
    std::atomic<long> looks{0}, missing{0};
    std::thread reader([&] {
        struct stat st;
        while (!done) {
            ++looks;
            if (::stat(finalPath.c_str(), &st) != 0)
                ++missing;
        }
    });
    int uploaded = 0;
    for (int i = 0; i < 200; ++i)
        uploaded += SendImage(control, i % 2 ? first_ : second_) ? 1 : 0;
    done = true;
    reader.join();
    EXPECT_EQ(uploaded, 200);
    EXPECT_EQ(missing, 0) << "of " << looks << " looks";
    EXPECT_GT(looks, 200);
    EXPECT_FALSE(sent(server.commands(), "DELE"));
    EXPECT_FALSE(control.DeletesBeforeRename());
}

namespace
{
std::vector<std::string> renameCommands(const FakeFtpServer& server)
{
    std::vector<std::string> renames;
    for (const std::string& c : server.commands()) {
        if (c.rfind("DELE", 0) == 0 || c.rfind("RN", 0) == 0)
            renames.push_back(c);
    }
    return renames;
}
} // namespace

// A server that will not rename onto an existing name: a rename onto a free name of the
// program's own shows that renames work, then DELE, RNFR, RNTO; from then on in that order
// without trying first.
TEST_F(Modes, AServerThatRefusesToReplaceGetsTheDeleteFirst)
{
    FakeFtpServer server;
    FakeFtpServer* fake = &server;
    server.on("RNTO", [fake](Session& s, const std::string& name) {
        if (fake->files().count(name))
            s.reply("553 File exists.");
        else
            s.standard("RNTO", name);
    });
    server.putFile("cam.jpg", "the previous picture");
    ASocket control;
    ASSERT_TRUE(Open(control, server.port()));
    for (const std::vector<BYTE>* image : {&first_, &second_}) {
        ASSERT_TRUE(SendImage(control, *image)) << (BoxTexts().empty() ? "" : BoxTexts()[0]);
        EXPECT_TRUE(server.files()["cam.jpg"] == AsString(*image));
    }
    EXPECT_TRUE(control.DeletesBeforeRename());
    EXPECT_EQ(renameCommands(server),
              (std::vector<std::string>{"RNFR cam.jpg.tmp", "RNTO cam.jpg", "DELE cam.jpg.tmp2",
                                        "RNFR cam.jpg.tmp", "RNTO cam.jpg.tmp2", "DELE cam.jpg",
                                        "RNFR cam.jpg.tmp2", "RNTO cam.jpg", "DELE cam.jpg",
                                        "RNFR cam.jpg.tmp", "RNTO cam.jpg"}));
    EXPECT_EQ(server.files().size(), 1u);
}

// A server that refuses every rename: the final name is never deleted, so the last good
// picture stays, and each frame fails with the server's words.
TEST_F(Modes, ARenameRefusedBothWaysFailsAndSaysSo)
{
    FakeFtpServer server;
    server.on("RNTO", [](Session& s, const std::string&) { s.reply("553 Not allowed."); });
    server.putFile("cam.jpg", "the previous picture");
    ASocket control;
    ASSERT_TRUE(Open(control, server.port()));
    for (const std::vector<BYTE>* image : {&first_, &second_}) {
        boxes.boxes.clear();
        EXPECT_FALSE(SendImage(control, *image));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "The server refused \"RNTO cam.jpg\":\n553 Not allowed.");
        EXPECT_FALSE(control.DeletesBeforeRename());
        EXPECT_EQ(server.files()["cam.jpg"], "the previous picture");
    }
    for (const std::string& c : renameCommands(server))
        EXPECT_NE(c, "DELE cam.jpg");
}

namespace
{
// A TLS peer that completes the handshake and closes at once: the client's first write is
// answered with a reset, and the next meets a closed socket.
class TlsThenResetPeer : public FtpServer
{
  public:
    TlsThenResetPeer(const std::string& certificate, const std::string& key)
        : FtpServer("", ""), certificate_(certificate), key_(key)
    {
    }
    bool start() override
    {
        static const char* const script = R"PY(
import socket, ssl, sys
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(sys.argv[1], sys.argv[2])
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(1)
print(s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    try:
        ctx.wrap_socket(c, server_side=True).close()
    except OSError:
        c.close()
)PY";
        if (!spawn({"/usr/bin/python3", "-c", script, certificate_, key_}))
            return false;
        for (int i = 0; i < 500 && port_ == 0; ++i) {
            port_ = std::atoi(output().c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return port_ > 0;
    }
    std::vector<std::string> commands() const override { return {}; }

  private:
    std::string certificate_, key_;
};
} // namespace

// A write over TLS to a connection the peer has reset fails like a plain one, and does not end
// the program with SIGPIPE.
TEST_F(Ftps, AWriteToAResetConnectionFailsWithoutSigpipe)
{
    TlsThenResetPeer peer(certificates_.selfSigned, certificates_.selfSignedKey);
    ASSERT_TRUE(peer.start()) << peer.error();
    TlsContext context;
    const SocketWaits waits;
    const std::vector<BYTE> block(1 << 16, 'x');
    // Whether the close comes before the first write varies: a few rounds meet both orders.
    for (int round = 0; round < 10; ++round) {
        TcpConnection connection;
        ASSERT_TRUE(connection.create().ok());
        ASSERT_TRUE(connection.connect("127.0.0.1", peer.port(), waits).ok());
        if (!connection.startTls(context, "127.0.0.1", nullptr, waits).ok())
            continue; // closed during the handshake: nothing to write to
        TcpResult result;
        for (int i = 0; i < 200 && result.ok(); ++i)
            result = connection.sendAll(block.data(), block.size(), waits);
        EXPECT_FALSE(result.ok());
        // Once more, and the close_notify of the end, on the dead socket.
        EXPECT_FALSE(connection.sendAll(block.data(), block.size(), waits).ok());
        connection.finish(waits);
    }
}

TEST(Fingerprints, AnySpellingOfThirtyTwoBytesIsOneFingerprint)
{
    std::string expected = "AB";
    for (int i = 1; i < 32; ++i)
        expected += ":0" + std::to_string(i % 10);
    std::string bare;
    for (char c : expected) {
        if (c != ':')
            bare += char(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(NormalizeFingerprint(bare), expected);
    EXPECT_EQ(NormalizeFingerprint(expected), expected);
    EXPECT_EQ(NormalizeFingerprint(bare.substr(2)), "");
    EXPECT_EQ(NormalizeFingerprint(bare + "00"), "");
    EXPECT_EQ(NormalizeFingerprint("zz" + bare.substr(2)), "");
}
