// The command line of qamo-broadcast. Parsing checks every value before anything is opened.
#pragma once

#include "app/server_relogin.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Where and how the run's state goes to an MQTT broker (--mqtt and the options after it).
struct MqttSettings {
    std::string host;
    int port = 0;
    bool tls = false;       // mqtts://: the broker's certificate checked as the system trusts
    std::string login;      // empty: none
    std::string passwordFile;
    HeldPassword password;  // read by the program from passwordFile or $QAMO_MQTT_PASSWORD
    std::string topic;      // the prefix of every topic; empty: qamo/<instance>
    std::string name;       // the instance; empty: the final file name's stem
    bool picture = false;   // the JPEG too, retained, on its own topic
};

// What --protocol chose.
enum class BroadcastProtocol { Ftp, Sftp, WebDav, S3, Receiver };

struct BroadcastOptions {
    std::string server;
    std::optional<int> port;
    std::string login;
    std::string fileName;
    std::string source;
    std::optional<int> width, height;
    std::optional<double> intervalSeconds;
    std::optional<int> quality;
    std::optional<std::string> caption;
    std::string captionFile; // read again whenever it changes
    std::optional<int> captionHeight;
    std::optional<std::string> fontFamily;
    std::optional<int> fontSize;
    long long frames = 0; // 0 runs until stopped
    std::string profile;
    std::string passwordFile;
    std::string statusFile; // rewritten after every frame
    bool retry = false;
    // No picture up for this long: said, and onStale run once; onRecover when one goes up again.
    std::optional<std::chrono::seconds> staleAfter;
    std::string onStale;   // a command, its words split at blanks; no shell runs it
    std::string onRecover; // likewise
    bool passive = false;       // on top of the profile's setting
    bool tls = false;           // likewise; a fingerprint turns it on too
    std::string tlsFingerprint; // normalized SHA-256 of a certificate trusted for this server
    BroadcastProtocol protocol = BroadcastProtocol::Ftp;
    std::string identityFile;   // SFTP: the private key to log in with
    std::string sshFingerprint; // SFTP: the server's key trusted by its "SHA256:..." fingerprint
    std::string bucket;         // S3: the bucket (--bucket)
    std::string s3Region;       // S3: the region the signature names; empty: us-east-1
    bool s3PathStyle = false;   // S3: the bucket in the path rather than in the host name
    std::optional<MqttSettings> mqtt; // with --mqtt
    // --archive: the dated copies' name, and when given the rest of the rule too (the
    // profile's [ARCHIVE] is not used then); app/archive.h.
    std::string archive, archiveEvery, archiveKeep;
    // --timelapse and its options, as typed (app/timelapse.h); they need --archive.
    struct TimelapseTexts {
        std::string name, latest, at, fps, store, cap;
    } timelapse;
    bool check = false;         // the connection check instead of a broadcast
    bool help = false;
    bool version = false;
};

struct ParseResult {
    BroadcastOptions options;
    std::string error; // empty when the line is good
};

ParseResult ParseBroadcastOptions(const std::vector<std::string>& args);

// What the receiver script could not take of `o` (its --file, an archive's names, pruning);
// empty when it can take all.
std::string WhyNotForReceiver(const BroadcastOptions& o);

// Whether a remote name's last part is empty ("pics/"), "." or "..": a folder, never a picture.
bool NamesAFolder(const std::string& fileName);

// A destination written "sftp://user@host:port/path/cam.jpg": the user, the port and the path
// may be left out. Percent-encoded bytes are decoded; none may be a control character.
struct SftpUrl {
    std::string user, host;
    std::optional<int> port;
    std::string file; // "/~/..." becomes a name in the login's home folder
};
// `url`, which starts with "sftp://", into `into`; empty, or what is wrong with it.
std::string ParseSftpUrl(const std::string& url, SftpUrl& into);

// "mqtt://host:port" or "mqtts://host:port" (the port may be left out; an IPv6 address in
// brackets) into `into`; false when it is neither.
bool ParseMqttAddress(const std::string& url, MqttSettings& into);
// Whether `topic` may prefix the run's topics: levels of letters, digits, '_', '-' and '.',
// none empty, so that no wildcard, no control and no system topic can come in.
bool IsMqttTopicPrefix(const std::string& topic);

extern const char* const kBroadcastUsage;
