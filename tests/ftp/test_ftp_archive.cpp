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
    DestinationProgress progress;
    const DestinationOutcome opened = destination.open(
        ServerLogin{"127.0.0.1", server.port(), "qamo", std::string("pw"), "cam.jpg", true},
        progress);
    ASSERT_TRUE(opened.ok()) << OutcomeText(opened);
    std::vector<std::string> names;
    const DestinationOutcome listed = destination.listFolder("archive", names);
    EXPECT_TRUE(listed.ok()) << OutcomeText(listed);
    EXPECT_EQ(names, (std::vector<std::string>{"2026", "notes.txt"}));
    EXPECT_TRUE(destination.removeFile("notes.txt").ok()) << "the session is in step after it";
}
