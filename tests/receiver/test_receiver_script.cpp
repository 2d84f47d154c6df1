// The receiver script (packaging/receiver/qamo-receiver.php) under PHP's built-in server, run as
// the test's user and, when that is root, as a user who is not root, as a web host runs it. The
// requests are signed with the program's own ReceiverSignature.
#include "http/receiver_signature.h"
#include "tests/ftp/ftp_test_support.h"
#include "tests/receiver/php_receiver.h"
#include "tests/support/unprivileged_user.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
// Each test starts a PHP server of its own, sends it signed requests over HTTP and compares the
// answer with an exact status or word, then looks at the files on disk for what was or was not
// written. A default Request is a valid put, so a test changes just the part it is about. The
// fixture's send() signs that request as it then stands and turns it into headers. Variants of the
// script, installed under other names beside the first, stand for other configurations. The script
// remembers the last time taken for a name, so accepted requests for one name need rising times
// within a test.
const char* const kScript = "qamo-receiver.php";
// Five minutes in milliseconds. The stale-time cases go 1000 ms beyond it, in the past and in the
// future.
constexpr long long kWindowMs = 300000;

// Wall-clock milliseconds since the epoch, the unit of X-Qamo-Time. The server runs on the same
// machine, so both sides read the same clock.
long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string Hex(const std::string& bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string text;
    // The bytes are taken as unsigned because a negative char shifted right would index before the
    // table. A newline, 0x0A, becomes "0a".
    for (unsigned char c : bytes)
        text += {hex[c >> 4], hex[c & 15]};
    return text;
}

// A body that passes for a JPEG by its first and last bytes, `size` bytes long.
std::string JpegShaped(size_t size)
{
    // `size` must be at least 5, or the three opening and two closing bytes overlap. The default
    // body of 64 has 59 bytes of 'x' between them.
    std::string body(size, 'x');
    body.replace(0, 3, "\xFF\xD8\xFF");
    body.replace(size - 2, 2, "\xFF\xD9");
    return body;
}

// Every file and folder under `folder`, hidden ones too, with what each file holds.
std::map<std::string, std::string> Tree(const std::string& folder)
{
    // Keyed by full path, so two snapshots compare equal whatever order the folder is walked in.
    // An entry that is not a regular file counts by its name alone.
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        tree[entry.path().string()] = entry.is_regular_file() ? ReadFile(entry.path()) : "<dir>";
    return tree;
}

// The initializers run for each new object, so a fresh Request carries the time of its making,
// while a copy keeps the time of the one it was copied from. Sending the same object twice
// therefore repeats the time.
struct Request {
    std::string action = "put";
    std::string name = "cam.jpg";
    std::string time = std::to_string(NowMs());
    std::string body = JpegShaped(64);
    std::string secret = PhpReceiver::kSecret;
    std::string script = kScript;
    std::string method = "POST";
    std::string omit;           // a header left out
    std::string signature;      // empty: the right one
    bool nameThroughRouter = false; // a name no HTTP header carries (test_router.php)
    std::string documentRoot;       // as a server that maps the script from elsewhere says it
};

// The parameter asks for a server that does not run as root. The receiver belongs to the fixture
// object, which GoogleTest makes anew for each test, so a test does not see the receiver object of
// another.
class ReceiverScriptTest : public ::testing::TestWithParam<bool>
{
  protected:
    void SetUp() override
    {
        // A skip or a failed ASSERT here returns from SetUp, and GoogleTest then does not run the
        // test body, so the bodies may use `receiver` without checking it.
        if (const std::string why = PhpReceiver::cannotRunHere(); !why.empty())
            GTEST_SKIP() << why;
        receiver = std::make_unique<PhpReceiver>(GetParam());
        ASSERT_TRUE(receiver->installScript(kScript, receiver->configuration()));
        ASSERT_TRUE(receiver->start()) << receiver->error();
    }

    // The script installed again as `name`, with `values` over the fixture's configuration.
    void installVariant(const std::string& name, std::map<std::string, std::string> values)
    {
        // merge() adds only the keys that `values` lacks, so the caller's entries win: with
        // {"file_mode", "0640"} the mode stays 0640 and the other settings come from the fixture.
        // The values are written as PHP source, which is why callers put quotes inside the strings
        // for paths and none around 0640 or __DIR__.
        values.merge(receiver->configuration());
        ASSERT_TRUE(receiver->installScript(name, values));
    }

    ReceiverAnswer send(const Request& r)
    {
        // Signed at the moment of sending, over the fields as the test left them. A changed name
        // or time thus still has a matching signature, and the refusal comes from the rule under
        // test and not from "bad-signature".
        const std::string signature =
            r.signature.empty()
                ? ReceiverSignature(r.secret, r.action, r.name, r.time,
                                    reinterpret_cast<const unsigned char*>(r.body.data()),
                                    r.body.size())
                : r.signature;
        // The signature covers the raw name even when the header carries it in hex. A left-out
        // header's value is signed all the same, so the request differs from a valid one just by
        // the missing header.
        const std::map<std::string, std::string> values = {
            {"X-Qamo-Action", r.action},
            {r.nameThroughRouter ? "X-Test-Raw-Name" : "X-Qamo-Name",
             r.nameThroughRouter ? Hex(r.name) : r.name},
            {"X-Qamo-Time", r.time},
            {"X-Qamo-Signature", signature}};
        std::vector<std::string> headers;
        for (const auto& [header, value] : values)
            if (header != r.omit)
                headers.push_back(header + ": " + value);
        if (!r.documentRoot.empty())
            headers.push_back("X-Test-Document-Root: " + r.documentRoot);
        return SendRequest(receiver->port(), r.method, "/" + r.script, headers, r.body);
    }

    std::string stored(const std::string& name) const
    {
        return ReadFile(receiver->target() + "/" + name);
    }

    // Only root can start the server as another user. When the tests run as an ordinary user, both
    // parameter values expect that user's own ID.
    uid_t serverUid() const
    {
        return GetParam() && ::geteuid() == 0 ? kUnprivilegedUid : ::geteuid();
    }

    std::unique_ptr<PhpReceiver> receiver;
};

::testing::AssertionResult Answered(const ReceiverAnswer& answer, int status,
                                    const std::string& body)
{
    // The body must match to the last byte, newline included. Returning an AssertionResult lets
    // EXPECT_TRUE print what was answered instead of a bare "false".
    if (answer.status == status && answer.body == body)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "answered " << answer.status << " \"" << answer.body << "\", not " << status
           << " \"" << body << "\"";
}

::testing::AssertionResult Refused(const ReceiverAnswer& answer, const std::string& word)
{
    // The word decides, not the exact status: 400 to 599 will do, so these tests do not pin which
    // code goes with which refusal.
    if (answer.status >= 400 && answer.status < 600 && answer.body == word + "\n")
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "answered " << answer.status << " \"" << answer.body << "\", not \"" << word
           << "\"";
}
} // namespace

TEST_P(ReceiverScriptTest, StoresThePictureAsSentWhereTheNameSays)
{
    const std::string picture = AsString(MakeSampleJpeg(160, 120, 1));
    Request put;
    put.body = picture;
    ASSERT_TRUE(Answered(send(put), 200, "OK " + std::to_string(picture.size()) + "\n"));
    EXPECT_EQ(stored("cam.jpg"), picture);
    EXPECT_TRUE(DecodesAsJpeg(stored("cam.jpg"), 160, 120));
    struct stat info{};
    ASSERT_EQ(::stat((receiver->target() + "/cam.jpg").c_str(), &info), 0);
    // The mask 07777 takes in the set-user-ID, set-group-ID and sticky bits, so a stray one of
    // these fails the check too.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(info.st_uid, serverUid());

    // A second picture replaces the first; the same time serves another name; missing folders
    // are made; the longest name is taken.
    const std::string second = AsString(MakeSampleJpeg(160, 120, 2));
    put.body = second;
    // One more than the last time, not a new NowMs(), which could still return the same
    // millisecond and be refused as replayed.
    put.time = std::to_string(std::stoll(put.time) + 1);
    ASSERT_TRUE(Answered(send(put), 200, "OK " + std::to_string(second.size()) + "\n"));
    EXPECT_EQ(stored("cam.jpg"), second);
    put.name = "roof/2026/cam.JPEG";
    ASSERT_EQ(send(put).status, 200);
    EXPECT_EQ(stored("roof/2026/cam.JPEG"), second);
    EXPECT_EQ(fs::status(receiver->target() + "/roof/2026").permissions() & fs::perms::all,
              fs::perms(0755));
    // 5 bytes of "roof/", 246 of 'n' and 4 of ".jpg" make 255. The refusal test takes the other
    // side of the limit with 252 + 4 = 256.
    put.name = "roof/" + std::string(246, 'n') + ".jpg";
    ASSERT_EQ(put.name.size(), 255u);
    ASSERT_EQ(send(put).status, 200);
    EXPECT_EQ(stored(put.name), second);

    // Nothing else is left in the target folder: no temporary file, no state.
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(receiver->target()))
        if (!entry.is_directory())
            files.push_back(entry.path().lexically_relative(receiver->target()));
    // The three names stored above: cam.jpg, roof/2026/cam.JPEG and the long one. The walk
    // includes hidden files, so a leftover with a leading dot would be counted.
    EXPECT_EQ(files.size(), 3u) << ::testing::PrintToString(files);
    // The last times are kept beside the secret file, for no one else to read.
    ASSERT_TRUE(FileExists(receiver->secretFile() + ".state"));
    EXPECT_EQ(fs::status(receiver->secretFile() + ".state").permissions() & fs::perms::all,
              fs::perms(0600));
}

TEST_P(ReceiverScriptTest, TakesTheModeAndTheSecretOfItsConfiguration)
{
    // With the secret written into the script, the state is the target folder's hidden file.
    installVariant("inline.php", {{"secret", "'" + std::string(PhpReceiver::kSecret) + "'"},
                                  {"secret_file", "''"},
                                  {"file_mode", "0640"}});
    Request put;
    put.script = "inline.php";
    ASSERT_TRUE(Answered(send(put), 200, "OK 64\n"));
    EXPECT_EQ(fs::status(receiver->target() + "/cam.jpg").permissions() & fs::perms::all,
              fs::perms(0640));
    EXPECT_TRUE(FileExists(receiver->target() + "/.qamo-receiver-state"));
    // The same object again, hence the same time. The refusal shows that the times are kept for
    // this configuration too, not just that a file was made.
    EXPECT_TRUE(Refused(send(put), "replayed"));
}

TEST_P(ReceiverScriptTest, RefusesWhatTheWireFormatDoesNotAllow)
{
    installVariant("unset.php", {{"target_folder", "__DIR__"}, {"secret_file", "''"}});
    installVariant("missing.php", {{"secret_file", "'" + receiver->workDir() + "/none'"}});
    // The newline ends the line in the file; the secret itself is 31 bytes. The case that uses it
    // signs with the same 31 bytes, so the signature is not what is wrong.
    WriteFile(receiver->workDir() + "/private/short", std::string(31, 's') + "\n");
    installVariant("short.php", {{"secret_file", "'" + receiver->workDir() + "/private/short'"}});
    WriteFile(receiver->webRoot() + "/secret.txt", std::string(PhpReceiver::kSecret) + "\n");
    installVariant("inroot.php", {{"secret_file", "'" + receiver->webRoot() + "/secret.txt'"}});
    // The secret file outside, but named through links in the web root, which serve it.
    fs::create_symlink(receiver->secretFile(), receiver->webRoot() + "/secret-link");
    installVariant("linked.php", {{"secret_file", "'" + receiver->webRoot() + "/secret-link'"}});
    // Here the last part of the path is a regular file and a folder before it is the link, so
    // looking at the file alone would not reveal it.
    fs::create_directory_symlink(receiver->workDir() + "/private", receiver->webRoot() + "/priv");
    installVariant("linkedfolder.php",
                   {{"secret_file", "'" + receiver->webRoot() + "/priv/secret'"}});
    installVariant("notarget.php", {{"target_folder", "'" + receiver->workDir() + "/none'"}});
    installVariant("small.php", {{"max_bytes", "1000"}});
    // What a name escaping the target folder would overwrite.
    const std::string outside = receiver->workDir() + "/x.jpg";
    WriteFile(outside, "outside");

    const long long now = NowMs();
    // `change` turns a valid Request into the one to refuse, `word` is the expected answer, and
    // `what` names the case in a failure.
    struct Case {
        const char* what;
        std::function<void(Request&)> change;
        const char* word;
    };
    // Takes a std::string so that a name may hold a NUL. The cases with one pass the length, 7 for
    // "a\0b.jpg" and 10 for "x.jpg\0.php", because a plain literal would end at the NUL.
    const auto named = [](std::string name, bool throughRouter = false) {
        return [name, throughRouter](Request& r) {
            r.name = name;
            r.nameThroughRouter = throughRouter;
        };
    };
    const Case cases[] = {
        {"a signature under another secret",
         [](Request& r) { r.secret = std::string(PhpReceiver::kSecret) + "!"; }, "bad-signature"},
        {"a signature of another body",
         [](Request& r) {
             // Signs an empty body while the 64 bytes of the default one are sent.
             r.signature = ReceiverSignature(r.secret, r.action, r.name, r.time, nullptr, 0);
         },
         "bad-signature"},
        {"a signature in capitals",
         [](Request& r) {
             r.signature = ReceiverSignature(r.secret, r.action, r.name, r.time,
                                             reinterpret_cast<const unsigned char*>(r.body.data()),
                                             r.body.size());
             // The right signature but for the case of its letters: the hex digits must be lower
             // case.
             for (char& c : r.signature)
                 c = char(std::toupper(static_cast<unsigned char>(c)));
         },
         "bad-signature"},
        {"a signature of a put for a delete",
         [](Request& r) {
             // The body is signed as empty and then cleared, so it agrees with the signature. The
             // action alone differs, which shows that it is part of what is signed.
             r.signature = ReceiverSignature(r.secret, "put", r.name, r.time, nullptr, 0);
             r.action = "delete";
             r.body.clear();
         },
         "bad-signature"},
        {"a time over five minutes ago",
         [now](Request& r) { r.time = std::to_string(now - kWindowMs - 1000); }, "stale-time"},
        {"a time over five minutes ahead",
         [now](Request& r) { r.time = std::to_string(now + kWindowMs + 1000); }, "stale-time"},
        {"a PNG", [](Request& r) { r.body = "\x89PNG\r\n\x1a\n" + r.body; }, "not-jpeg"},
        {"a JPEG cut short", [](Request& r) { r.body.resize(r.body.size() - 1); }, "not-jpeg"},
        {"an empty put", [](Request& r) { r.body.clear(); }, "not-jpeg"},
        {"a body over the cap",
         [](Request& r) {
             r.script = "small.php";
             // One byte over the 1000 of small.php, with proper first and last bytes, so
             // "not-jpeg" cannot be the reason.
             r.body = JpegShaped(1001);
         },
         "too-large"},
        {"../x.jpg", named("../x.jpg"), "bad-name"},
        {"/etc/x.jpg", named("/etc/x.jpg"), "bad-name"},
        {"a/../b.jpg", named("a/../b.jpg"), "bad-name"},
        {"./x.jpg", named("./x.jpg"), "bad-name"},
        {"a//b.jpg", named("a//b.jpg"), "bad-name"},
        {"a hidden file", named(".h.jpg"), "bad-name"},
        {"a hidden folder", named(".h/x.jpg"), "bad-name"},
        {"a script", named("x.php"), "bad-name"},
        {"a script behind .jpg", named("x.jpg.php"), "bad-name"},
        {"a folder's name", named("x.jpg/"), "bad-name"},
        {"no name", named(""), "bad-name"},
        {"a space", named("a b.jpg"), "bad-name"},
        {"a name of 256 bytes", named(std::string(252, 'n') + ".jpg"), "bad-name"},
        {"a NUL", named(std::string("a\0b.jpg", 7), true), "bad-name"},
        {"a NUL before .php", named(std::string("x.jpg\0.php", 10), true), "bad-name"},
        {"a newline at the end", named("x.jpg\n", true), "bad-name"},
        {"a newline inside", named("a\nb.jpg", true), "bad-name"},
        {"a delete of ../x.jpg",
         [](Request& r) {
             r.action = "delete";
             r.name = "../x.jpg";
             r.body.clear();
         },
         "bad-name"},
        {"no action", [](Request& r) { r.omit = "X-Qamo-Action"; }, "bad-request"},
        {"no name header", [](Request& r) { r.omit = "X-Qamo-Name"; }, "bad-request"},
        {"no time", [](Request& r) { r.omit = "X-Qamo-Time"; }, "bad-request"},
        {"no signature", [](Request& r) { r.omit = "X-Qamo-Signature"; }, "bad-request"},
        {"another action", [](Request& r) { r.action = "move"; }, "bad-request"},
        {"a time with a fraction", [](Request& r) { r.time += ".5"; }, "bad-request"},
        {"a negative time", [now](Request& r) { r.time = "-" + std::to_string(now); },
         "bad-request"},
        {"a GET", [](Request& r) { r.method = "GET"; }, "bad-request"},
        {"the script as shipped", [](Request& r) { r.script = "unset.php"; }, "not-configured"},
        {"a secret file not there", [](Request& r) { r.script = "missing.php"; },
         "not-configured"},
        {"a secret of 31 bytes",
         [](Request& r) {
             r.script = "short.php";
             r.secret = std::string(31, 's');
         },
         "not-configured"},
        {"a secret file in the web root", [](Request& r) { r.script = "inroot.php"; },
         "not-configured"},
        {"a secret file beside the script, under another document root",
         [this](Request& r) {
             r.script = "inroot.php";
             // The document root now names the folder of the real secret, away from secret.txt.
             // The script must still refuse it for lying in its own folder.
             r.documentRoot = receiver->workDir() + "/private";
         },
         "not-configured"},
        {"a secret file named through a link in the web root",
         [](Request& r) { r.script = "linked.php"; }, "not-configured"},
        {"a secret file named through a folder link in the web root",
         [](Request& r) { r.script = "linkedfolder.php"; }, "not-configured"},
        {"a target folder not there", [](Request& r) { r.script = "notarget.php"; },
         "not-configured"},
    };
    // Taken after the variants are installed and before the first request. Comparing after each
    // case, not once at the end, tells which request wrote something.
    const auto before = Tree(receiver->target());
    for (const Case& c : cases) {
        Request request;
        c.change(request);
        EXPECT_TRUE(Refused(send(request), c.word)) << c.what;
        EXPECT_EQ(Tree(receiver->target()), before) << c.what;
    }
    // Tree() sees just the target folder, so the places outside it that these names and settings
    // point at are checked one by one. The last check shows that a missing folder or secret file
    // is not created.
    EXPECT_EQ(ReadFile(outside), "outside");
    EXPECT_FALSE(FileExists("/etc/x.jpg"));
    EXPECT_FALSE(FileExists(receiver->webRoot() + "/x.php"));
    EXPECT_FALSE(FileExists(receiver->workDir() + "/none"));
}

TEST_P(ReceiverScriptTest, TakesAPictureUpToTheCap)
{
    // The cap as shipped is 20 MiB.
    Request put;
    put.body = JpegShaped(20 << 20);
    EXPECT_TRUE(Answered(send(put), 200, "OK " + std::to_string(20 << 20) + "\n"));
    // The body is now 20971521 bytes, one over 20 << 20. The closing bytes are set again at the
    // new end, so size is the one thing wrong with it.
    put.body += 'x';
    put.body.replace(put.body.size() - 2, 2, "\xFF\xD9");
    // Later than the first put's time, or the request could also be refused as replayed.
    put.time = std::to_string(NowMs() + 1);
    EXPECT_TRUE(Refused(send(put), "too-large"));
    EXPECT_EQ(stored("cam.jpg").size(), size_t(20 << 20));
}

TEST_P(ReceiverScriptTest, RefusesATimeNotLaterThanTheLastForThatName)
{
    const long long t = NowMs();
    Request put;
    put.time = std::to_string(t);
    ASSERT_EQ(send(put).status, 200);
    EXPECT_TRUE(Refused(send(put), "replayed"));
    put.time = std::to_string(t - 1);
    EXPECT_TRUE(Refused(send(put), "replayed"));

    Request other = put;
    other.name = "other.jpg";
    other.time = std::to_string(t);
    EXPECT_EQ(send(other).status, 200) << "the times are kept per name";

    Request remove;
    remove.action = "delete";
    remove.body.clear();
    // The name is the default cam.jpg, already served at `t`. Puts and deletes share one last time
    // per name, so the delete needs a later one as well.
    remove.time = std::to_string(t);
    EXPECT_TRUE(Refused(send(remove), "replayed"));
    EXPECT_TRUE(FileExists(receiver->target() + "/cam.jpg"));
    remove.time = std::to_string(t + 1);
    EXPECT_TRUE(Answered(send(remove), 200, "OK 0\n"));
    // The file is gone but its last time is not: deleting a picture does not let an old request
    // for that name through again.
    EXPECT_TRUE(Refused(send(remove), "replayed"));
}

TEST_P(ReceiverScriptTest, DeletesOnlyWhatTheNameSaysUnderTheTarget)
{
    Request put;
    put.name = "day/cam.jpg";
    ASSERT_EQ(send(put).status, 200);
    Request remove;
    remove.action = "delete";
    remove.name = put.name;
    remove.body.clear();
    EXPECT_TRUE(Answered(send(remove), 200, "OK 0\n"));
    EXPECT_FALSE(FileExists(receiver->target() + "/day/cam.jpg"));
    EXPECT_TRUE(fs::is_directory(receiver->target() + "/day"));
    // What is not there is gone already; no folder is made for it.
    remove.name = "nothere/cam.jpg";
    // `remove` still has its first time, which is accepted because this name has not been served
    // before.
    EXPECT_TRUE(Answered(send(remove), 200, "OK 0\n"));
    EXPECT_FALSE(fs::exists(receiver->target() + "/nothere"));
}

TEST_P(ReceiverScriptTest, NeverFollowsAFolderThatLeadsOutOfTheTarget)
{
    const std::string outside = receiver->workDir() + "/outside";
    fs::create_directory(outside);
    WriteFile(outside + "/kept.jpg", "kept");
    // The server that is not root could write here, so a refusal comes from the link and not from
    // the folder's permissions.
    ASSERT_TRUE(GiveToUnprivilegedUser(outside));
    fs::create_directory_symlink(outside, receiver->target() + "/out");

    Request put;
    // The second name would need a folder made beyond the link, the first just a file.
    for (const char* name : {"out/x.jpg", "out/sub/x.jpg"}) {
        put.name = name;
        EXPECT_TRUE(Refused(send(put), "bad-name")) << name;
    }
    Request remove;
    remove.action = "delete";
    remove.name = "out/kept.jpg";
    remove.body.clear();
    EXPECT_TRUE(Refused(send(remove), "bad-name"));
    // The whole folder is compared, which rules out a stored x.jpg, a new "sub" and a deleted
    // kept.jpg at once.
    EXPECT_EQ(Tree(outside), (std::map<std::string, std::string>{{outside + "/kept.jpg", "kept"}}));
}

TEST_P(ReceiverScriptTest, SaysWriteFailedWhereItMayNotWrite)
{
    if (receiver->runsAsRoot())
        GTEST_SKIP() << "root may write into a folder whatever its permissions";
    const std::string locked = receiver->target() + "/locked";
    fs::create_directory(locked);
    ASSERT_TRUE(GiveToUnprivilegedUser(locked));
    fs::permissions(locked, fs::perms(0555));
    Request put;
    // The first name fails at writing a file into the folder, the second at making a folder in it.
    for (const char* name : {"locked/cam.jpg", "locked/new/cam.jpg"}) {
        put.name = name;
        put.time = std::to_string(NowMs());
        EXPECT_TRUE(Refused(send(put), "write-failed")) << name;
    }
    EXPECT_TRUE(fs::is_empty(locked));
    // Once it may, it stores again.
    fs::permissions(locked, fs::perms(0755));
    // The name is still the loop's last, locked/new/cam.jpg, so this store must also make "new".
    // The time is later than the failed attempt's, so it passes whether or not that one was
    // recorded.
    put.time = std::to_string(NowMs() + 1);
    EXPECT_EQ(send(put).status, 200);
}

TEST_P(ReceiverScriptTest, AReaderNeverFindsThePictureMissingOrPartial)
{
    std::vector<std::string> pictures;
    // Sizes of 160x120, 200x150 and 240x180, so the pictures differ and a mixture of two matches
    // none of them.
    for (unsigned seed = 1; seed <= 3; ++seed)
        pictures.push_back(AsString(MakeSampleJpeg(120 + 40 * seed, 90 + 30 * seed, seed)));
    Request put;
    put.body = pictures[0];
    // Stored before the reader starts, so a failed open counts as a gap and not as a picture that
    // had yet to come.
    ASSERT_EQ(send(put).status, 200);

    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, missing{0}, partial{0};
    std::thread reader([&] {
        const std::string path = receiver->target() + "/cam.jpg";
        while (!done) {
            // Opened anew for each look, to follow the name. Once open, the descriptor stays with
            // the file it opened even if a rename puts another under the name.
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                ++missing;
                continue;
            }
            std::string bytes;
            char chunk[65536];
            for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
                bytes.append(chunk, size_t(n));
            ::close(fd);
            // Partial means not byte for byte one of the three pictures, so an empty or mixed file
            // counts as well.
            if (std::find(pictures.begin(), pictures.end(), bytes) == pictures.end())
                ++partial;
            ++reads;
        }
    });
    const long long start = NowMs();
    // Successes are counted and checked after the join. A fatal ASSERT in the loop would return
    // with the thread still joinable, and its destructor would end the whole program.
    int sent = 0;
    for (int i = 1; i <= 150; ++i) {
        put.body = pictures[size_t(i) % pictures.size()];
        // Counting up from `start` gives strictly rising times however fast the requests go. The
        // last is 150 ms past `start`, far inside the five-minute window.
        put.time = std::to_string(start + i);
        sent += send(put).status == 200;
    }
    // Must come before join(), as the reader loops until it sees the flag.
    done = true;
    reader.join();
    EXPECT_EQ(sent, 150);
    // Without a single read, the zero counts below would prove nothing.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(partial, 0);
}

// Bool() yields false and true, so each test runs twice, named TestUser for false and NotRoot for
// true.
INSTANTIATE_TEST_SUITE_P(AsTheTestUserAndAsOneNotRoot, ReceiverScriptTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "NotRoot" : "TestUser"; });
