// The archive over FTP on vsftpd and pyftpdlib: dated copies with their folders made, and
// pruning that removes only what the pattern made, over active and passive data connections.
#include "app/ftp_destination.h"
#include "tests/app/archive_on_server.h"
#include "tests/support/fake_ftp_server.h"
#include "tests/support/ftp_servers.h"
#include "tests/support/scoped_time_zone.h"

#include <sys/socket.h>
#include <unistd.h>

namespace
{
DestinationOutcome OpenOn(FtpDestination& destination, const FtpServer& server, bool passive)
{
    FtpOptions options;
    options.passive = passive;
    destination.control().SetOptions(options);
    DestinationProgress progress;
    return destination.open(
        ServerLogin{"127.0.0.1", server.port(), server.user(), server.password(), "cam.jpg", true},
        progress);
}

DestinationOutcome OpenOnFake(FtpDestination& destination, const FakeFtpServer& server)
{
    DestinationProgress progress;
    return destination.open(
        ServerLogin{"127.0.0.1", server.port(), "qamo", std::string("pw"), "cam.jpg", true},
        progress);
}
} // namespace

TEST(FtpArchive, CopiesAndPruningOnVsftpd)
{
    if (const std::string why = VsftpdServer::cannotRunHere(); !why.empty())
        GTEST_SKIP() << why;
    ScopedTimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    VsftpdServer server;
    server.addConfig("pasv_enable=YES\n");
    ASSERT_TRUE(server.start()) << server.error();
    FtpDestination destination({});
    const DestinationOutcome opened = OpenOn(destination, server, false);
    ASSERT_TRUE(opened.ok()) << OutcomeText(opened);
    ExpectArchiveAndPruningOn(destination, server.rootDir());
    // The names the server listed never went back in a command unchecked.
    for (const std::string& line : server.commands())
        EXPECT_EQ(line.find("notadate"), std::string::npos) << line;
}

TEST(FtpArchive, CopiesAndPruningOnPyftpdlibInPassiveMode)
{
    ScopedTimeZone utc("UTC");
    PyftpdlibServer server;
    ASSERT_TRUE(server.start()) << server.error();
    FtpDestination destination({});
    const DestinationOutcome opened = OpenOn(destination, server, true);
    ASSERT_TRUE(opened.ok()) << OutcomeText(opened);
    ExpectArchiveAndPruningOn(destination, server.rootDir());
}

// In active mode a server may send a short listing whole, close, and say it is done before the
// client has taken the data connection: the listing is still read, not taken for a refusal.
TEST(FtpArchive, AListingDoneBeforeItsConnectionIsTakenIsStillRead)
{
    FakeFtpServer server;
    server.putFile("notes.txt", "the user's");
    server.on("NLST", [](FakeFtpServer::Session& s, const std::string&) {
        const int fd = s.connectData();
        const std::string listing = "archive/2026\r\nnotes.txt\r\n";
        ASSERT_EQ(::send(fd, listing.data(), listing.size(), MSG_NOSIGNAL),
                  ssize_t(listing.size()));
        ::close(fd);
        s.send("150 Here comes the directory listing.\r\n226 Directory send OK.\r\n");
    });
    FtpDestination destination({});
    const DestinationOutcome opened = OpenOnFake(destination, server);
    ASSERT_TRUE(opened.ok()) << OutcomeText(opened);
    std::vector<std::string> names;
    const DestinationOutcome listed = destination.listFolder("archive", names);
    EXPECT_TRUE(listed.ok()) << OutcomeText(listed);
    EXPECT_EQ(names, (std::vector<std::string>{"2026", "notes.txt"}));
    EXPECT_TRUE(destination.removeFile("notes.txt").ok()) << "the session is in step after it";
}

// "No such folder" or "nothing in it" (450, 550) is an empty listing; any other refusal (a
// server without NLST, a data connection it could not open, a login it no longer takes) is a
// failure that pruning says, not a folder taken for empty and pruned no further.
TEST(FtpArchive, OnlyANoSuchFolderRefusalOfAListingIsTakenForAnEmptyFolder)
{
    const struct {
        const char* reply;
        bool empty;
    } cases[] = {
        {"550 No such file or directory.", true},
        {"450 No files found.", true},
        {"502 Command not implemented.", false},
        {"425 Can't open data connection.", false},
        {"530 Not logged in.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        FakeFtpServer server;
        const std::string reply = c.reply;
        server.on("NLST",
                  [reply](FakeFtpServer::Session& s, const std::string&) { s.reply(reply); });
        FtpDestination destination({});
        const DestinationOutcome opened = OpenOnFake(destination, server);
        ASSERT_TRUE(opened.ok()) << OutcomeText(opened);
        std::vector<std::string> names{"left over"};
        const DestinationOutcome listed = destination.listFolder("archive", names);
        EXPECT_EQ(listed.ok(), c.empty) << OutcomeText(listed);
        EXPECT_TRUE(names.empty());
        if (!c.empty)
            EXPECT_NE(OutcomeText(listed).find(reply), std::string::npos) << OutcomeText(listed);
    }
}
