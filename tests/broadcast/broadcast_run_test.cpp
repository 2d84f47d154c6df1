// qamo-broadcast's run in this process, on a scripted destination and a capture driver that
// stops as it is told: what the runner decides, said on standard error and counted.
#include "broadcast/broadcast_run.h"

#include "broadcast/mqtt_reporter.h"
#include "platform/private_temp_dir.h"
#include "tests/app/scripted_destination.h"
#include "tests/broadcast/mqtt_broker.h"
#include "tests/capture/fake_capture_driver.h"
#include "tests/image/jpeg_test_support.h"
#include "tests/support/ftp_servers.h"
#include "tests/support/test_certificates.h"
#include "tests/support/temp_dir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <condition_variable>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace
{

class BroadcastRunTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(MakePrivateTempDir(error)) << error;
        auto scripted = std::make_unique<ScriptedDestination>();
        destination_ = scripted.get();
        core_ = std::make_unique<AppCore>(std::move(scripted));
        core_->m_nCapRate = 20000; // a frame every 20 ms
        options_.server = "scripted";
        options_.retry = true;
        options_.frames = 3;
        driver_.frameWidth = 64;
        driver_.frameHeight = 48;
    }
    void TearDown() override { RemovePrivateTempDir(); }

    // The run's exit code; its standard error in `said_`.
    int run()
    {
        const ServerLogin login{"scripted", 21, "qamo", std::string("pw"), "cam.jpg", true};
        StatusFile status(dir_.file("status.json"));
        testing::internal::CaptureStderr();
        const int code = RunBroadcast(*core_, driver_, options_, login, status);
        said_ = testing::internal::GetCapturedStderr();
        return code;
    }
    bool said(const std::string& line) const { return said_.find(line) != std::string::npos; }

    TempDir dir_;
    ScriptedDestination* destination_ = nullptr;
    std::unique_ptr<AppCore> core_;
    FakeCaptureDriver driver_;
    BroadcastOptions options_;
    std::string said_;
};

// A frame that fails: the wait, the login again, and the frames go on.
TEST_F(BroadcastRunTest, AFailedFrameWaitsLogsInAgainAndGoesOn)
{
    destination_->publishes = {{}, ScriptedFailure(FtpStep::Upload, FtpProblem::SendStalled)};
    EXPECT_EQ(run(), kExitOk) << said_;
    EXPECT_EQ(destination_->openCount, 2);
    EXPECT_EQ(destination_->publishCount, 4);
    for (const char* line :
         {"frame 2 failed", "qamo-broadcast: trying again in 1 s",
          "qamo-broadcast: connecting to scripted again",
          "qamo-broadcast: logged in again; uploading", "frames uploaded: 3, frames failed: 1"})
        EXPECT_TRUE(said(line)) << line << "\n" << said_;
    EXPECT_EQ(DecodeJpeg(destination_->lastPicture).width, 64);
}

// Without --retry the failed frame ends the run; a refused first login ends it with its own code.
TEST_F(BroadcastRunTest, WithoutRetryTheFirstFailureEndsTheRun)
{
    options_.retry = false;
    destination_->publishes = {ScriptedFailure(FtpStep::Upload)};
    EXPECT_EQ(run(), kExitFrameFailed) << said_;
    EXPECT_EQ(destination_->openCount, 1);

    destination_->opens = {ScriptedFailure(FtpStep::Login, FtpProblem::LoginRefused)};
    destination_->publishCount = 0;
    options_.retry = true;
    EXPECT_EQ(run(), kExitLoginRefused) << said_;
    EXPECT_EQ(destination_->publishCount, 0);
    EXPECT_TRUE(said("Login Error: Incorrect Login")) << said_;
}

// A camera that stops: the picture that says so goes up once, the source starts again after the
// wait, and its frames go up after it.
TEST_F(BroadcastRunTest, ALostCameraIsToldOnTheServerAndStartedAgain)
{
    driver_.endAfter = 2;
    EXPECT_EQ(run(), kExitOk) << said_;
    EXPECT_EQ(destination_->publishCount, 4) << "three frames and the offline picture";
    EXPECT_EQ(driver_.starts, 2);
    for (const char* line : {"qamo-broadcast: uploaded a picture that says: Camera offline since",
                             "qamo-broadcast: starting the capture source again",
                             "qamo-broadcast: the capture source delivers again"})
        EXPECT_TRUE(said(line)) << line << "\n" << said_;
}

// A stop request during the wait ends it: no login again, nothing more sent.
TEST_F(BroadcastRunTest, AStopDuringTheWaitEndsTheRun)
{
    StopBroadcastOnSignals();
    destination_->publishes = {ScriptedFailure(FtpStep::Upload)};
    destination_->onPublish = [] { QTimer::singleShot(100, [] { std::raise(SIGTERM); }); };
    EXPECT_EQ(run(), kExitOk) << said_;
    EXPECT_TRUE(said("qamo-broadcast: trying again in 1 s")) << said_;
    EXPECT_FALSE(said("connecting to scripted again")) << said_;
    EXPECT_EQ(destination_->openCount, 1);
    EXPECT_EQ(destination_->publishCount, 1);
}

} // namespace

namespace
{
// The service manager's socket: every datagram the run sends to it, read as it comes (a
// datagram socket queues only a few).
class NotifySocket
{
  public:
    explicit NotifySocket(const std::string& path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        timeval slice{0, 50000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
        ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
        reader_ = std::thread([this] {
            char buffer[4096];
            while (!done_) {
                const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
                if (n > 0) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    messages_.emplace_back(buffer, static_cast<size_t>(n));
                }
            }
        });
    }
    ~NotifySocket()
    {
        done_ = true;
        reader_.join();
        ::unsetenv("NOTIFY_SOCKET");
        ::close(fd_);
    }
    bool bound() const { return bound_; }
    std::vector<std::string> messages()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the last one read
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

  private:
    int fd_ = -1;
    bool bound_ = false;
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::vector<std::string> messages_;
    std::thread reader_;
};

// Under systemd: ready with the first picture, the tally's line after every frame and what
// failed after a failure, the watchdog told while the run goes on, and the stop; every message
// holds only lines of the protocol's keys, whatever a server said.
TEST_F(BroadcastRunTest, TheServiceManagerHearsReadyTheStatusTheWatchdogAndTheStop)
{
    NotifySocket manager(dir_.file("notify"));
    ASSERT_TRUE(manager.bound());
    ::setenv("WATCHDOG_USEC", "200000", 1);
    FtpOutcome refused = ScriptedFailure(FtpStep::Upload, FtpProblem::BadReply);
    refused.command = "STOR cam.jpg.tmp";
    refused.reply = "553 No.\r\nSTATUS=forged";
    destination_->publishes = {{}, refused};
    EXPECT_EQ(run(), kExitOk) << said_;
    ::unsetenv("WATCHDOG_USEC");

    const std::vector<std::string> messages = manager.messages();
    const auto ready = std::find_if(messages.begin(), messages.end(), [](const std::string& m) {
        return m.find("READY=1") != std::string::npos;
    });
    ASSERT_NE(ready, messages.end());
    EXPECT_EQ(ready->rfind("READY=1\nSTATUS=Last upload ", 0), 0u) << *ready;
    EXPECT_EQ(messages.back(), "STOPPING=1");
    std::vector<std::string> statuses;
    int pings = 0;
    for (const std::string& m : messages) {
        for (size_t at = 0; at < m.size();) {
            const size_t end = std::min(m.find('\n', at), m.size());
            const std::string line = m.substr(at, end - at);
            at = end + 1;
            if (line.rfind("STATUS=", 0) == 0)
                statuses.push_back(line);
            else if (line == "WATCHDOG=1")
                ++pings;
            else
                EXPECT_TRUE(line == "READY=1" || line == "STOPPING=1") << line;
        }
    }
    EXPECT_GE(pings, 1);
    ASSERT_EQ(statuses.size(), 4u) << "three frames sent and one failed";
    EXPECT_NE(statuses[1].find("1 sent \u00b7 1 failed"), std::string::npos) << statuses[1];
    EXPECT_NE(statuses[1].find("refused \"STOR cam.jpg.tmp\": 553 No."), std::string::npos)
        << statuses[1];
    EXPECT_NE(statuses[3].find("3 sent \u00b7 1 failed"), std::string::npos) << statuses[3];
}
} // namespace

namespace
{
// A server that stays away longer than --stale-after: the stale command runs once with the
// facts, and the recover command once the pictures go up again.
TEST_F(BroadcastRunTest, AStalePictureAndItsReturnRunTheUsersCommands)
{
    const std::string log = dir_.file("events");
    const std::string script = dir_.file("tell");
    std::ofstream(script) << "#!/bin/sh\necho \"$QAMO_EVENT|$QAMO_SERVER|$QAMO_FILE|"
                             "${QAMO_LAST_UPLOAD:+some}|$QAMO_REASON\" >> "
                          << log << "\n";
    ::chmod(script.c_str(), 0700);
    options_.staleAfter = std::chrono::seconds(1);
    options_.onStale = script;
    options_.onRecover = script + " recovered";
    options_.frames = 1;
    destination_->publishes = {ScriptedFailure(FtpStep::Upload, FtpProblem::SendStalled),
                               ScriptedFailure(FtpStep::Upload, FtpProblem::SendStalled)};
    EXPECT_EQ(run(), kExitOk) << said_;
    EXPECT_TRUE(said("qamo-broadcast: no picture has gone up for 1 s")) << said_;
    EXPECT_TRUE(said("qamo-broadcast: pictures go up again")) << said_;
    std::ifstream in(log);
    std::string stale, recovered, more;
    std::getline(in, stale);
    std::getline(in, recovered);
    EXPECT_EQ(stale.rfind("stale|scripted|cam.jpg||", 0), 0u) << stale;
    EXPECT_NE(stale.find("took no data"), std::string::npos) << "the last failure: " << stale;
    EXPECT_EQ(recovered.rfind("recovered|scripted|cam.jpg|some|", 0), 0u) << recovered;
    EXPECT_FALSE(std::getline(in, more)) << "each once: " << more;
}
} // namespace

namespace
{
// Debian's mosquitto broker hears of every frame: the retained state, the picture, Home
// Assistant's discovery, online and offline; one that is down or silent holds no picture back.
QJsonObject parsed(const std::string& text)
{
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(text.data(), int(text.size())), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

MqttSettings localBroker()
{
    MqttSettings mqtt;
    mqtt.host = "127.0.0.1";
    return mqtt;
}

// A subscriber there all along hears online, a state after every frame and failure, the picture
// and offline at the clean stop; one that comes later gets the retained state, a picture that
// decodes, and discovery messages that tie the entities to the topics and one device.
TEST_F(BroadcastRunTest, TheBrokerHoldsTheStateThePictureAndTheDiscoveryOfTheRun)
{
    options_.mqtt = localBroker();
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error();
    options_.mqtt->port = broker.port();
    options_.mqtt->picture = true;
    destination_->publishes = {{}, ScriptedFailure(FtpStep::Upload, FtpProblem::SendStalled)};
    MqttSubscriber early(broker.port());
    ASSERT_TRUE(early.subscribed());
    // The first frame waits for the connection, as a broker that is up gets every state.
    destination_->onPublish = [&early] {
        early.waitFor([](const std::vector<MqttMessage>& m) {
            return std::any_of(m.begin(), m.end(), [](const MqttMessage& one) {
                return one.topic == "qamo/cam/availability";
            });
        });
    };
    EXPECT_EQ(run(), kExitOk) << said_;
    EXPECT_EQ(count(said_, "qamo-broadcast: MQTT: connected to 127.0.0.1:" +
                               std::to_string(broker.port()) + "; state on qamo/cam/state"),
              1u)
        << said_;
    ASSERT_TRUE(early.waitFor([](const std::vector<MqttMessage>& m) {
        return !m.empty() && m.back().payload == "offline";
    })) << said_;
    EXPECT_EQ(early.on("qamo/cam/availability"), (std::vector<std::string>{"online", "offline"}));
    const std::vector<std::string> states = early.on("qamo/cam/state");
    ASSERT_GE(states.size(), 4u) << "three frames sent and one failed";
    EXPECT_EQ(parsed(states.back())["sent"].toInt(), 3);

    MqttSubscriber late(broker.port());
    ASSERT_TRUE(late.waitFor([](const std::vector<MqttMessage>& m) { return m.size() >= 7; }));
    std::map<std::string, MqttMessage> retained;
    for (const MqttMessage& m : late.messages()) {
        EXPECT_TRUE(m.retained) << m.topic;
        retained[m.topic] = m;
    }
    const QJsonObject state = parsed(retained["qamo/cam/state"].payload);
    EXPECT_EQ(state["sent"].toInt(), 3);
    EXPECT_EQ(state["failed"].toInt(), 1);
    EXPECT_FALSE(state["lastUpload"].toString().isEmpty());
    EXPECT_NE(state["lastError"].toString().toStdString().find("took no data"), std::string::npos);
    const std::string& picture = retained["qamo/cam/picture"].payload;
    EXPECT_EQ(std::vector<BYTE>(picture.begin(), picture.end()), destination_->lastPicture);
    const DecodedJpeg jpeg = DecodeJpeg(destination_->lastPicture);
    EXPECT_TRUE(jpeg.error.empty() && jpeg.complete) << jpeg.error;
    EXPECT_EQ(jpeg.width, 64);
    EXPECT_EQ(retained["qamo/cam/availability"].payload, "offline");

    struct Entity {
        const char* topic;
        const char* key;   // the entity's topic key
        const char* value; // its topic
        const char* template_;
    };
    const Entity entities[] = {
        {"homeassistant/camera/qamo_cam/picture/config", "topic", "qamo/cam/picture", nullptr},
        {"homeassistant/sensor/qamo_cam/last_upload/config", "state_topic", "qamo/cam/state",
         "{{ value_json.lastUpload }}"},
        {"homeassistant/sensor/qamo_cam/sent/config", "state_topic", "qamo/cam/state",
         "{{ value_json.sent }}"},
        {"homeassistant/sensor/qamo_cam/failed/config", "state_topic", "qamo/cam/state",
         "{{ value_json.failed }}"},
    };
    std::set<std::string> uniqueIds;
    for (const Entity& e : entities) {
        SCOPED_TRACE(e.topic);
        ASSERT_EQ(retained.count(e.topic), 1u);
        const QJsonObject config = parsed(retained[e.topic].payload);
        EXPECT_EQ(config[e.key].toString().toStdString(), e.value);
        if (e.template_) {
            EXPECT_EQ(config["value_template"].toString().toStdString(), e.template_);
        }
        EXPECT_EQ(config["availability_topic"].toString(), "qamo/cam/availability");
        EXPECT_EQ(config["device"].toObject()["identifiers"].toArray().at(0).toString(),
                  "qamo_cam");
        uniqueIds.insert(config["unique_id"].toString().toStdString());
    }
    EXPECT_EQ(uniqueIds.size(), 4u);
    EXPECT_EQ(parsed(retained["homeassistant/sensor/qamo_cam/last_upload/config"].payload)
                  ["device_class"]
                      .toString(),
              "timestamp");
}

// A socket that takes connections into its backlog and never answers: a broker that hangs.
class SilentListener
{
  public:
    SilentListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd_, 8) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    int port() const { return port_; }
    int fd() const { return fd_; }

  private:
    int fd_;
    int port_ = 0;
};

// A broker that is not there, or that never answers: every frame goes up all the same, the
// state is dropped with one line, and the run ends as it would without MQTT.
TEST_F(BroadcastRunTest, ABrokerThatIsDownOrSilentHoldsNoPictureBack)
{
    options_.mqtt = localBroker();
    SilentListener silent;
    ASSERT_NE(silent.port(), 0);
    struct Case {
        const char* what;
        int port;
        size_t unreachableSaid; // the first attempt's refusal, said once
    };
    for (const Case& c :
         {Case{"down", FreeLoopbackPort(), 1}, Case{"silent", silent.port(), 0}}) {
        SCOPED_TRACE(c.what);
        options_.mqtt->port = c.port;
        options_.mqtt->picture = true;
        options_.frames = 5;
        destination_->publishCount = 0;
        EXPECT_EQ(run(), kExitOk) << said_;
        EXPECT_EQ(destination_->publishCount, 5);
        EXPECT_NE(said_.find("frames uploaded: 5, frames failed: 0"), std::string::npos) << said_;
        EXPECT_EQ(count(said_, "qamo-broadcast: MQTT: not connected to 127.0.0.1:" +
                                   std::to_string(c.port) + "; messages are dropped until it is"),
                  1u)
            << said_;
        EXPECT_EQ(count(said_, "qamo-broadcast: MQTT: cannot reach the broker 127.0.0.1:" +
                                   std::to_string(c.port) + ": Connection refused; trying again"),
                  c.unreachableSaid)
            << said_;
        EXPECT_EQ(count(said_, "MQTT: connected"), 0u) << said_;
    }
}

// A broker that comes up while the run goes on is found after the waits, and gets the state of
// the frames after it.
TEST_F(BroadcastRunTest, ABrokerThatComesUpLaterIsConnectedToAndGetsTheState)
{
    options_.mqtt = localBroker();
    options_.mqtt->port = FreeLoopbackPort();
    options_.frames = 4;
    MosquittoBroker broker(options_.mqtt->port);
    std::optional<MqttSubscriber> subscriber;
    destination_->onPublish = [&] {
        if (destination_->publishCount != 2)
            return;
        ASSERT_TRUE(broker.start()) << broker.error();
        subscriber.emplace(broker.port());
        EXPECT_TRUE(subscriber->waitFor([](const std::vector<MqttMessage>& m) {
            return !m.empty() && m.back().payload == "online";
        }));
    };
    EXPECT_EQ(run(), kExitOk) << said_;
    EXPECT_EQ(destination_->publishCount, 4);
    EXPECT_EQ(count(said_, "qamo-broadcast: MQTT: connected to 127.0.0.1:" +
                               std::to_string(broker.port())),
              1u)
        << said_;
    ASSERT_TRUE(subscriber);
    ASSERT_TRUE(subscriber->waitFor([](const std::vector<MqttMessage>& m) {
        return !m.empty() && m.back().payload == "offline";
    }));
    EXPECT_EQ(parsed(subscriber->on("qamo/cam/state").back())["sent"].toInt(), 4);
}

// mqtts:// takes only a broker whose certificate the system's authorities vouch for, made out
// to the name the broker was given.
TEST_F(BroadcastRunTest, ATlsBrokerIsTakenOnlyWithACertificateTrustedForItsName)
{
    const TestCertificates certificates = MakeTestCertificates(dir_.path());
    ASSERT_TRUE(certificates.error.empty()) << certificates.error;
    TrustedAuthorities trusted(certificates.authority);
    struct Case {
        const char* what;
        std::string certificate, key;
        bool taken;
    };
    const Case cases[] = {
        {"signed by a trusted authority", certificates.bySigned, certificates.bySignedKey, true},
        {"signing itself", certificates.selfSigned, certificates.selfSignedKey, false},
        {"made out to another name", certificates.otherName, certificates.otherNameKey, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MosquittoBroker broker;
        broker.certificate = c.certificate;
        broker.key = c.key;
        ASSERT_TRUE(broker.start()) << broker.error();
        options_.mqtt = localBroker();
        options_.mqtt->tls = true;
        options_.mqtt->port = broker.port();
        options_.frames = 2;
        // Time for the handshake to end either way before the run does.
        destination_->onPublish = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
        EXPECT_EQ(run(), kExitOk) << said_;
        EXPECT_EQ(count(said_, "MQTT: connected to"), c.taken ? 1u : 0u) << said_;
        if (!c.taken) {
            EXPECT_NE(said_.find("MQTT: cannot reach the broker 127.0.0.1:" +
                                 std::to_string(broker.port()) + ": no trusted TLS connection"),
                      std::string::npos)
                << said_;
        }
    }
}

// A broker that says yes to the connection and then reads nothing more.
class StalledBroker
{
  public:
    StalledBroker() : silent_(), fd_(silent_.fd())
    {
        // A small window that does not grow: what the broker does not read piles up at once.
        const int window = 64 * 1024;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        thread_ = std::thread([this] {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 10000) != 1)
                return;
            client_ = ::accept(fd_, nullptr, nullptr);
            char connect[1024];
            p = {client_, POLLIN, 0};
            if (::poll(&p, 1, 10000) != 1 || ::read(client_, connect, sizeof connect) <= 0)
                return;
            const unsigned char connack[] = {0x20, 0x02, 0x00, 0x00};
            [[maybe_unused]] const ssize_t n = ::write(client_, connack, sizeof connack);
        });
    }
    ~StalledBroker()
    {
        thread_.join();
        if (client_ >= 0)
            ::close(client_);
    }
    int port() const { return silent_.port(); }

  private:
    SilentListener silent_;
    int fd_;
    int client_ = -1;
    std::thread thread_;
};

// What such a broker has not taken stays bounded: the rest is dropped with one line, publishing
// never waits for it, and the run's end does not wait for its goodbye for long.
TEST(MqttReporter, ABrokerThatStopsReadingGetsDropsNotAGrowingQueue)
{
    StalledBroker broker;
    MqttSettings mqtt = localBroker();
    mqtt.port = broker.port();
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> said;
    {
        MqttReporter reporter(mqtt, "cam.jpg", [&](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            said.push_back(line);
            changed.notify_all();
        });
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] {
                return !said.empty() && said.back().rfind("MQTT: connected to", 0) == 0;
            }));
        }
        const std::string state(1 << 20, 'x');
        for (int i = 0; i < 96; ++i)
            reporter.publishState(state);
    }
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(std::count(said.begin(), said.end(),
                         "MQTT: the broker 127.0.0.1:" + std::to_string(broker.port()) +
                             " takes messages more slowly than they come; some are dropped"),
              1)
        << said.back();
}

// The default names: the instance is the final file name's stem (or --mqtt-name), made fit for a
// topic level and a Home Assistant id.
TEST(MqttInstanceName, ComesFromTheNameOrTheFileNamesStem)
{
    const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
        {{"", "pics/cam.jpg"}, "cam"},
        {{"", "sky cam+#/x.y.jpg"}, "x_y"},
        {{"", "roof+#cam.jpg"}, "roof__cam"},
        {{"garden/north", "cam.jpg"}, "garden_north"},
        {{"", ".jpg"}, "_jpg"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(MqttInstanceName(in.first, in.second), out) << in.first << " " << in.second;
}

} // namespace

namespace
{
// A failed archive copy is said in one line and in the status file; the live pictures go up
// all the same, without a login again, and the run ends well. The next copy is tried with the
// next picture due.
TEST_F(BroadcastRunTest, AFailedArchiveCopyFailsNoLivePicture)
{
    core_->m_strArchiveName = "archive/%Y/%m/%d/cam-%H%M%S.jpg";
    core_->m_strArchiveEvery = "1";
    destination_->archiveCopies = {ScriptedFailure(FtpStep::Upload, FtpProblem::SendStalled)};
    options_.retry = false;
    EXPECT_EQ(run(), kExitOk) << said_;
    EXPECT_EQ(destination_->publishCount, 3);
    EXPECT_EQ(destination_->openCount, 1);
    ASSERT_EQ(destination_->archived.size(), 3u);
    EXPECT_TRUE(said("qamo-broadcast: The archive copy \"" + destination_->archived[0] +
                     "\" did not go up (the live picture did): The server took no data"))
        << said_;
    EXPECT_TRUE(said("frames uploaded: 3, frames failed: 0")) << said_;
    std::ifstream in(dir_.file("status.json"));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const QJsonObject copy = parsed(text)["lastArchiveCopy"].toObject();
    EXPECT_EQ(copy["name"].toString().toStdString(), destination_->archived[2]) << text;
    EXPECT_TRUE(copy["error"].isNull()) << "the last copy went up: " << text;
}
} // namespace

namespace
{
// A copy that fails so that the session closes under it (a wait cut, the server gone): the
// next live picture logs in again first rather than failing, even without --retry.
TEST_F(BroadcastRunTest, ASessionClosedByAFailedCopyIsLoggedInAgainBeforeTheNextPicture)
{
    core_->m_strArchiveName = "cam-%Y%m%d-%H%M%S.jpg";
    core_->m_strArchiveEvery = "1";
    options_.retry = false;
    destination_->archiveCopies = {ScriptedFailure(FtpStep::Upload, FtpProblem::NoReply)};
    destination_->onPublishAs = [this] {
        if (destination_->archived.size() == 1)
            destination_->opened = false;
    };
    EXPECT_EQ(run(), kExitOk) << said_;
    EXPECT_EQ(destination_->openCount, 2) << said_;
    EXPECT_EQ(destination_->publishCount, 3);
}
} // namespace
