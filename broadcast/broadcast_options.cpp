#include "broadcast/broadcast_options.h"

#include "app/archive.h"
#include "app/setting_ranges.h"
#include "app/stale_watch.h"
#include "capture/gst_capture_driver.h"
#include "ftp/tls_stream.h"
#include "platform/alert_command.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

const char* const kBroadcastUsage =
    "Usage: qamo-broadcast --server HOST --login NAME [--file NAME] [options]\n"
    "Uploads camera pictures to an FTP or SFTP server, as the qamo program does, without a\n"
    "window.\n"
    "\n"
    "  --server HOST          FTP or SFTP server (dotted address or host name)\n"
    "  --protocol ftp|sftp    FTP (the default, with --tls FTPS) or SFTP over SSH\n"
    "  --port N               control port, 1-65535 (default: the profile's; 22 for SFTP)\n"
    "  --login NAME           login name\n"
    "  --password-file FILE   read the password from the file's first line (at most 4096\n"
    "                         bytes; a folder or an empty first line is refused); otherwise\n"
    "                         it is taken from $QAMO_PASSWORD, or asked for on a terminal\n"
    "  --file NAME            final remote file name, not a folder (default: the newest\n"
    "                         recent name)\n"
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
    "  --passive              passive mode: the program connects to the server for each\n"
    "                         picture (behind a router or firewall that blocks active mode)\n"
    "  --tls                  require explicit FTPS: nothing, not even the login, in the clear\n"
    "  --tls-fingerprint SHA256  trust the certificate with this SHA-256 fingerprint although\n"
    "                         the system does not (implies --tls)\n"
    "  --identity FILE        SFTP: log in with this private key (ed25519, ECDSA, RSA); its\n"
    "                         passphrase is read as the password is. Without it: the\n"
    "                         ssh-agent, then the password\n"
    "  --ssh-fingerprint SHA256:...  SFTP: trust the server's host key with this fingerprint\n"
    "                         as ssh-keygen -l prints it; without it, ~/.ssh/known_hosts\n"
    "                         must hold the key (an unknown or changed key is refused)\n"
    "  --check                check the connection step by step with small files of its own:\n"
    "                         store one and rename it, store another and rename it over the\n"
    "                         first (says when the server will not replace a file so), delete\n"
    "                         it; the final name is not touched. With --archive, one copy is\n"
    "                         stored under the archive name and removed\n"
    "  --help, --version\n"
    "\n"
    "SIGINT, SIGTERM and SIGHUP end the run with its summary.\n"
    "Exit codes: 0 done (or stopped), 1 a frame failed, 2 a usage, capture or connection error,\n"
    "3 the server refused the login.\n";

namespace
{

std::optional<long long> wholeNumber(const std::string& text, long long low, long long high)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    errno = 0;
    long long n = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || n < low || n > high)
        return std::nullopt;
    return n;
}

std::optional<double> seconds(const std::string& text)
{
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v) || v < 0 || v > kMaxIntervalSeconds)
        return std::nullopt;
    return v;
}

} // namespace

bool NamesAFolder(const std::string& fileName)
{
    const std::string last = fileName.substr(fileName.rfind('/') + 1);
    return last.empty() || last == "." || last == "..";
}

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
    std::string host = rest, port;
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos)
            return false;
        host = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return false;
        port = rest.empty() ? std::string() : rest.substr(1);
    } else if (const size_t colon = rest.rfind(':'); colon != std::string::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    // A name or an address only: no path, no user, nothing a resolver would take otherwise.
    if (host.empty() || host.find_first_of("/@?#[] \t") != std::string::npos ||
        std::any_of(host.begin(), host.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return false;
    into.host = host;
    if (port.empty() && rest.find(':') == std::string::npos) {
        into.port = into.tls ? 8883 : 1883;
        return true;
    }
    const auto n = wholeNumber(port, kPortRange.low, kPortRange.high);
    if (n)
        into.port = static_cast<int>(*n);
    return n.has_value();
}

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

    auto intInto = [&](std::optional<int>& into, SettingRange range) {
        return [&into, range](const std::string& v) {
            auto n = wholeNumber(v, range.low, range.high);
            if (n)
                into = static_cast<int>(*n);
            return n.has_value();
        };
    };
    auto textInto = [](std::string& into) {
        return [&into](const std::string& v) {
            into = v;
            return true;
        };
    };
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
            return !AlertCommand::Words(v).empty();
        };
    };
    MqttSettings mqtt; // becomes o.mqtt with --mqtt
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
        {"--server", nonEmptyInto(o.server)},
        {"--port", intInto(o.port, kPortRange)},
        {"--login", textInto(o.login)},
        {"--password-file", nonEmptyInto(o.passwordFile)},
        {"--file",
         [&](const std::string& v) {
             o.fileName = v;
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
             o.caption = v;
             return true;
         }},
        {"--caption-file", nonEmptyInto(o.captionFile)},
        {"--status-file", nonEmptyInto(o.statusFile)},
        {"--caption-height", intInto(o.captionHeight, kStripHeightRange)},
        {"--font",
         [&](const std::string& v) {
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
             o.sftp = v == "sftp";
             return v == "sftp" || v == "ftp";
         }},
        {"--identity", nonEmptyInto(o.identityFile)},
        {"--ssh-fingerprint",
         [&](const std::string& v) {
             o.sshFingerprint = v;
             // OpenSSH's form: the SHA-256 in base64 without padding.
             const std::string digest = v.rfind("SHA256:", 0) == 0 ? v.substr(7) : "";
             return digest.size() == 43 &&
                    digest.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                             "0123456789+/") == std::string::npos;
         }},
        {"--profile", nonEmptyInto(o.profile)},
        {"--archive", nonEmptyInto(o.archive)},
        {"--archive-every", nonEmptyInto(o.archiveEvery)},
        {"--archive-keep", nonEmptyInto(o.archiveKeep)},
    };

    for (size_t i = 1; i < args.size() && error.empty(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        if (size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (name == "--password" || name == "-p") {
            error = "a password on the command line can be read by other users of this "
                    "machine; use --password-file FILE or the environment variable QAMO_PASSWORD";
        } else if (name == "--mqtt-password") {
            error = "a password on the command line can be read by other users of this "
                    "machine; use --mqtt-password-file FILE or the environment variable "
                    "QAMO_MQTT_PASSWORD";
        } else if (name == "--retry" || name == "--help" || name == "-h" || name == "--version" ||
                   name == "--passive" || name == "--tls" || name == "--check" ||
                   name == "--mqtt-picture") {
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
                value = args[++i];
            }
            if (!it->second(*value) && error.empty())
                error = "bad value for " + name + ": '" + *value + "'";
        } else {
            error = "unknown argument '" + args[i] + "'";
        }
    }
    if (error.empty() && !o.help && !o.version) {
        if (o.server.empty())
            error = "--server is required";
        else if (o.login.empty())
            error = "--login is required";
        else if (o.caption && !o.captionFile.empty())
            error = "--caption and --caption-file exclude each other";
        else if ((!o.onStale.empty() || !o.onRecover.empty()) && !o.staleAfter)
            error = "--on-stale and --on-recover need --stale-after";
        else if (o.sftp && (o.tls || o.passive))
            error = std::string(o.tls ? "--tls and --tls-fingerprint are" : "--passive is") +
                    " for FTP; SFTP always protects the connection";
        else if (!o.sftp && (!o.identityFile.empty() || !o.sshFingerprint.empty()))
            error = "--identity and --ssh-fingerprint need --protocol sftp";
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
    }
    if (mqttWanted)
        o.mqtt = std::move(mqtt);
    return result;
}
