// The upload of one image: the exchange against pyftpdlib and vsftpd, the failure path, and what
// a scripted server does that real ones do not.
#include "ftp/image_upload.h"
#include "ftp/socket_wait.h"
#include "tests/ftp/ftp_test_support.h"
#include "tests/support/fake_ftp_server.h"
#include "tests/support/ftp_servers.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>

using Session = FakeFtpServer::Session;

namespace
{
constexpr const char* kNotConnected = "Qamo -- Connection not Established";

std::vector<BYTE> RandomBytes(size_t size, unsigned seed)
{
    std::vector<BYTE> bytes(size);
    std::mt19937 random(seed);
    for (BYTE& b : bytes)
        b = BYTE(random());
    return bytes;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The handler for the first command of its verb; the server's own answers after that.
FakeFtpServer::Handler once(const std::string& verb, FakeFtpServer::Handler first)
{
    auto used = std::make_shared<bool>(false);
    return [=](Session& s, const std::string& argument) {
        if (*used)
            return s.standard(verb, argument);
        *used = true;
        first(s, argument);
    };
}

// The commands one image sends, with cam.jpg as the final name; the PORT line is compared by
// its address part only. MODE and TYPE go with the first image of a connection only.
const std::vector<std::string> kImageExchange = {
    "PORT 127,0,0,1,",  "MODE S",           "TYPE I",      "STOR cam.jpg.tmp",
    "SIZE cam.jpg.tmp", "RNFR cam.jpg.tmp", "RNTO cam.jpg"};

void expectExchange(const std::vector<std::string>& sent, int images)
{
    std::vector<std::string> expected = {"USER qamo", "PASS ****"};
    for (int i = 0; i < images; ++i) {
        for (const std::string& command : kImageExchange) {
            if (i == 0 || (command != "MODE S" && command != "TYPE I"))
                expected.push_back(command);
        }
    }
    ASSERT_EQ(sent.size(), expected.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        if (expected[i].rfind("PORT", 0) == 0)
            EXPECT_EQ(sent[i].rfind(expected[i], 0), 0u) << sent[i];
        else
            EXPECT_EQ(sent[i], expected[i]);
    }
}
} // namespace

class Upload : public FtpTest
{
  protected:
    // A FALSE upload has shown exactly one box, with the caption also in the title while the
    // box was up, and left the title and status of a lost connection.
    void ExpectFailurePath(BOOL uploaded, const std::string& caption, const std::string& start,
                           const std::string& end = std::string())
    {
        EXPECT_FALSE(uploaded);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        const MessageBoxRequest& box = boxes.boxes[0];
        EXPECT_EQ(box.caption, caption);
        EXPECT_EQ(box.flags, unsigned(MB_OK | MB_ICONERROR));
        EXPECT_EQ(box.text.rfind(start, 0), 0u) << box.text;
        EXPECT_TRUE(box.text.size() >= end.size() &&
                    box.text.compare(box.text.size() - end.size(), end.size(), end) == 0)
            << box.text;
        ASSERT_GE(texts.titles.size(), 2u);
        EXPECT_EQ(texts.titles[texts.titles.size() - 2], caption);
        EXPECT_EQ(texts.title(), kNotConnected);
        EXPECT_EQ(texts.statusText(), "Ready");
        EXPECT_GT(texts.repaints, repaintsBefore_);
    }
    void ResetRecorders()
    {
        boxes.boxes.clear();
        repaintsBefore_ = texts.repaints;
    }

    void UploadTwiceTo(FtpServer& server);

    const std::vector<BYTE> first_ = MakeSampleJpeg(320, 240, 1);
    const std::vector<BYTE> second_ = MakeSampleJpeg(320, 240, 2);
    FakeFtpServer* server_ = nullptr; // the scripted server of the case that runs

  private:
    int repaintsBefore_ = 0;
};

void Upload::UploadTwiceTo(FtpServer& server)
{
    ASSERT_TRUE(server.start()) << server.error();
    // Bytes a text-mode transfer would rewrite.
    ASSERT_TRUE(contains(AsString(first_), "\r\n") && contains(AsString(first_), "\n"));
    ASSERT_NE(first_, second_);
    const std::string finalPath = server.rootDir() + "/cam.jpg";
    const std::string tempPath = server.rootDir() + "/cam.jpg.tmp";

    ASocket control;
    ASSERT_TRUE(Open(control, server.port(), server.user(), server.password()));
    // The first image: nothing under the final name yet; the rename puts it there.
    ASSERT_TRUE(SendImage(control, first_));
    EXPECT_EQ(ReadFile(finalPath), AsString(first_));
    EXPECT_TRUE(DecodesAsJpeg(ReadFile(finalPath), 320, 240));
    EXPECT_FALSE(FileExists(tempPath));
    // The second replaces it.
    ASSERT_TRUE(SendImage(control, second_));
    EXPECT_EQ(ReadFile(finalPath), AsString(second_));
    EXPECT_FALSE(FileExists(tempPath));

    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(texts.title(), "Qamo -- Connected to: 127.0.0.1");
    expectExchange(server.commands(), 2);
}

TEST_F(Upload, StoresEachImageUnderTheFinalNameOnPyftpdlib)
{
    PyftpdlibServer server;
    UploadTwiceTo(server);
}

TEST_F(Upload, StoresEachImageUnderTheFinalNameOnVsftpd)
{
    if (const std::string why = VsftpdServer::cannotRunHere(); !why.empty())
        GTEST_SKIP() << why;
    VsftpdServer server;
    UploadTwiceTo(server);
}

TEST_F(Upload, RefusedStepShowsOneBoxAndTheConnectionServesTheNextImage)
{
    PyftpdlibServer server;
    ASSERT_TRUE(server.start()) << server.error();
    ASocket control;
    ASSERT_TRUE(Open(control, server.port(), server.user(), server.password()));
    // A folder in the way of the temporary name makes the server refuse STOR.
    const std::string blocker = server.rootDir() + "/cam.jpg.tmp";
    std::filesystem::create_directory(blocker);
    ResetRecorders();
    ExpectFailurePath(SendImage(control, first_), "FTP Error",
                      "The server refused \"STOR cam.jpg.tmp\":\n5");
    EXPECT_FALSE(FileExists(server.rootDir() + "/cam.jpg"));

    std::filesystem::remove(blocker);
    ResetRecorders();
    EXPECT_TRUE(SendImage(control, first_));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(ReadFile(server.rootDir() + "/cam.jpg"), AsString(first_));
}

// Every step's reply code counts: a refusal takes the failure path at once, names the command
// and quotes the server. Whatever went wrong, the next command reads its own reply, so the
// next image goes up; the final name keeps the previous picture when the failure comes before
// the rename.
TEST_F(Upload, EveryRefusalOrSilenceTakesTheFailurePath)
{
    const std::vector<BYTE> large = RandomBytes(8 << 20, 7);
    const std::string storedShort =
        "The server stored 4000 bytes for \"STOR cam.jpg.tmp\", not the " +
        std::to_string(first_.size()) + " that were sent; the picture was not published.";
    // The server's answer comes only after the client has given up on it.
    const int late = 3 * kShortTimeoutMs + 300;
    const struct {
        const char* name;
        const char* verb;
        FakeFtpServer::Handler handler;
        bool shortWaits; // the case lets a wait expire
        std::string start;
        std::string end;
        bool previousKept;
        const std::vector<BYTE>* image; // the first image, when not the usual one
        bool loginAgain;                // the server ended the session
    } cases[] = {
        {"PORT refused", "PORT",
         [](Session& s, const std::string&) { s.reply("500 Illegal PORT command."); }, false,
         "The server refused \"PORT 127,0,0,1,", "\":\n500 Illegal PORT command.", true, nullptr,
         false},
        {"MODE refused", "MODE",
         [](Session& s, const std::string&) { s.reply("504 Unsupported mode."); }, false,
         "The server refused \"MODE S\":\n504 Unsupported mode.", "", true, nullptr, false},
        {"TYPE refused", "TYPE",
         [](Session& s, const std::string&) { s.reply("504 Unsupported type."); }, false,
         "The server refused \"TYPE I\":\n504 Unsupported type.", "", true, nullptr, false},
        // With the full time limit: a refused STOR must not wait for a connection.
        {"STOR refused", "STOR",
         [](Session& s, const std::string&) { s.reply("553 Could not create file."); }, false,
         "The server refused \"STOR cam.jpg.tmp\":\n553 Could not create file.", "", true, nullptr,
         false},
        {"STOR answered as if done", "STOR",
         [](Session& s, const std::string&) { s.reply("226 Nothing to do."); }, false,
         "The server gave an unexpected answer to \"STOR cam.jpg.tmp\":\n226 Nothing to do.", "",
         true, nullptr, false},
        {"the server gives up on the data connection", "STOR",
         [](Session& s, const std::string&) {
             s.reply("150 Opening data connection.");
             s.reply("425 Cannot open data connection.");
         },
         false, "The server refused \"STOR cam.jpg.tmp\":\n425 Cannot open data connection.", "",
         true, nullptr, false},
        // As a firewall that drops the server's connection attempt: its reason comes a little
        // after the client stopped waiting, and is the one shown.
        {"the server gives up just after the client", "STOR",
         [](Session& s, const std::string&) {
             s.reply("150 Opening data connection.");
             s.pause(kShortTimeoutMs + 100);
             s.reply("425 Cannot open data connection.");
         },
         true, "The server refused \"STOR cam.jpg.tmp\":\n425 Cannot open data connection.", "",
         true, nullptr, false},
        // Its reason comes long after: the next image's first command must not take it for
        // its own reply.
        {"the server gives up long after the client", "STOR",
         [late](Session& s, const std::string&) {
             s.reply("150 Opening data connection.");
             s.pause(late);
             s.reply("425 Cannot open data connection.");
         },
         true,
         "The server did not open the data connection for \"STOR cam.jpg.tmp\" within 0.4 seconds.",
         "", true, nullptr, false},
        {"the transfer fails", "STOR",
         [](Session& s, const std::string&) {
             s.reply("150 Opening data connection.");
             s.receiveAll(s.connectData());
             s.reply("451 Local error in processing.");
         },
         false, "The server refused \"STOR cam.jpg.tmp\":\n451 Local error in processing.", "",
         true, nullptr, false},
        // The reset breaks the client's send; the server's reason follows on the control
        // connection.
        {"the data connection is reset, then 426", "STOR",
         [](Session& s, const std::string&) {
             s.reply("150 Opening data connection.");
             s.resetAfterFirstBytes(s.connectData());
             s.reply("426 Connection closed; transfer aborted.");
         },
         false,
         "The server refused \"STOR cam.jpg.tmp\":\n426 Connection closed; transfer aborted.", "",
         true, &large, false},
        // A data connection closed half-way and then answered as complete.
        {"a short file answered 226", "STOR",
         [this](Session& s, const std::string& name) {
             s.reply("150 Opening data connection.");
             server_->putFile(name, s.receiveSome(s.connectData(), 4000));
             s.reply("226 Transfer complete.");
         },
         false, storedShort, "", true, nullptr, false},
        {"MODE answered late", "MODE",
         [late](Session& s, const std::string&) {
             s.pause(late);
             s.reply("200 OK.");
         },
         true, "The server did not answer \"MODE S\" within 0.4 seconds.", "", true, nullptr,
         false},
        {"421 at RNFR", "RNFR",
         [](Session& s, const std::string&) {
             s.reply("421 Service not available, closing control connection.");
             s.close();
         },
         false,
         "The server is closing the connection at \"RNFR cam.jpg.tmp\":\n421 Service not "
         "available, "
         "closing control connection.",
         "", true, nullptr, true},
        {"RNFR refused", "RNFR",
         [](Session& s, const std::string&) { s.reply("550 No such file."); }, false,
         "The server refused \"RNFR cam.jpg.tmp\":\n550 No such file.", "", false, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server;
        server_ = &server;
        server.putFile("cam.jpg", "the previous picture");
        server.on(c.verb, once(c.verb, c.handler));
        ASocket control;
        SetTimeoutMs(control, c.shortWaits ? kShortTimeoutMs : kDefaultSocketTimeoutMs);
        ASSERT_TRUE(Open(control, server.port()));
        ResetRecorders();
        ExpectFailurePath(SendImage(control, c.image ? *c.image : first_), "FTP Error", c.start,
                          c.end);
        if (c.previousKept) {
            EXPECT_EQ(server.files()["cam.jpg"], "the previous picture");
        }

        // A late answer is waited for, with the usual bound, before the next command.
        SetTimeoutMs(control, kDefaultSocketTimeoutMs);
        if (c.loginAgain) {
            ASSERT_TRUE(Open(control, server.port()));
        } else {
            EXPECT_TRUE(control.IsOpen());
        }
        ResetRecorders();
        EXPECT_TRUE(SendImage(control, second_));
        EXPECT_TRUE(BoxTexts().empty()) << BoxTexts()[0];
        EXPECT_EQ(server.files()["cam.jpg"], AsString(second_));
        server_ = nullptr;
    }
}

// A server that never answers a command is not sent the next one: after waiting once more for
// that answer the client ends the session, and a new login serves the next image.
TEST_F(Upload, AnAnswerThatNeverComesEndsTheSession)
{
    FakeFtpServer server;
    server.on("MODE", once("MODE", [](Session&, const std::string&) {}));
    ASocket control;
    SetTimeoutMs(control, kShortTimeoutMs);
    ASSERT_TRUE(Open(control, server.port()));
    const std::string unanswered = "The server did not answer \"MODE S\" within 0.4 seconds.";
    for (const std::vector<BYTE>* image : {&first_, &second_}) {
        ResetRecorders();
        ExpectFailurePath(SendImage(control, *image), "FTP Error", unanswered);
    }
    EXPECT_FALSE(control.IsOpen());
    EXPECT_EQ(server.commands().size(), 4u); // nothing after the unanswered MODE

    ResetRecorders();
    ASSERT_TRUE(Open(control, server.port()));
    EXPECT_TRUE(SendImage(control, second_));
    EXPECT_EQ(server.files()["cam.jpg"], AsString(second_));
}

// Replies that FTP allows but that are easy to misread, and final names that are easy to get
// wrong: every image still ends up whole under the final name, and nothing else is left.
TEST_F(Upload, AwkwardServersAndNamesStillGetEveryPicture)
{
    const struct {
        const char* name;
        const char* fileName;
        const char* verb;
        FakeFtpServer::Handler handler;
        const char* tempName;
        size_t sizeAsked; // over both images
    } cases[] = {
        {"a preliminary reply before RNFR's", "cam.jpg", "RNFR",
         [](Session& s, const std::string& name) {
             s.reply("150 Looking.");
             s.standard("RNFR", name);
         },
         "cam.jpg.tmp", 2},
        {"a final name that ends in .tmp", "cam.tmp", nullptr, nullptr, "cam.tmp.tmp", 2},
        {"a final name in a folder with a dot", "a.d/cam.jpg", nullptr, nullptr, "a.d/cam.jpg.tmp",
         2},
        // Asked once: the server's answer holds for the whole connection.
        {"a server that does not know SIZE", "cam.jpg", "SIZE",
         [](Session& s, const std::string&) { s.reply("500 Unknown command."); }, "cam.jpg.tmp", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server;
        if (c.verb)
            server.on(c.verb, c.handler);
        ASocket control;
        ASSERT_TRUE(Open(control, server.port(), "qamo", "pw", c.fileName));
        boxes.boxes.clear();
        for (const std::vector<BYTE>* image : {&first_, &second_}) {
            EXPECT_TRUE(SendImage(control, *image));
            // Compared whole, shown by name: the bytes would fill the screen.
            const std::map<std::string, std::string> files = server.files();
            EXPECT_TRUE(files ==
                        (std::map<std::string, std::string>{{c.fileName, AsString(*image)}}))
                << files.size() << " files, the first "
                << (files.empty() ? std::string() : files.begin()->first);
        }
        EXPECT_TRUE(BoxTexts().empty()) << BoxTexts()[0];
        const std::vector<std::string> sent = server.commands();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string("STOR ") + c.tempName), 2);
        EXPECT_EQ(size_t(std::count_if(
                      sent.begin(), sent.end(),
                      [](const std::string& line) { return line.rfind("SIZE ", 0) == 0; })),
                  c.sizeAsked);
    }
}

// A server that cannot tell the size of a stored file, whatever it answers SIZE with, lets a
// picture cut short through unnoticed: the first picture of each connection says so, and no
// other.
TEST_F(Upload, AServerThatGivesNoSizeIsSaidOnceAConnection)
{
    const struct {
        const char* name;
        const char* reply; // to SIZE; null for the true size
        bool unchecked;
    } cases[] = {
        {"the true size", nullptr, false},
        {"SIZE unknown", "500 Unknown command.", true},
        {"SIZE not implemented", "502 Command not implemented.", true},
        {"SIZE refused", "550 Could not get file size.", true},
        {"no number", "213 unknown", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server;
        if (c.reply) {
            const std::string reply = c.reply;
            server.on("SIZE", [reply](Session& s, const std::string&) { s.reply(reply); });
        }
        ASocket control;
        for (int connection = 0; connection < 2; ++connection) {
            ASSERT_TRUE(Open(control, server.port()));
            for (int picture = 0; picture < 2; ++picture) {
                ASSERT_TRUE(UploadImage(control, first_, 'S', 'I', outcome));
                EXPECT_EQ(outcome.sizeUnchecked, c.unchecked && picture == 0)
                    << "connection " << connection << ", picture " << picture;
            }
        }
        EXPECT_EQ(server.files()["cam.jpg"], AsString(first_));
    }
}

TEST_F(Upload, TheControlConnectionLostMidImageTakesTheFailurePath)
{
    const struct {
        const char* name;
        bool reset;
        const char* caption;
        const char* text;
    } cases[] = {
        {"closed", false, "FTP Error",
         "The server closed the connection instead of answering \"STOR cam.jpg.tmp\"."},
        {"reset", true, "Socket Error", "Unspecified socket error."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server;
        const bool reset = c.reset;
        server.on("STOR", [reset](Session& s, const std::string&) { s.close(reset); });
        ASocket control;
        ASSERT_TRUE(Open(control, server.port()));
        ResetRecorders();
        ExpectFailurePath(SendImage(control, first_), c.caption, c.text);
        // The next image finds the connection gone: one more box, no hang.
        ResetRecorders();
        EXPECT_FALSE(SendImage(control, second_));
        EXPECT_EQ(boxes.boxes.size(), 1u);
    }
}

TEST_F(Upload, AnEndlessReplyLineFailsTheStep)
{
    FakeFtpServer server;
    server.on("MODE", [](Session& s, const std::string&) { s.flood("x", 4 << 20); });
    ASocket control;
    ASSERT_TRUE(Open(control, server.port()));
    ResetRecorders();
    ExpectFailurePath(SendImage(control, first_), "FTP Error",
                      "The server's answer to \"MODE S\" is too long to be a reply.");
    control.Close(); // lets the flood end
}

TEST_F(Upload, ADataConnectionFromAnotherAddressIsClosedAtOnce)
{
    FakeFtpServer server;
    auto strangerClosed = std::make_shared<bool>(false);
    server.on("STOR", [strangerClosed, &server](Session& s, const std::string& name) {
        s.reply("150 Opening data connection.");
        int stranger = s.connectData("127.0.0.2");
        if (stranger >= 0) {
            *strangerClosed = s.closedByPeer(stranger);
            s.receiveAll(stranger);
        }
        server.putFile(name, s.receiveAll(s.connectData()));
        s.reply("226 Transfer complete.");
    });
    ASocket control;
    ASSERT_TRUE(Open(control, server.port()));
    EXPECT_TRUE(SendImage(control, first_));
    EXPECT_TRUE(*strangerClosed);
    EXPECT_EQ(server.files()["cam.jpg"], AsString(first_));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Upload, EveryByteOfALargeImageArrivesOrTheFailureIsShown)
{
    const std::vector<BYTE> large = RandomBytes(8 << 20, 7);
    {
        FakeFtpServer server;
        ASocket control;
        ASSERT_TRUE(Open(control, server.port()));
        EXPECT_TRUE(SendImage(control, large));
        EXPECT_EQ(server.files()["cam.jpg"], AsString(large));
    }
    // The server drops the data connection after the first bytes.
    FakeFtpServer server;
    server.on("STOR", [](Session& s, const std::string&) {
        s.reply("150 Opening data connection.");
        s.resetAfterFirstBytes(s.connectData());
    });
    ASocket control;
    ASSERT_TRUE(Open(control, server.port()));
    ResetRecorders();
    ExpectFailurePath(SendImage(control, large), "Socket Error", "Unspecified socket error.");
}

TEST_F(Upload, NamesWithSpacesGoOutAsTyped)
{
    FakeFtpServer server;
    ASocket control;
    ASSERT_TRUE(Open(control, server.port(), "qamo", "pw", "my cam.jpg"));
    ASSERT_TRUE(SendImage(control, first_));
    const std::vector<std::string> sent = server.commands();
    ASSERT_EQ(sent.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(sent.begin() + 5, sent.end()),
              (std::vector<std::string>{"STOR my cam.jpg.tmp", "SIZE my cam.jpg.tmp",
                                        "RNFR my cam.jpg.tmp", "RNTO my cam.jpg"}));
    EXPECT_EQ(server.files()["my cam.jpg"], AsString(first_));
}

TEST_F(Upload, AnUploadWithoutAConnectionShowsTheSocketError)
{
    ASocket control; // never opened, or closed by Close Connection
    ResetRecorders();
    ExpectFailurePath(SendImage(control, first_), "Socket Error",
                      "The descriptor is not a socket.");
}
