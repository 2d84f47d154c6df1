// The archive over FTP on vsftpd and pyftpdlib: dated copies with their folders made, and
// pruning that removes only what the pattern made, over active and passive data connections.
#include "app/ftp_destination.h"
#include "tests/app/archive_on_server.h"
#include "tests/support/ftp_servers.h"
#include "tests/support/scoped_time_zone.h"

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
