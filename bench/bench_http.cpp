// A picture published over WebDAV (Debian's nginx) and to S3-compatible storage (s3rver) against
// curl's command line doing the same requests over one connection: for WebDAV a PUT under the
// program's temporary name and a MOVE over the final name with "Overwrite: T", for S3 a PUT of
// the object signed with --aws-sigv4, with the program's headers, several pictures in one curl
// process (a -K configuration, one `next` between requests), neither side waiting for
// "100 Continue".
//
// upload_webdav_vs_curl, upload_s3_vs_curl, on loopback: the program's session (HttpSession,
// logged in) publishing kImages pictures, per picture; curl's start-up drops out as the
// difference between a run of kImages + 1 pictures and a run of one.
//
// publish_webdav_rtt40_vs_curl, publish_s3_rtt40_vs_curl, across the 40 ms link of
// bench_slow_link (root only): qamo-broadcast publishing kLinkPictures pictures, timed from the
// first picture's line to the last's, against curl's runs timed the same way. The requests each
// side made per picture are counted in the server's log: over a kept-alive connection each is
// one round trip.
#include "app/outcome_texts.h"
#include "bench/paired_rounds.h"
#include "bench/references.h"
#include "bench/slow_link.h"
#include "ftp/a_socket.h"
#include "http/http_session.h"
#include "tests/support/nginx_dav_server.h"
#include "tests/support/s3rver_server.h"
#include "tests/support/temp_dir.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kImages = 200;
constexpr int kLinkPictures = 5;
constexpr double kRunLimitSeconds = 120;
const char* const kFrameLine = "frame "; // qamo-broadcast's line per picture
const char* const kCounted = "requests per picture in the server's log";
const char* const kRegion = "us-east-1";

// The picture's SHA-256 as x-amz-content-sha256 carries it: lowercase hex.
std::string sha256Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    char hex[2 * EVP_MAX_MD_SIZE + 1] = {};
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) ||
        !OPENSSL_buf2hexstr_ex(hex, sizeof hex, nullptr, digest, length, '\0'))
        return std::string();
    std::string text(hex);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// One server as both sides reach it.
struct Store {
    const char* name; // "webdav", "s3"
    HttpKind kind;
    FtpServer* server;
    std::string host;
    // WebDAV: the path on the server; S3: the object's key in the bucket, path-style.
    std::string finalName;

    bool s3() const { return kind == HttpKind::S3; }
    std::string url(const std::string& name) const
    {
        return "http://" + host + ":" + std::to_string(server->port()) +
               (s3() ? std::string("/") + S3rverServer::kBucket + "/" : std::string()) + name;
    }
    std::string temporaryName() const { return ASocket::GetTempName(finalName); }
    // The picture the store holds, and nothing beside it (no temporary name left behind).
    bool holdsAlone(const std::string& bytes) const
    {
        if (s3())
            return static_cast<const S3rverServer*>(server)->object(finalName) == bytes;
        return StoredAlone(*server, bytes);
    }
    // The log's line of the request that ends a picture: the MOVE, or the object's PUT.
    bool endsPicture(const std::string& request) const
    {
        return s3() ? request == finalName + " 200" : request.rfind("MOVE ", 0) == 0;
    }
    std::vector<std::string> qamoArgs(const std::string& passwordFile) const
    {
        std::vector<std::string> args = {"--protocol", name,          "--server",
                                         host,         "--port",      std::to_string(server->port()),
                                         "--login",    server->user(), "--password-file",
                                         passwordFile, "--file",       finalName};
        if (s3())
            for (const char* a : {"--bucket", S3rverServer::kBucket, "--s3-path-style"})
                args.push_back(a);
        return args;
    }
};

// Curl's configuration for `images` pictures, each a section (or two, or three) after `next`;
// after each picture it writes kCurlPictureLine to standard error. `checkSize`: WebDAV's HEAD of
// the temporary name between the PUT and the MOVE, as the program checks the stored size.
// (Curl's tool takes an expect100-timeout of 0 for its default of a second: 1 ms it is.)
std::string curlConfig(const Store& store, const std::string& picture, int images,
                       bool checkSize)
{
    const std::string common = "silent\nshow-error\nexpect100-timeout = 0.001\n"
                               "output = \"/dev/null\"\nuser = \"" + store.server->user() + ":" +
                               store.server->password() + "\"\n";
    const std::string pictureLine =
        std::string("write-out = \"%{stderr}") + kCurlPictureLine + "\\n\"\n";
    const std::string hash = sha256Hex(ReadFile(picture));
    const std::string temporary = "url = \"" + store.url(store.temporaryName()) + "\"\n";
    std::string config;
    for (int i = 0; i < images; ++i) {
        if (i > 0)
            config += "next\n";
        if (store.s3()) {
            config += common + "url = \"" + store.url(store.finalName) + "\"\nupload-file = \"" +
                      picture + "\"\naws-sigv4 = \"aws:amz:" + kRegion +
                      ":s3\"\nheader = \"Content-Type: image/jpeg\"\n"
                      "header = \"Cache-Control: no-cache\"\nheader = \"x-amz-content-sha256: " +
                      hash + "\"\n" + pictureLine;
            continue;
        }
        config += common + temporary + "upload-file = \"" + picture + "\"\nnext\n";
        if (checkSize)
            config += common + temporary + "head\nnext\n";
        config += common + temporary + "request = \"MOVE\"\nheader = \"Destination: " +
                  store.url(store.finalName) + "\"\nheader = \"Overwrite: T\"\n" + pictureLine;
    }
    return config;
}

ProgramRun runCurl(const Store& store, const TempDir& work, const std::string& picture, int images,
                   bool checkSize = false)
{
    const std::string config = work.file("curl.config");
    WriteFile(config, curlConfig(store, picture, images, checkSize));
    ::chmod(config.c_str(), 0600);
    ProgramRun run = RunProgram({"/usr/bin/curl", "-q", "-K", config}, kCurlPictureLine,
                                kRunLimitSeconds);
    if (run.ok && run.lineTimes.size() != size_t(images))
        run.ok = false;
    if (!run.ok)
        std::fprintf(stderr, "bench_http: curl failed:\n%s", run.errors.c_str());
    return run;
}

// Per picture on loopback: curl's runs of images + 1 and of one.
double curlPerPicture(const Store& store, const TempDir& work, const std::string& picture)
{
    const ProgramRun one = runCurl(store, work, picture, 1);
    const ProgramRun run = runCurl(store, work, picture, kImages + 1);
    if (!one.ok || !run.ok)
        return -1;
    return std::max(run.seconds - one.seconds, 1e-9) / kImages;
}

HttpOptions optionsFor(const Store& store)
{
    HttpOptions options;
    options.kind = store.kind;
    if (store.s3()) {
        options.bucket = S3rverServer::kBucket;
        options.region = kRegion;
        options.pathStyle = true;
    }
    return options;
}

// The program's session publishing kImages pictures once logged in; seconds per picture,
// negative when it failed.
double oursPerPicture(const Store& store, const std::vector<BYTE>& jpeg)
{
    HttpSession session;
    session.SetOptions(optionsFor(store));
    FtpProgress progress;
    HttpOutcome outcome = session.Open(store.host, store.server->port(), store.server->user(),
                                       store.server->password(), store.finalName, progress);
    const auto start = Clock::now();
    for (int i = 0; i < kImages && outcome.ok(); ++i)
        outcome = session.Publish(jpeg);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!outcome.ok()) {
        std::fprintf(stderr, "bench_http: our %s publish failed: %s\n", store.name,
                     OutcomeText(DestinationOutcome(outcome)).c_str());
        return -1;
    }
    return seconds / kImages;
}

// The requests of the server's log per picture; `cycle` names one picture's.
double requestsPerPicture(const Store& store, const std::vector<std::string>& requests,
                          std::string& cycle)
{
    return StepsPerPicture(
        requests, [&](const std::string& r) { return store.endsPicture(r); }, cycle, ", ");
}

// Loopback: the figure, or false.
bool onLoopback(const Store& store, const TempDir& work, const std::vector<BYTE>& jpeg)
{
    const std::string bytes(jpeg.begin(), jpeg.end());
    const std::string picture = work.file("picture.jpg");
    WriteFile(picture, bytes);
    const std::string name = std::string("upload_") + store.name + "_vs_curl";
    LinkSide ours, theirs;
    auto counted = [&](LinkSide& side, double seconds, size_t logFrom) {
        side.steps.push_back(
            requestsPerPicture(store, LinesSince(store.server->commands(), logFrom), side.cycle));
        return seconds >= 0 && store.holdsAlone(bytes) ? seconds : -1.0;
    };
    const PairedRatio ratio = MeasurePairs(
        kPairs,
        [&] {
            const size_t from = store.server->commands().size();
            return counted(theirs, curlPerPicture(store, work, picture), from);
        },
        [&] {
            const size_t from = store.server->commands().size();
            return counted(ours, oursPerPicture(store, jpeg), from);
        });
    if (ratio.pairs() == 0)
        return false;
    std::printf("%s: a %zu-byte JPEG to %s on %s, %zu pairs of %d pictures a side\n", name.c_str(),
                jpeg.size(), store.s3() ? "s3rver" : "nginx", store.host.c_str(), ratio.pairs(),
                kImages);
    std::printf("  medians: qamo %.3f ms per picture (%.4g requests: %s), curl %.3f ms per "
                "picture (%.4g requests: %s)\n",
                Median(ratio.program) * 1e3, Median(ours.steps), ours.cycle.c_str(),
                Median(ratio.reference) * 1e3, Median(theirs.steps), theirs.cycle.c_str());
    return PrintRatio(name, ratio);
}

// Across the link: the figure, or false.
bool acrossTheLink(const Store& store, const TempDir& work, const SlowLink& link)
{
    const std::string name = std::string("publish_") + store.name + "_rtt40_vs_curl";
    const std::string password = WritePasswordFile(work, *store.server);
    std::vector<std::string> qamo = BackToBackBroadcast(work.file("qamo.INI"), kLinkPictures);
    const std::vector<std::string> where = store.qamoArgs(password);
    qamo.insert(qamo.end(), where.begin(), where.end());

    // A first run of the program, not timed: the picture it stores is the one curl sends.
    if (!RunProgram(qamo, kFrameLine, kRunLimitSeconds).ok) {
        std::fprintf(stderr, "bench_http: %s: the first run of qamo-broadcast failed\n",
                     name.c_str());
        return false;
    }
    const std::string bytes = store.s3()
                                  ? static_cast<const S3rverServer*>(store.server)->object(
                                        store.finalName)
                                  : ReadFile(store.server->rootDir() + store.finalName);
    const std::string picture = work.file("picture.jpg");
    WriteFile(picture, bytes);

    LinkSide ours, theirs, checked;
    std::vector<double> checkedSeconds;
    auto steady = [&](LinkSide& side, const ProgramRun& run, size_t logFrom, const char* who) {
        const bool whole = run.ok && run.lineTimes.size() == size_t(kLinkPictures);
        if (!whole)
            std::fprintf(stderr, "bench_http: %s failed:\n%s", who, run.errors.c_str());
        const double n =
            requestsPerPicture(store, LinesSince(store.server->commands(), logFrom), side.cycle);
        side.steps.push_back(n);
        return whole && n > 0 && store.holdsAlone(bytes)
                   ? (run.lineTimes.back() - run.lineTimes.front()) / (kLinkPictures - 1)
                   : -1.0;
    };
    const PairedRatio ratio = MeasurePairs(
        kPairs,
        [&] {
            if (!store.s3()) {
                // Curl with the program's size check too, measured with the pair but no side.
                const size_t from = store.server->commands().size();
                checkedSeconds.push_back(steady(
                    checked, runCurl(store, work, picture, kLinkPictures, true), from, "curl"));
            }
            const size_t from = store.server->commands().size();
            return steady(theirs, runCurl(store, work, picture, kLinkPictures), from, "curl");
        },
        [&] {
            const size_t from = store.server->commands().size();
            return steady(ours, RunProgram(qamo, kFrameLine, kRunLimitSeconds), from,
                          "qamo-broadcast");
        });
    if (ratio.pairs() == 0)
        return false;
    std::printf("%s: a %zu-byte JPEG to %s, %zu pairs of %d pictures a side, timed from the "
                "first picture to the last; medians:\n",
                name.c_str(), bytes.size(), store.s3() ? "s3rver" : "nginx", ratio.pairs(),
                kLinkPictures);
    PrintLinkSide("qamo-broadcast", ratio.program, ours, link.rttAvg, kCounted);
    PrintLinkSide("curl", ratio.reference, theirs, link.rttAvg, kCounted);
    if (!PrintRatio(name, ratio))
        return false;
    if (store.s3())
        return true;
    // The same pictures against curl making the program's HEAD as well: what is left once the
    // round trip of the size check is counted on both sides.
    PairedRatio same;
    same.program = ratio.program;
    same.reference.assign(checkedSeconds.begin(), checkedSeconds.begin() + ptrdiff_t(ratio.pairs()));
    if (std::find_if(same.reference.begin(), same.reference.end(),
                     [](double s) { return s <= 0; }) != same.reference.end())
        return false;
    PrintLinkSide("curl with HEAD", same.reference, checked, link.rttAvg, kCounted);
    return PrintRatio(name + "_with_head", same);
}

// Both servers of one place: on loopback, or in the link's server namespace on every address.
struct Servers {
    NginxDavServer dav;
    S3rverServer s3;

    bool start(const std::string& address)
    {
        dav.setAddress(address);
        s3.setAddress(address);
        if (!dav.start() || !s3.start()) {
            std::fprintf(stderr, "bench_http: a server did not start: %s%s\n",
                         dav.error().c_str(), s3.error().c_str());
            return false;
        }
        return true;
    }
    std::vector<Store> stores(const std::string& host)
    {
        return {{"webdav", HttpKind::WebDav, &dav, host, "/cam.jpg"},
                {"s3", HttpKind::S3, &s3, host, "cam.jpg"}};
    }
};

bool linkFigures(const TempDir& work)
{
    if (SkippedWithoutRoot("publish_webdav_rtt40_vs_curl, publish_s3_rtt40_vs_curl"))
        return true;
    SlowLink link;
    if (!StartSlowLink(link, "bench_http"))
        return false;
    Servers servers;
    {
        // Every address of the namespace: the link's end, and loopback, where the fixtures see
        // that they have started.
        InNamespace inServer(link.serverNs);
        if (!inServer.entered()) {
            std::fprintf(stderr, "bench_http: %s\n", inServer.error.c_str());
            return false;
        }
        if (!servers.start("0.0.0.0"))
            return false;
    }
    InNamespace client(link.clientNs);
    if (!client.entered()) {
        std::fprintf(stderr, "bench_http: %s\n", client.error.c_str());
        return false;
    }
    bool ok = true;
    for (const Store& store : servers.stores(link.serverAddr))
        ok = acrossTheLink(store, work, link) && ok;
    return ok;
}
} // namespace

int main()
{
    for (const std::string& why : {NginxDavServer::cannotRunHere(), S3rverServer::cannotRunHere()})
        if (!why.empty()) {
            std::fprintf(stderr, "bench_http: %s\n", why.c_str());
            return 1;
        }
    TempDir work;
    ScopedCurrentDir inWork(work.path());
    const std::vector<BYTE> jpeg = CameraPicture();
    if (jpeg.empty()) {
        std::fprintf(stderr, "bench_http: the picture could not be encoded\n");
        return 1;
    }
    bool ok = true;
    {
        Servers servers;
        if (!servers.start("127.0.0.1"))
            return 1;
        for (const Store& store : servers.stores("127.0.0.1"))
            ok = onLoopback(store, work, jpeg) && ok;
    }
    ok = linkFigures(work) && ok;
    return ok ? 0 : 1;
}
