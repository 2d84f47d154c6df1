#include "broadcast/broadcast_options.h"

#include "app/archive.h"
#include "app/timelapse.h"
#include "app/setting_ranges.h"
#include "app/stale_watch.h"
#include "capture/gst_capture_driver.h"
#include "ftp/tls_stream.h"
#include "http/http_session.h"
#include "platform/alert_command.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

// The parser does not read this text: ranges, defaults and option names are written out by hand,
// so a change to a setter or a range constant has to be repeated here. The text holds bare per
// cent signs such as %Y and %XX, so it must be printed as plain text and never used as a printf
// format.
const char* const kBroadcastUsage =
    "Usage: qamo-broadcast --server HOST --login NAME [--file NAME] [options]\n"
    "       qamo-broadcast --server sftp://USER@HOST:PORT/PATH/NAME.jpg [options]\n"
    "Uploads camera pictures to an FTP, SFTP or WebDAV server, to S3-compatible storage or to\n"
    "the receiver script on a web server, as the qamo program does, without a window.\n"
    "\n"
    "  --server HOST          the server (dotted address or host name); for S3 the store's\n"
    "                         endpoint, e.g. s3.eu-west-1.amazonaws.com\n"
    "  --server sftp://USER@HOST:PORT/PATH\n"
    "                         SFTP to HOST as USER, the picture as PATH (from the server's\n"
    "                         root; /~/PATH from the login's home folder); USER, :PORT and\n"
    "                         PATH may be left out for --login, --port and --file, which may\n"
    "                         not say them again; %XX encodes a byte, no control character\n"
    "  --protocol ftp|sftp|webdav|s3|receiver  FTP (the default, with --tls FTPS), SFTP\n"
    "                         over SSH, WebDAV (PUT under the temporary name, MOVE over the\n"
    "                         final one; with --tls over HTTPS), S3 (a PUT of the object,\n"
    "                         signed with AWS Signature Version 4; with --tls over HTTPS) or\n"
    "                         the receiver script (/usr/share/qamo/qamo-receiver.php: one\n"
    "                         POST signed with the key it shares, read as the password is and\n"
    "                         of at least 32 bytes; no --login; with --tls over HTTPS)\n"
    "  --port N               control port, 1-65535 (default: the profile's; 22 for SFTP; 80\n"
    "                         for WebDAV, S3 and the receiver, 443 with --tls)\n"
    "  --login NAME           login name; for S3 the access key id (the key that signs is\n"
    "                         read as the password is)\n"
    "  --password-file FILE   read the password from the file's first line (at most 4096\n"
    "                         bytes; a folder or an empty first line is refused); otherwise\n"
    "                         it is taken from $QAMO_PASSWORD, or asked for on a terminal\n"
    "  --file NAME            final remote file name, not a folder (default: the newest\n"
    "                         recent name); for WebDAV its path on the server, for S3 the\n"
    "                         object's key, for the receiver the script's path and the\n"
    "                         picture's name under its folder: /cam/qamo-receiver.php/cam.jpg\n"
    "  --source SRC           auto, test, a camera (/dev/videoN, or better its stable name\n"
    "                         under /dev/v4l/by-id/) or a GStreamer source pipeline\n"
    "  --size WxH             frame size, 16-4096 each way, e.g. 640x480\n"
    "  --interval SECONDS     time between frames (default: the profile's)\n"
    "  --quality N            JPEG quality, 0-100 (default: the profile's)\n"
    "  --caption TEXT         caption stamped under the picture (turns the strip on); the\n"
    "                         time codes %Y %m %d %H %M %S %a %b %Z are the frame's local time,\n"
    "                         %% is a per cent sign\n"
    "  --caption-file FILE    the caption from a file, read again whenever it changes\n"
    "  --caption-height N     caption strip height in pixel rows, 8-1000 (default: the profile's)\n"
    "  --font \"FAMILY,SIZE\"   caption font, size in points 1-200\n"
    "  --frames N             stop after N uploaded frames (0, the default: run until stopped)\n"
    "  --status-file FILE     after every frame, the last upload, frames sent and failed, the\n"
    "                         mean rate and the last error as one JSON object, also when the\n"
    "                         run ends at start; readable by its owner alone. A link, a\n"
    "                         folder, a device or a file the run reads is refused\n"
    "  --profile FILE         settings file (default $QAMO_PROFILE, else ~/.config/qamo.INI)\n"
    "  --retry                when the server cannot be reached (also at start), a frame\n"
    "                         fails or the connection is lost: wait, reconnect, go on\n"
    "  --stale-after TIME      when no picture has gone up for TIME (90s, 10m, 2h; 1 s to 7\n"
    "                         days), say so once, and again when one goes up\n"
    "  --on-stale COMMAND     run COMMAND then (no shell: its words split at blanks, nothing\n"
    "                         expanded; QAMO_EVENT, QAMO_LAST_UPLOAD and QAMO_REASON in its\n"
    "                         environment; at most 30 s; its output to standard error)\n"
    "  --on-recover COMMAND   run COMMAND when pictures go up again after --stale-after\n"
    "  --mqtt URL             tell an MQTT broker (mqtt://HOST:PORT, or mqtts://HOST:PORT with\n"
    "                         TLS checked against the system's authorities and the name) the\n"
    "                         status after every frame, retained on PREFIX/state; PREFIX/\n"
    "                         availability says online, and offline when the run ends or dies;\n"
    "                         Home Assistant discovers it. A broker that is away delays nothing:\n"
    "                         its messages are dropped and it is tried again, 1 s to 60 s apart\n"
    "  --mqtt-login NAME      the broker's login; the password from --mqtt-password-file FILE\n"
    "                         or $QAMO_MQTT_PASSWORD\n"
    "  --mqtt-password-file FILE  the broker's password from the file's first line\n"
    "  --mqtt-topic PREFIX    the topics' prefix (default: qamo/INSTANCE)\n"
    "  --mqtt-name INSTANCE   the camera's name there (default: the final file name's stem)\n"
    "  --mqtt-picture         each picture too, retained on PREFIX/picture\n"
    "  --archive NAME         also a dated copy beside the live picture, its name with the\n"
    "                         codes %Y %m %d %H %M %S of the frame's local time and folders\n"
    "                         made as needed (archive/%Y/%m/%d/cam-%H%M%S.jpg), relative to\n"
    "                         the final name's folder or absolute; a failed copy is said and\n"
    "                         never holds the live picture up\n"
    "  --archive-every N|TIME a copy every N pictures, or every TIME (10s, 10m, 2h; default\n"
    "                         10m)\n"
    "  --archive-keep 14d|N   remove older copies from the server, at most once an hour:\n"
    "                         those older than 14 days, or all but the N newest; only names\n"
    "                         the archive name could have made, and folders they leave empty\n"
    "                         (not over the receiver, which lists nothing)\n"
    "  --timelapse NAME       with --archive, once a day a WebM film of the day's copies,\n"
    "                         published as NAME with the codes of that day (films/%Y-%m-%d.webm);\n"
    "                         the copies are kept on this machine for it. A failed film is said\n"
    "                         and tried again the next day, or at the next start\n"
    "  --timelapse-latest NAME  the film under this fixed name too (films/latest.webm)\n"
    "  --timelapse-at HH:MM   the film is made after this local time (default 23:55)\n"
    "  --timelapse-fps N      the film's pictures a second, 1 to 60 (default 10)\n"
    "  --timelapse-store DIR  where the copies are kept (default: the service's cache folder,\n"
    "                         else ~/.cache/qamo/archive); a tmpfs will do\n"
    "  --timelapse-store-cap SIZE  the most they take, the oldest removed first (500M, 2G;\n"
    "                         default 1G)\n"
    "  --passive              passive mode: the program connects to the server for each\n"
    "                         picture (behind a router or firewall that blocks active mode)\n"
    "  --tls                  require explicit FTPS (HTTPS for WebDAV, S3 and the receiver):\n"
    "                         nothing, not even the login, in the clear\n"
    "  --tls-fingerprint SHA256  trust the certificate with this SHA-256 fingerprint although\n"
    "                         the system does not (implies --tls)\n"
    "  --identity FILE        SFTP: log in with this private key (ed25519, ECDSA, RSA); its\n"
    "                         passphrase is read as the password is. Without it: the\n"
    "                         ssh-agent, then the password\n"
    "  --ssh-fingerprint SHA256:...  SFTP: trust the server's host key with this fingerprint\n"
    "                         as ssh-keygen -l prints it; without it, ~/.ssh/known_hosts\n"
    "                         must hold the key (an unknown or changed key is refused)\n"
    "  --bucket NAME          S3: the bucket\n"
    "  --s3-region REGION     S3: the region the signature names (default us-east-1)\n"
    "  --s3-path-style        S3: the bucket in the path (https://HOST/BUCKET/KEY), as MinIO\n"
    "                         and other stores want, rather than in the host name\n"
    "                         (https://BUCKET.HOST/KEY)\n"
    "  --check                check the connection step by step with small files of its own:\n"
    "                         store one and rename it, store another and rename it over the\n"
    "                         first (says when the server will not replace a file so), delete\n"
    "                         it (S3: store one object and delete it; the receiver: store a\n"
    "                         picture, another over it, delete it); the final name is not\n"
    "                         touched. A failure names its likely cause. With --archive, one\n"
    "                         copy is stored under the archive name and removed; with\n"
    "                         --timelapse, the film's encoder is looked for (no film is made)\n"
    "  --help, --version\n"
    "\n"
    "SIGINT, SIGTERM and SIGHUP end the run with its summary.\n"
    "Exit codes: 0 done (or stopped), 1 a frame failed, 2 a usage, capture or connection error,\n"
    "3 the server refused the login.\n";

namespace
{

// A decimal number from low to high, both ends included, or nothing. With a range of 1 to 65535,
// "0022" gives 22, while "0", "65536", "+22" and "22 " give nothing.
std::optional<long long> wholeNumber(const std::string& text, long long low, long long high)
{
    // strtoll by itself would skip leading blanks, take a sign and stop quietly at the first
    // letter, so that "80abc" would read as 80. Letting only digits through makes the whole text
    // count.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    // strtoll reports overflow through errno but does not clear it on success, so a value left by
    // an earlier call would make a good number look bad. A text of thirty nines sets ERANGE and is
    // refused here rather than cut down to the largest long long.
    errno = 0;
    long long n = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || n < low || n > high)
        return std::nullopt;
    return n;
}

// A time in seconds with an optional fraction, from 0 to kMaxIntervalSeconds, or nothing. Zero is
// accepted.
std::optional<double> seconds(const std::string& text)
{
    // Keeps out the other forms strtod understands: signs, exponents ("1e3"), hexadecimal, "inf"
    // and "nan".
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // The character test lets several dots through, so the end pointer decides: "1.5.2" stops at
    // the second dot, and "." converts nothing and leaves the end at its start. A very long row of
    // digits overflows to infinity, which isfinite refuses.
    if (*end != '\0' || !std::isfinite(v) || v < 0 || v > kMaxIntervalSeconds)
        return std::nullopt;
    return v;
}

} // namespace

// Says why the file and archive names cannot be used with the receiver, or returns an empty
// string. It reads only the options passed in, so ParseBroadcastOptions calls it after all
// arguments have been read. An empty file name is let through, since --file may be left out.
std::string WhyNotForReceiver(const BroadcastOptions& o)
{
    // The split needs a place for both halves, but only the picture's name is examined further.
    // The script's path counts as good once the split succeeds.
    std::string script, name;
    if (!o.fileName.empty() && (!SplitReceiverFileName(o.fileName, script, name) ||
                                !ReceiverTakesName(name)))
        return "--file for the receiver is the script's path on the web server and the "
               "picture's name under its folder after it, such as "
               "/cam/qamo-receiver.php/cam.jpg; the name of letters, digits, '.', '_' and '-', "
               "folders separated by '/', ending in .jpg";
    if (!o.archiveKeep.empty())
        return "--archive-keep cannot be used with --protocol receiver: the receiver script "
               "cannot list its folder, so old copies are not found to remove";
    // The copies' names as the script takes them: digits where the codes are.
    if (!o.archive.empty() && WhyNotArchivePattern(o.archive).empty() &&
        (o.archive[0] == '/' || !ReceiverTakesName(ArchiveNameAt(o.archive, 0))))
        return "the archive name for the receiver must be a name under the script's folder of "
               "letters, digits, '.', '_' and '-', folders separated by '/', ending in .jpg";
    return "";
}

// True when the last part of the path cannot be a file: "cam/", "cam/.", ".." and the empty text.
// "cam" is taken as a file, because only the text is looked at and no folder is looked up.
bool NamesAFolder(const std::string& fileName)
{
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is the last
    // part. With "a/b.jpg" the slash is at 1 and the part is "b.jpg".
    const std::string last = fileName.substr(fileName.rfind('/') + 1);
    return last.empty() || last == "." || last == "..";
}

namespace
{
bool isControl(char c)
{
    // The cast matters where char is signed: the bytes of UTF-8 letters would be negative there,
    // compare below 0x20 and be refused as controls.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

// "host", "host:port", "[v6]" or "[v6]:port" into its parts; `port` empty when none is written.
// False for a host that is not a plain name or address (a path, a user, a blank, a control).
bool splitHostPort(const std::string& text, std::string& host, std::optional<std::string>& port)
{
    // Both results are written even when the function returns false, so callers must not use them
    // then. The port stays text here; portNumber judges it.
    std::string rest = text;
    host = rest;
    port.reset();
    // A bracketed address has colons of its own, so the closing bracket marks the end of the host
    // and only what follows it can be a port. "[::1]:2222" gives the host "::1", without its
    // brackets, and the port "2222"; "[::1]x" is refused.
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos)
            return false;
        host = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return false;
        // A colon with nothing after it gives a port that is present but empty, as does "host:"
        // below. That differs from no port at all: portNumber refuses the empty text, whereas a
        // missing port lets the caller use its default.
        if (!rest.empty())
            port = rest.substr(1);
    } else if (const size_t colon = rest.rfind(':'); colon != std::string::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    // Catches what the split left in the host: "[]" gives an empty one, and a stray slash, user,
    // query or bracket is refused. A colon is not in the list because a bracketed IPv6 address
    // needs it.
    return !host.empty() && host.find_first_of("/@?#[] \t") == std::string::npos &&
           std::none_of(host.begin(), host.end(), isControl);
}

std::optional<int> portNumber(const std::string& text)
{
    // The same range as for --port, so a port in an address and one given as an option follow one
    // rule. It also makes the narrowing to int lossless.
    const auto n = wholeNumber(text, kPortRange.low, kPortRange.high);
    return n ? std::optional<int>(static_cast<int>(*n)) : std::nullopt;
}

// %XX decoded; nothing when a sequence is broken or the text holds a control character (NUL
// among them, and C1's in UTF-8), written out or encoded, so that no name can carry one to the
// server.
std::optional<std::string> percentDecoded(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // At the end of the text substr returns fewer than two characters instead of throwing,
            // so "%" and "%4" fail the size test. The digit tests must come before stoi, which
            // would accept a blank or a sign and throw on other text.
            const std::string hex = text.substr(i + 1, 2);
            if (hex.size() != 2 || !std::isxdigit(static_cast<unsigned char>(hex[0])) ||
                !std::isxdigit(static_cast<unsigned char>(hex[1])))
                return std::nullopt;
            c = static_cast<char>(std::stoi(hex, nullptr, 16));
            // Steps over the two digits; the loop's own step passes the per cent sign. For "%41b"
            // the digits give 0x41, 'A', and the next turn reads 'b'.
            i += 2;
        }
        const unsigned char byte = static_cast<unsigned char>(c);
        // In UTF-8 the controls U+0080 to U+009F are the byte C2 followed by 80 to 9F. Looking
        // back at the decoded output finds the pair however it was written, as "%C2%85" or with
        // one byte plain; C2 A0 is no control and passes.
        const bool c1 = !out.empty() && out.back() == '\xc2' && byte >= 0x80 && byte < 0xa0;
        if (isControl(c) || c1)
            return std::nullopt;
        out += c;
    }
    return out;
}
} // namespace

bool ParseMqttAddress(const std::string& url, MqttSettings& into)
{
    std::string rest;
    if (url.rfind("mqtt://", 0) == 0) {
        into.tls = false;
        rest = url.substr(7);
    } else if (url.rfind("mqtts://", 0) == 0) {
        into.tls = true;
        rest = url.substr(8);
    } else {
        return false;
    }
    std::optional<std::string> port;
    if (!splitHostPort(rest, into.host, port))
        return false;
    if (!port) {
        into.port = into.tls ? 8883 : 1883;
        return true;
    }
    const auto n = portNumber(*port);
    if (n)
        into.port = *n;
    return n.has_value();
}

std::string ParseSftpUrl(const std::string& url, SftpUrl& into)
{
    // Clears what an earlier call left, so that an absent part is not mistaken for a written one.
    into = SftpUrl{};
    const std::string scheme = "sftp://";
    const std::string rest = url.substr(scheme.size());
    const size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    const std::string path = slash == std::string::npos ? std::string() : rest.substr(slash);
    // The last '@' ends the user, so one inside the user name does not cut it short.
    if (const size_t at = authority.rfind('@'); at != std::string::npos) {
        const std::string user = authority.substr(0, at);
        // Looked for in the text as written, before decoding: a bare colon would start a password,
        // while a user name that really holds one can be written with %3A. The test for ';' below
        // works on the written text in the same way.
        if (user.find(':') != std::string::npos)
            return "a password in the destination can be read by other users of this machine; "
                   "use --password-file FILE or the environment variable QAMO_PASSWORD";
        const auto decoded = percentDecoded(user);
        if (!decoded || decoded->empty() || user.find(';') != std::string::npos)
            return "the user in the destination is empty, broken or holds a control character";
        into.user = *decoded;
        authority = authority.substr(at + 1);
    }
    std::optional<std::string> port;
    if (!splitHostPort(authority, into.host, port))
        return "the destination names no server as a host name or an address";
    if (port) {
        into.port = portNumber(*port);
        if (!into.port)
            return "the port in the destination is not one of 1-65535";
    }
    if (path.size() > 1) {
        // Decoding comes before the folder test, so a last part written as "%2E%2E" is recognised
        // as "..". "/srv/a.jpg" keeps its leading slash, "/~/a.jpg" loses three characters, and
        // "/~/" alone leaves nothing and is refused.
        const auto decoded = percentDecoded(path);
        if (!decoded)
            return "the path in the destination is broken or holds a control character";
        // As curl takes it: the path from the server's root, or from the login's home folder
        // after "/~/".
        into.file = decoded->rfind("/~/", 0) == 0 ? decoded->substr(3) : *decoded;
        if (into.file.empty() || NamesAFolder(into.file))
            return "the path in the destination must name a file, not a folder";
    }
    return "";
}

// Accepts up to 200 bytes of letters, digits, '_', '-', '.' and '/', with no empty level:
// "cam/door" passes, "/cam", "cam/" and "cam//door" do not. The list of characters also shuts out
// '+' and '#', MQTT's wildcards, which may not stand in a topic that is published to.
bool IsMqttTopicPrefix(const std::string& topic)
{
    if (topic.empty() || topic.front() == '/' || topic.back() == '/' ||
        topic.find("//") != std::string::npos || topic.size() > 200)
        return false;
    return std::all_of(topic.begin(), topic.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
               c == '/';
    });
}

ParseResult ParseBroadcastOptions(const std::vector<std::string>& args)
{
    ParseResult result;
    BroadcastOptions& o = result.options;
    std::string& error = result.error;

    // These helpers build setters for the table below. Each setter holds a reference to its target
    // in `result` or `mqtt`, so the table must not outlive them. A setter returns false for a bad
    // value, and the argument loop then writes the message. A number out of range leaves the
    // target untouched.
    auto intInto = [&](std::optional<int>& into, SettingRange range) {
        return [&into, range](const std::string& v) {
            auto n = wholeNumber(v, range.low, range.high);
            if (n)
                into = static_cast<int>(*n);
            return n.has_value();
        };
    };
    // Accepts empty text too. It serves --login, where an empty name ends up the same as none and
    // meets the later check that a login is given.
    auto textInto = [](std::string& into) {
        return [&into](const std::string& v) {
            into = v;
            return true;
        };
    };
    // Stores before it judges. The empty value does no harm because false ends the parsing with an
    // error.
    auto nonEmptyInto = [](std::string& into) {
        return [&into](const std::string& v) {
            into = v;
            return !v.empty();
        };
    };
    // A command the run starts: at least one word.
    auto commandInto = [](std::string& into) {
        return [&into](const std::string& v) {
            into = v;
            // Text made only of blanks is not empty but has no words, so it is refused here
            // instead of when the command is due to start.
            return !AlertCommand::Words(v).empty();
        };
    };
    // Kept apart from the options until every argument is read, because whether it conflicts with
    // --port, --login or --file must not depend on their order.
    std::optional<SftpUrl> url; // with --server sftp://...
    // The text of --protocol, empty when the option was not given. o.protocol alone could not tell
    // a protocol that was asked for from the default.
    std::string protocol;
    MqttSettings mqtt; // becomes o.mqtt with --mqtt
    // mqttWanted records --mqtt itself, mqttDetail any option that only makes sense with it. Both
    // are needed because --mqtt-login may come before --mqtt, so a missing broker can be noticed
    // only at the end.
    bool mqttWanted = false, mqttDetail = false;
    auto mqttTextInto = [&](std::string& into, std::function<bool(const std::string&)> good) {
        return [&into, good, &mqttDetail](const std::string& v) {
            into = v;
            mqttDetail = true;
            return good(v);
        };
    };
    auto anyText = [](const std::string& v) { return !v.empty(); };
    using Setter = std::function<bool(const std::string&)>;
    // The options that take a value. A new one needs an entry here and a place in the usage text;
    // options without a value are listed in the loop further down. A setter may write a more exact
    // message into `error` itself, and the loop then keeps that one.
    const std::map<std::string, Setter> valued = {
        {"--mqtt",
         [&](const std::string& v) {
             mqttWanted = true;
             return ParseMqttAddress(v, mqtt);
         }},
        {"--mqtt-login", mqttTextInto(mqtt.login, anyText)},
        {"--mqtt-password-file", mqttTextInto(mqtt.passwordFile, anyText)},
        {"--mqtt-topic", mqttTextInto(mqtt.topic, IsMqttTopicPrefix)},
        {"--mqtt-name", mqttTextInto(mqtt.name, anyText)},
        {"--server",
         [&](const std::string& v) {
             url.reset();
             if (v.rfind("sftp://", 0) != 0) {
                 o.server = v;
                 return !v.empty() && v.find("://") == std::string::npos;
             }
             url.emplace();
             const std::string why = ParseSftpUrl(v, *url);
             if (!why.empty())
                 error = "bad value for --server: " + why;
             o.server = url->host;
             return why.empty();
         }},
        {"--port", intInto(o.port, kPortRange)},
        {"--login", textInto(o.login)},
        {"--password-file", nonEmptyInto(o.passwordFile)},
        {"--file",
         [&](const std::string& v) {
             o.fileName = v;
             // Sets its own message for the empty name too, since that also counts as a folder;
             // the general "bad value" is then not used.
             if (NamesAFolder(v))
                 error = "--file must name a file, not a folder: '" + v + "'";
             return !v.empty();
         }},
        {"--source", nonEmptyInto(o.source)},
        {"--size",
         [&](const std::string& v) {
             size_t x = v.find_first_of("xX");
             if (x == std::string::npos)
                 return false;
             const int low = GstCaptureDriver::kMinFrameSide,
                       high = GstCaptureDriver::kMaxFrameSide;
             // Both sides are checked before either is stored, so width and height are set
             // together or not at all. "640x480" splits at position 3 into 640 and 480; "640x"
             // fails on the empty height and "640x480x2" on the second x.
             auto w = wholeNumber(v.substr(0, x), low, high);
             auto h = wholeNumber(v.substr(x + 1), low, high);
             if (!w || !h)
                 return false;
             o.width = static_cast<int>(*w);
             o.height = static_cast<int>(*h);
             return true;
         }},
        {"--interval",
         [&](const std::string& v) {
             o.intervalSeconds = seconds(v);
             return o.intervalSeconds.has_value();
         }},
        {"--quality", intInto(o.quality, kQualityRange)},
        {"--caption",
         [&](const std::string& v) {
             // The caption is optional text, so an empty one is kept as given and differs from no
             // caption. Any caption at all, even an empty one, excludes --caption-file later.
             o.caption = v;
             return true;
         }},
        {"--caption-file", nonEmptyInto(o.captionFile)},
        {"--status-file", nonEmptyInto(o.statusFile)},
        {"--caption-height", intInto(o.captionHeight, kStripHeightRange)},
        {"--font",
         [&](const std::string& v) {
             // The last comma separates the size, so a family name may hold commas: "A, B,12"
             // gives the family "A, B" and 12 points. A comma at position 0 would leave no family.
             // A blank before the size, as in "Sans, 12", is refused by wholeNumber.
             size_t comma = v.rfind(',');
             if (comma == std::string::npos || comma == 0)
                 return false;
             auto size = wholeNumber(v.substr(comma + 1), 1, 200);
             if (!size)
                 return false;
             o.fontFamily = v.substr(0, comma);
             o.fontSize = static_cast<int>(*size);
             return true;
         }},
        {"--frames",
         [&](const std::string& v) {
             auto n = wholeNumber(v, 0, 1000000000000LL);
             if (n)
                 o.frames = *n;
             return n.has_value();
         }},
        {"--tls-fingerprint",
         [&](const std::string& v) {
             o.tlsFingerprint = NormalizeFingerprint(v);
             // Naming a certificate asks for TLS, so --tls need not be given as well. The later
             // checks see no difference, which is why their message for SFTP names both options.
             o.tls = true;
             return !o.tlsFingerprint.empty();
         }},
        {"--stale-after",
         [&](const std::string& v) {
             o.staleAfter = ParseDuration(v);
             return o.staleAfter.has_value();
         }},
        {"--on-stale", commandInto(o.onStale)},
        {"--on-recover", commandInto(o.onRecover)},
        {"--protocol",
         [&](const std::string& v) {
             protocol = v;
             static const std::map<std::string, BroadcastProtocol> kNames = {
                 {"ftp", BroadcastProtocol::Ftp},
                 {"sftp", BroadcastProtocol::Sftp},
                 {"webdav", BroadcastProtocol::WebDav},
                 {"s3", BroadcastProtocol::S3},
                 {"receiver", BroadcastProtocol::Receiver}};
             const auto it = kNames.find(v);
             if (it != kNames.end())
                 o.protocol = it->second;
             return it != kNames.end();
         }},
        {"--bucket", nonEmptyInto(o.bucket)},
        {"--s3-region", nonEmptyInto(o.s3Region)},
        {"--identity", nonEmptyInto(o.identityFile)},
        {"--ssh-fingerprint",
         [&](const std::string& v) {
             o.sshFingerprint = v;
             // OpenSSH's form: the SHA-256 in base64 without padding.
             const std::string digest = v.rfind("SHA256:", 0) == 0 ? v.substr(7) : "";
             // SHA-256 gives 256 bits and base64 carries 6 in a character: 42 characters hold 252,
             // so 43 are needed, and the '=' that would fill up to 44 is not part of this form. A
             // text without the "SHA256:" prefix leaves the digest empty and fails the length
             // test.
             return digest.size() == 43 &&
                    digest.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                             "0123456789+/") == std::string::npos;
         }},
        {"--profile", nonEmptyInto(o.profile)},
        {"--archive", nonEmptyInto(o.archive)},
        {"--archive-every", nonEmptyInto(o.archiveEvery)},
        {"--archive-keep", nonEmptyInto(o.archiveKeep)},
        {"--timelapse", nonEmptyInto(o.timelapse.name)},
        {"--timelapse-latest", nonEmptyInto(o.timelapse.latest)},
        {"--timelapse-at", nonEmptyInto(o.timelapse.at)},
        {"--timelapse-fps", nonEmptyInto(o.timelapse.fps)},
        {"--timelapse-store", nonEmptyInto(o.timelapse.store)},
        {"--timelapse-store-cap", nonEmptyInto(o.timelapse.cap)},
    };

    // The first error ends the loop, so one message is reported at a time. --help does not end it:
    // a bad argument after it is still an error.
    for (size_t i = 1; i < args.size() && error.empty(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Only names starting with "--" are split, and at the first '=', so "--caption=a=b" gives
        // the caption "a=b". "--caption=" gives an empty value that is present, so the next
        // argument is not taken in its place.
        if (size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // Tested after the split so that "--password=..." is caught as well. The message does not
        // repeat the value, unlike the one for unknown arguments.
        if (name == "--password" || name == "-p") {
            error = "a password on the command line can be read by other users of this "
                    "machine; use --password-file FILE or the environment variable QAMO_PASSWORD";
        } else if (name == "--mqtt-password") {
            error = "a password on the command line can be read by other users of this "
                    "machine; use --mqtt-password-file FILE or the environment variable "
                    "QAMO_MQTT_PASSWORD";
        } else if (name == "--retry" || name == "--help" || name == "-h" || name == "--version" ||
                   name == "--passive" || name == "--tls" || name == "--check" ||
                   name == "--mqtt-picture" || name == "--s3-path-style") {
            // `value` is set only by the "--name=value" form, so "--tls=yes" is an error rather
            // than being read as --tls.
            if (value)
                error = name + " takes no value";
            else if (name == "--retry")
                o.retry = true;
            else if (name == "--passive")
                o.passive = true;
            else if (name == "--tls")
                o.tls = true;
            else if (name == "--check")
                o.check = true;
            else if (name == "--mqtt-picture")
                mqttDetail = mqtt.picture = true;
            else if (name == "--s3-path-style")
                o.s3PathStyle = true;
            else if (name == "--version")
                o.version = true;
            else
                o.help = true;
        } else if (auto it = valued.find(name); it != valued.end()) {
            if (!value) {
                if (i + 1 >= args.size()) {
                    error = name + " needs a value";
                    break;
                }
                // Takes the next argument whatever it looks like and moves past it: "--login
                // --tls" makes "--tls" the login name and does not turn TLS on.
                value = args[++i];
            }
            // The setter has to run before `error` is looked at, since it may fill it. The general
            // message is written only when the setter gave none.
            if (!it->second(*value) && error.empty())
                error = "bad value for " + name + ": '" + *value + "'";
        } else {
            error = "unknown argument '" + args[i] + "'";
        }
    }
    if (url && error.empty()) {
        // The destination and an option may not both say the same thing.
        const std::string twice =
            !protocol.empty() && protocol != "sftp"     ? "--protocol " + protocol
            : url->port && o.port                       ? "--port"
            : !url->user.empty() && !o.login.empty()    ? "--login"
            : !url->file.empty() && !o.fileName.empty() ? "--file"
                                                        : "";
        if (!twice.empty())
            error = twice + " conflicts with the sftp:// destination, which names "
                    "the protocol, and the port, user and file it holds; leave out one of them";
        o.protocol = BroadcastProtocol::Sftp;
        if (url->port)
            o.port = url->port;
        if (!url->user.empty())
            o.login = url->user;
        if (!url->file.empty())
            o.fileName = url->file;
    }
    const bool receiver = o.protocol == BroadcastProtocol::Receiver;
    // Skipped for --help and --version, which must work without a server or a login.
    if (error.empty() && !o.help && !o.version) {
        // The first rule that fails gives the message, so the order matters: the receiver is dealt
        // with before the rule that demands a login, and SFTP has its own answer to --passive
        // before the general one. Archive and timelapse texts were stored unread and are judged
        // here, because their rules look at several options together. Joining the timelapse texts
        // gives an empty string only if each is empty. A name declared in one condition, such as
        // `t`, stays visible in the branches after it.
        if (o.server.empty())
            error = "--server is required";
        else if (receiver && !o.login.empty())
            error = "--login is not used by --protocol receiver: the shared secret, read as the "
                    "password is, signs each request";
        else if (std::string why = receiver ? WhyNotForReceiver(o) : ""; !why.empty())
            error = why;
        else if (o.login.empty() && !receiver)
            error = url ? "--login is required, or the user in the destination "
                          "(sftp://USER@HOST/...)"
                        : "--login is required";
        else if (o.caption && !o.captionFile.empty())
            error = "--caption and --caption-file exclude each other";
        else if ((!o.onStale.empty() || !o.onRecover.empty()) && !o.staleAfter)
            error = "--on-stale and --on-recover need --stale-after";
        else if (o.protocol == BroadcastProtocol::Sftp && (o.tls || o.passive))
            error = std::string(o.tls ? "--tls and --tls-fingerprint are" : "--passive is") +
                    " for FTP; SFTP always protects the connection";
        else if (o.protocol != BroadcastProtocol::Ftp && o.passive)
            error = "--passive is for FTP";
        else if (o.protocol != BroadcastProtocol::Sftp &&
                 (!o.identityFile.empty() || !o.sshFingerprint.empty()))
            error = "--identity and --ssh-fingerprint need --protocol sftp";
        else if (o.protocol != BroadcastProtocol::S3 &&
                 (!o.bucket.empty() || !o.s3Region.empty() || o.s3PathStyle))
            error = "--bucket, --s3-region and --s3-path-style need --protocol s3";
        else if (o.protocol == BroadcastProtocol::S3 && o.bucket.empty())
            error = "--protocol s3 needs --bucket";
        else if (mqttDetail && !mqttWanted)
            error = "--mqtt-login, --mqtt-password-file, --mqtt-topic, --mqtt-name and "
                    "--mqtt-picture need --mqtt";
        else if (!mqtt.passwordFile.empty() && mqtt.login.empty())
            error = "--mqtt-password-file needs --mqtt-login";
        else if (o.archive.empty() && (!o.archiveEvery.empty() || !o.archiveKeep.empty()))
            error = "--archive-every and --archive-keep need --archive";
        else if (std::string why;
                 !ArchiveRulesFrom(o.archive, o.archiveEvery, o.archiveKeep, why))
            error = why;
        else if (const BroadcastOptions::TimelapseTexts& t = o.timelapse;
                 t.name.empty() && !(t.latest + t.at + t.fps + t.store + t.cap).empty())
            error = "--timelapse-latest, --timelapse-at, --timelapse-fps, --timelapse-store and "
                    "--timelapse-store-cap need --timelapse";
        else if (!t.name.empty() && o.archive.empty())
            error = "--timelapse needs --archive: the film is made of its copies";
        else if (std::string why; !TimelapseRulesFrom(o.archive, t.name, t.latest, t.at, t.fps,
                                                      t.store, t.cap, why))
            error = why;
    }
    // Left until after the checks, which still read `mqtt`; once moved from, it must not be read
    // again. Without --mqtt, o.mqtt stays as constructed.
    if (mqttWanted)
        o.mqtt = std::move(mqtt);
    return result;
}
