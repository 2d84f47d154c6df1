// HttpDestination over S3 against s3rver, which checks AWS Signature Version 4: the object PUT
// whole under the final name with its type and caching, path-style and virtual-hosted; a wrong
// key or bucket said as the store said it; and the connection check.
#include "app/http_destination.h"
#include "app/outcome_texts.h"
#include "broadcast/connection_check.h"
#include "tests/app/archive_on_server.h"
#include "tests/ftp/ftp_test_support.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/s3rver_server.h"

namespace
{
class S3 : public ::testing::TestWithParam<bool>
{
  protected:
    void SetUp() override
    {
        const std::string why = S3rverServer::cannotRunHere();
        if (!why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(server.start()) << server.error();
    }

    HttpOptions options(const std::string& bucket = S3rverServer::kBucket) const
    {
        HttpOptions o;
        o.kind = HttpKind::S3;
        o.bucket = bucket;
        o.pathStyle = GetParam();
        return o;
    }
    ServerLogin login(const std::string& keyId = "") const
    {
        return ServerLogin{S3rverServer::kEndpoint, server.port(),
                           keyId.empty() ? server.user() : keyId, server.password(),
                           "pics/cam.jpg", true};
    }

    S3rverServer server;
    DestinationProgress progress;
};
} // namespace

// Two pictures in a row, each the whole object under the final key, stored as a JPEG that no
// cache keeps; no temporary object is made.
TEST_P(S3, PublishPutsTheWholeObjectUnderTheFinalKey)
{
    HttpDestination destination;
    destination.session().SetOptions(options());
    const DestinationOutcome opened = destination.open(login(), progress);
    ASSERT_TRUE(opened.ok()) << OutcomeText(opened);
    EXPECT_TRUE(destination.protectsLogin()) << "the secret only signs";
    for (unsigned seed : {1u, 2u}) {
        const std::vector<BYTE> jpeg = MakeSampleJpeg(64 * seed, 48, seed);
        const DestinationOutcome sent = destination.publish(jpeg);
        ASSERT_TRUE(sent.ok()) << OutcomeText(sent);
        EXPECT_EQ(server.object("pics/cam.jpg"), AsString(jpeg));
    }
    EXPECT_EQ(server.object("pics/cam.jpg.tmp"), "");
    const std::string metadata =
        ReadFile(server.rootDir() + "/cams/pics/cam.jpg._S3rver_metadata.json");
    EXPECT_NE(metadata.find("\"content-type\": \"image/jpeg\""), std::string::npos) << metadata;
    EXPECT_NE(metadata.find("\"cache-control\": \"no-cache\""), std::string::npos) << metadata;
}

// A key the store does not know is refused at the login, and a bucket that does not exist is
// not found. (s3rver takes any Version 4 signature: the signature's own test is below.)
TEST_P(S3, TheStoresRefusalsAreSaid)
{
    HttpDestination wrongKey;
    wrongKey.session().SetOptions(options());
    const DestinationOutcome refused = wrongKey.open(login("NOSUCHKEY"), progress);
    ASSERT_NE(refused.http(), nullptr);
    EXPECT_EQ(refused.http()->problem, HttpProblem::LoginRefused) << OutcomeText(refused);
    EXPECT_EQ(refused.step(), DestinationStep::Login);
    EXPECT_TRUE(refused.refused());
    EXPECT_EQ(OutcomeText(refused).find(server.password()), std::string::npos);

    HttpDestination noBucket;
    noBucket.session().SetOptions(options("nobucket"));
    const DestinationOutcome missing = noBucket.open(login(), progress);
    ASSERT_NE(missing.http(), nullptr);
    EXPECT_EQ(missing.http()->problem, HttpProblem::NotFound) << OutcomeText(missing);
    EXPECT_EQ(missing.http()->status, 404);
}

// The check stores an object of its own beside the final key and deletes it; the final key is
// left alone.
TEST_P(S3, TheConnectionCheckGoesTheWholeRoad)
{
    HttpSession session;
    session.SetOptions(options());
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    const bool worked = RunHttpConnectionCheck(session, login(), out);
    std::rewind(out);
    std::string said;
    for (int c; (c = std::fgetc(out)) != EOF;)
        said += char(c);
    std::fclose(out);
    EXPECT_TRUE(worked) << said;
    EXPECT_NE(said.find("store a test object as pics/qamo-check-"), std::string::npos) << said;
    EXPECT_NE(said.find("Everything worked.\n"), std::string::npos) << said;
    EXPECT_EQ(server.object("pics/cam.jpg"), "");
}

// s3rver keeps the object KEY as the file KEY._S3rver_object under its bucket's folder; a key
// ending in '/' is a folder the user made (as the stores' consoles make one).
ArchiveStoreView S3rverView(const std::string& root)
{
    namespace fs = std::filesystem;
    static const std::string kObject = "._S3rver_object";
    return {[root] {
                std::set<std::string> tree;
                for (const auto& entry : fs::recursive_directory_iterator(root + "/archive")) {
                    const std::string file =
                        fs::relative(entry.path(), root + "/archive").string();
                    if (file.size() < kObject.size() ||
                        file.compare(file.size() - kObject.size(), kObject.size(), kObject) != 0)
                        continue;
                    const std::string key = file.substr(0, file.size() - kObject.size());
                    for (size_t slash = key.find('/'); slash != std::string::npos;
                         slash = key.find('/', slash + 1))
                        tree.insert(key.substr(0, slash + 1));
                    if (!key.empty() && key.back() != '/')
                        tree.insert(key);
                }
                return tree;
            },
            [root](const std::string& file) {
                fs::create_directories(fs::path(root + "/" + file).parent_path());
                WriteFile(root + "/" + file + kObject, "the user's");
            },
            [root](const std::string& folder) {
                fs::create_directories(root + "/" + folder);
                WriteFile(root + "/" + folder + "/" + kObject, "");
            },
            [root](const std::string& file) { fs::remove(root + "/" + file + kObject); }};
}

// Copies under dated keys, listed with ListObjectsV2 and pruned by age and by count; the
// user's objects beside them untouched.
TEST_P(S3, ArchiveCopiesAndPruning)
{
    ScopedTimeZone utc("UTC");
    HttpDestination destination;
    destination.session().SetOptions(options());
    const DestinationOutcome opened = destination.open(login(), progress);
    ASSERT_TRUE(opened.ok()) << OutcomeText(opened);
    ExpectArchiveAndPruningOn(destination,
                              S3rverView(server.rootDir() + "/" + S3rverServer::kBucket + "/pics"));
}

// A folder of more keys than one page holds (s3rver, as S3, gives 1000 a page) is listed page
// after page with the continuation token.
TEST_P(S3, AListingGoesOnPageAfterPage)
{
    const std::string folder = server.rootDir() + "/" + S3rverServer::kBucket + "/pics/many";
    std::filesystem::create_directories(folder);
    constexpr int kKeys = 1003;
    for (int i = 0; i < kKeys; ++i)
        WriteFile(folder + "/f" + std::to_string(10000 + i) + ".jpg._S3rver_object", "x");
    HttpDestination destination;
    destination.session().SetOptions(options());
    ASSERT_TRUE(destination.open(login(), progress).ok());
    std::vector<std::string> names;
    const DestinationOutcome listed = destination.listFolder("many", names);
    ASSERT_TRUE(listed.ok()) << OutcomeText(listed);
    ASSERT_EQ(names.size(), size_t(kKeys));
    EXPECT_EQ(names.front(), "f10000.jpg");
    EXPECT_EQ(names.back(), "f11002.jpg");
}

INSTANTIATE_TEST_SUITE_P(Addressing, S3, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "PathStyle" : "VirtualHosted"; });
