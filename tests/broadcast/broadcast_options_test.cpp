// The destination written as sftp://user@host:port/path: what it sets, and the lines refused.
#include "broadcast/broadcast_options.h"

#include <gtest/gtest.h>

namespace
{
ParseResult parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "qamo-broadcast");
    return ParseBroadcastOptions(args);
}
} // namespace

TEST(BroadcastOptions, AnSftpDestinationNamesServerUserPortAndFile)
{
    struct Case {
        std::vector<std::string> args;
        const char* server;
        std::optional<int> port;
        const char* login;
        const char* file;
    } cases[] = {
        {{"--server", "sftp://cam@example.org:2222/var/www/cam.jpg"},
         "example.org",
         2222,
         "cam",
         "/var/www/cam.jpg"},
        {{"--server", "sftp://example.org/~/pics/cam.jpg", "--login", "cam"},
         "example.org",
         {},
         "cam",
         "pics/cam.jpg"},
        {{"--server", "sftp://cam@example.org/~/D%C3%A4cher.jpg"},
         "example.org",
         {},
         "cam",
         "D\xc3\xa4"
         "cher.jpg"},
        {{"--server", "sftp://me%40site.example@[::1]/~/roof%20cam.jpg"},
         "::1",
         {},
         "me@site.example",
         "roof cam.jpg"},
        {{"--port", "22", "--file", "cam.jpg", "--server", "sftp://cam@192.0.2.7"},
         "192.0.2.7",
         22,
         "cam",
         "cam.jpg"},
        {{"--protocol", "sftp", "--server", "sftp://cam@example.org/cam.jpg"},
         "example.org",
         {},
         "cam",
         "/cam.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const ParseResult parsed = parse(c.args);
        ASSERT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.options.protocol, BroadcastProtocol::Sftp);
        EXPECT_EQ(parsed.options.server, c.server);
        EXPECT_EQ(parsed.options.port, c.port);
        EXPECT_EQ(parsed.options.login, c.login);
        EXPECT_EQ(parsed.options.fileName, c.file);
    }
}

TEST(BroadcastOptions, ABadOrConflictingSftpDestinationIsRefused)
{
    const std::string destination = "sftp://cam@example.org:2222/cam.jpg";
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--server", "sftp://cam:secret@example.org/cam.jpg"}, "a password in the destination"},
        {{"--server", "sftp://cam@example.org/c%0Aam.jpg"}, "control character"},
        {{"--server", "sftp://cam@example.org/c%1bam.jpg"}, "control character"},
        {{"--server", "sftp://cam@example.org/c\tam.jpg"}, "control character"},
        {{"--server", "sftp://cam@example.org/c%C2%85am.jpg"}, "control character"},
        {{"--server", "sftp://cam@example.org/c\xc2\x9b"
                      "2Jam.jpg"},
         "control character"},
        {{"--server", "sftp://cam@example.org/cam%2.jpg"}, "the path in the destination is broken"},
        {{"--server", "sftp://c%00am@example.org/cam.jpg"}, "the user in the destination"},
        {{"--server", "sftp://@example.org/cam.jpg"}, "the user in the destination"},
        {{"--server", "sftp://cam@example.org:0/cam.jpg"}, "the port in the destination"},
        {{"--server", "sftp://cam@example.org:/cam.jpg"}, "the port in the destination"},
        {{"--server", "sftp://cam@/cam.jpg"}, "names no server"},
        {{"--server", "sftp://cam@exa mple.org/cam.jpg"}, "names no server"},
        {{"--server", "sftp://cam@example.org/pics/"}, "must name a file, not a folder"},
        {{"--server", "sftp://cam@example.org/~/"}, "must name a file, not a folder"},
        {{"--server", "ftp://example.org/cam.jpg"}, "bad value for --server"},
        {{"--server", destination, "--login", "cam"}, "--login conflicts with the sftp://"},
        {{"--port", "22", "--server", destination}, "--port conflicts with the sftp://"},
        {{"--server", destination, "--file", "cam.jpg"}, "--file conflicts with the sftp://"},
        {{"--protocol", "ftp", "--server", destination}, "--protocol ftp conflicts"},
        {{"--protocol", "webdav", "--server", destination}, "--protocol webdav conflicts"},
        {{"--server", destination, "--tls"}, "are for FTP"},
        {{"--server", "sftp://example.org/cam.jpg"}, "--login is required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const ParseResult parsed = parse(c.args);
        EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
        EXPECT_EQ(parsed.error.find("secret"), std::string::npos) << parsed.error;
    }
}

// The receiver takes --file as the script's path with the picture's name after it; what the
// script would refuse, a login it has no use for and pruning it cannot do are refused at once.
TEST(BroadcastOptions, TheReceiverTakesOnlyWhatItsScriptCan)
{
    auto withBase = [](std::vector<std::string> args) {
        args.insert(args.begin(), {"--protocol", "receiver", "--server", "example.org"});
        return parse(args);
    };
    const ParseResult good = withBase({"--file", "/cam/qamo-receiver.php/cam.jpg", "--archive",
                                       "archive/%Y/%m/%d/cam-%H%M%S.jpg", "--tls"});
    EXPECT_EQ(good.error, "");
    EXPECT_EQ(good.options.protocol, BroadcastProtocol::Receiver);
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--file", "/cam/cam.jpg"}, "--file for the receiver is the script's path"},
        {{"--file", "/cam/qamo-receiver.php/"}, "must name a file"},
        {{"--file", "/cam/qamo-receiver.php/cam.png"}, "--file for the receiver"},
        {{"--file", "/qamo-receiver.php/.hidden.jpg"}, "--file for the receiver"},
        {{"--login", "cam"}, "--login is not used by --protocol receiver"},
        {{"--archive", "archive/%Y/%m/%d/cam-%H%M%S.jpg", "--archive-keep", "14d"},
         "--archive-keep cannot be used with --protocol receiver"},
        {{"--archive", "/elsewhere/cam-%H%M%S.jpg"}, "the archive name for the receiver"},
        {{"--archive", "archive/cam %H%M%S.jpg"}, "the archive name for the receiver"},
        {{"--passive"}, "--passive is for FTP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const ParseResult parsed = withBase(c.args);
        EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
    }
}
