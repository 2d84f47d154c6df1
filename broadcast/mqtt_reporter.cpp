#include "broadcast/mqtt_reporter.h"

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

constexpr int kKeepAliveSeconds = 30;
// The usual waits between attempts: 1 s, twice as long after each, up to a minute.
constexpr unsigned kFirstReconnectSeconds = 1;
constexpr unsigned kLongestReconnectSeconds = 60;
// A clean stop waits this long for "offline" and the goodbye to reach the broker.
constexpr std::chrono::milliseconds kStopWait(2000);
// Then the client's thread has this long to end: it is woken at once unless a name lookup holds
// it.
constexpr std::chrono::milliseconds kThreadEndWait(500);
// How long the client's thread sleeps on the socket at most while nothing comes or goes:
// libmosquitto wakes it for each message queued and shortens the wait to the next keep-alive.
constexpr int kLongestSleepMs = kKeepAliveSeconds * 1000;
// Messages the broker has not taken yet, at most: a broker that reads slowly gets the newest
// state, not a queue that grows with every picture.
constexpr size_t kMostQueuedBytes = 16u << 20;
constexpr const char kDiscoveryPrefix[] = "homeassistant";
// The availability topic's two words.
const std::string kOnline = "online";
const std::string kOffline = "offline";

std::once_flag g_libraryReady;

std::string stem(const std::string& fileName)
{
    std::string last = fileName.substr(fileName.rfind('/') + 1);
    const size_t dot = last.rfind('.');
    if (dot != std::string::npos && dot > 0)
        last.erase(dot);
    return last;
}

// libmosquitto's sentences end in a full stop; ours go on after them.
std::string withoutFullStop(std::string text)
{
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

// Why an attempt failed, in words that fit in a line.
std::string whyNotConnected(int rc, int error)
{
    if (rc == MOSQ_ERR_ERRNO)
        return std::strerror(error);
    if (rc == MOSQ_ERR_TLS)
        return "no trusted TLS connection (a certificate the system's authorities do not vouch "
               "for, or made out to another name)";
    return withoutFullStop(mosquitto_strerror(rc));
}

// One Home Assistant discovery message: the entity's own keys, then what all share.
std::string discoveryConfig(const std::string& ownKeys, const std::string& uniqueId,
                            const std::string& availability, const std::string& instance)
{
    return "{" + ownKeys + ",\"unique_id\":\"" + uniqueId + "\",\"availability_topic\":\"" +
           availability + "\",\"payload_available\":\"" + kOnline +
           "\",\"payload_not_available\":\"" + kOffline +
           "\",\"device\":{\"identifiers\":[\"qamo_" + instance + "\"],\"name\":\"Qamo " +
           instance + "\",\"manufacturer\":\"Qamo\",\"model\":\"qamo-broadcast\"}}";
}

} // namespace

// The client and what both threads touch. The reporter and the client's thread each hold it.
class MqttLink
{
  public:
    MqttLink(const MqttSettings& settings, const std::string& fileName,
             std::function<void(const std::string&)> say);
    ~MqttLink();

    bool started() const { return started_; }
    // The client's thread.
    void network();
    // The clean stop; true when the client's thread has ended, within a bound.
    bool stop();
    void publishState(const std::string& json);
    void publishPicture(const unsigned char* jpeg, size_t size);

    const std::string& stateTopic() const { return stateTopic_; }
    const std::string& pictureTopic() const { return pictureTopic_; }
    const std::string& availabilityTopic() const { return availabilityTopic_; }

  private:
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);

    void announce();
    // Queues one message; false (and the drop said once) when it cannot go now.
    bool send(const std::string& topic, const void* payload, size_t size, bool retain);
    void sayOnce(bool& said, const std::string& line);

    MqttSettings settings_;
    std::string where_; // "host:port", as the user gave it
    std::string instance_;
    std::string stateTopic_, pictureTopic_, availabilityTopic_;
    std::function<void(const std::string&)> say_;
    mosquitto* client_ = nullptr;
    bool started_ = false;

    std::mutex mutex_; // what both threads touch
    std::condition_variable changed_;
    bool connected_ = false;
    bool connectedThisTime_ = false; // the current attempt got as far as the broker's yes
    bool stopping_ = false;          // no more attempts; the goodbye is on its way
    std::atomic<bool> ended_{false}; // the thread ends now
    bool threadDone_ = false;        // it has ended
    // Where the client's thread is: only while it serves a connection may another thread wake it
    // (libmosquitto's calls that make a connection are not safe beside others).
    enum class Phase { Connecting, Serving, Waiting } phase_ = Phase::Connecting;
    bool stateOwed_ = false; // the newest state has not gone to the broker
    bool everConnected_ = false;
    bool lossSaid_ = false, dropSaid_ = false, backlogSaid_ = false;
    std::string lastState_;
    std::map<int, size_t> queued_; // message id -> bytes not yet written to the broker
    size_t queuedBytes_ = 0;
};

std::string MqttInstanceName(const std::string& name, const std::string& fileName)
{
    std::string instance = name.empty() ? stem(fileName) : name;
    for (char& c : instance)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
            c = '_';
    return instance.empty() ? std::string("camera") : instance;
}

MqttLink::MqttLink(const MqttSettings& settings, const std::string& fileName,
                   std::function<void(const std::string&)> say)
    : settings_(settings), where_(settings.host + ":" + std::to_string(settings.port)),
      instance_(MqttInstanceName(settings.name, fileName)), say_(std::move(say))
{
    const std::string prefix = settings_.topic.empty() ? "qamo/" + instance_ : settings_.topic;
    stateTopic_ = prefix + "/state";
    pictureTopic_ = prefix + "/picture";
    availabilityTopic_ = prefix + "/availability";

    std::call_once(g_libraryReady, [] { mosquitto_lib_init(); });
    // A client id of the library's choosing: two runs of one name would otherwise throw each
    // other off the broker, in turn, for ever.
    client_ = mosquitto_new(nullptr, true, this);
    if (!client_) {
        say_("MQTT: cannot start the client: out of memory; the state is not sent");
        return;
    }
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(client_, onConnect);
    mosquitto_disconnect_callback_set(client_, onDisconnect);
    mosquitto_publish_callback_set(client_, onPublish);
    // Publishing from the run's thread only queues; the client's own thread writes.
    mosquitto_threaded_set(client_, true);
    // Subscribers learn at once that the program is gone, however it went.
    mosquitto_will_set(client_, availabilityTopic_.c_str(), int(kOffline.size()), kOffline.data(),
                       1, true);
    int rc = MOSQ_ERR_SUCCESS;
    if (!settings_.login.empty())
        rc = mosquitto_username_pw_set(
            client_, settings_.login.c_str(),
            settings_.password.empty() ? nullptr : settings_.password.text().c_str());
    // The system's authorities, the broker's name checked against its certificate.
    if (rc == MOSQ_ERR_SUCCESS && settings_.tls)
        rc = mosquitto_int_option(client_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    if (rc != MOSQ_ERR_SUCCESS) {
        say_(std::string("MQTT: cannot set up the client: ") + mosquitto_strerror(rc) +
             "; the state is not sent");
        return;
    }
    started_ = true;
}

MqttLink::~MqttLink()
{
    if (client_)
        mosquitto_destroy(client_);
}

bool MqttLink::stop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    // A run that ends as it starts (a source that does not start, a login refused): the
    // broker still hears why, from the connection under way.
    if (stateOwed_)
        changed_.wait_for(lock, kStopWait,
                          [this] { return connected_ || phase_ == Phase::Waiting; });
    if (connected_) {
        mosquitto_publish(client_, nullptr, availabilityTopic_.c_str(), int(kOffline.size()),
                          kOffline.data(), 1, true);
        mosquitto_disconnect(client_);
        changed_.wait_for(lock, kStopWait, [this] { return !connected_; });
    }
    // A broker that never took the goodbye does not hold the end of the run. A thread that
    // sleeps on the connection is woken by what the disconnect queues.
    ended_ = true;
    if (phase_ == Phase::Serving)
        mosquitto_disconnect(client_);
    changed_.notify_all();
    // Nor does a name lookup, which nothing can cut short: the thread is left to end by itself
    // and says nothing more.
    if (changed_.wait_for(lock, kThreadEndWait, [this] { return threadDone_; }))
        return true;
    say_ = [](const std::string&) {};
    return false;
}

// The client's thread: connects, and after a failure or a lost connection tries again after
// the usual waits (1 s, twice as long each time, at most a minute; 1 s again once connected).
// libmosquitto's own thread is not used: it gives up for good after a first attempt that fails.
// The first attempt is made even when the run is already ending, for the state it owes.
void MqttLink::network()
{
    std::chrono::seconds wait(kFirstReconnectSeconds);
    bool first = true;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ended_) {
        connectedThisTime_ = false;
        phase_ = Phase::Connecting;
        lock.unlock();
        int rc = first ? mosquitto_connect_async(client_, settings_.host.c_str(), settings_.port,
                                                 kKeepAliveSeconds)
                       : mosquitto_reconnect_async(client_);
        first = false;
        int error = errno;
        lock.lock();
        if (rc == MOSQ_ERR_SUCCESS && !ended_) {
            phase_ = Phase::Serving;
            lock.unlock();
            while (rc == MOSQ_ERR_SUCCESS && !ended_) {
                rc = mosquitto_loop(client_, kLongestSleepMs, 1);
                error = errno;
            }
            lock.lock();
        }
        phase_ = Phase::Waiting;
        changed_.notify_all();
        if (stopping_)
            break;
        if (connectedThisTime_)
            wait = std::chrono::seconds(kFirstReconnectSeconds);
        else
            sayOnce(lossSaid_, "MQTT: cannot reach the broker " + where_ + ": " +
                                   whyNotConnected(rc, error) + "; trying again");
        if (changed_.wait_for(lock, wait, [this] { return stopping_; }))
            break;
        wait = std::min(wait * 2, std::chrono::seconds(kLongestReconnectSeconds));
    }
    threadDone_ = true;
    changed_.notify_all();
}

void MqttLink::sayOnce(bool& said, const std::string& line)
{
    if (said)
        return;
    said = true;
    say_(line);
}

void MqttLink::onConnect(mosquitto*, void* self, int rc)
{
    auto* r = static_cast<MqttLink*>(self);
    std::lock_guard<std::mutex> lock(r->mutex_);
    if (rc != 0) {
        // The broker said no (a login it refuses, a client id it will not take).
        r->sayOnce(r->lossSaid_, "MQTT: the broker " + r->where_ + " refused the connection: " +
                                     withoutFullStop(mosquitto_connack_string(rc)) +
                                     "; trying again");
        return;
    }
    r->connected_ = r->connectedThisTime_ = true;
    r->changed_.notify_all();
    r->queued_.clear();
    r->queuedBytes_ = 0;
    r->say_(std::string("MQTT: connected to ") + r->where_ + (r->everConnected_ ? " again" : "") +
            "; state on " + r->stateTopic_);
    r->everConnected_ = true;
    r->lossSaid_ = r->dropSaid_ = r->backlogSaid_ = false;
    r->announce();
}

void MqttLink::onDisconnect(mosquitto*, void* self, int rc)
{
    auto* r = static_cast<MqttLink*>(self);
    std::lock_guard<std::mutex> lock(r->mutex_);
    const bool wasConnected = r->connected_;
    r->connected_ = false;
    r->changed_.notify_all();
    // An attempt that never got that far is said by the thread that made it.
    if (rc != 0 && wasConnected && !r->stopping_)
        r->sayOnce(r->lossSaid_, "MQTT: lost the connection to " + r->where_ + "; trying again");
}

void MqttLink::onPublish(mosquitto*, void* self, int mid)
{
    auto* r = static_cast<MqttLink*>(self);
    std::lock_guard<std::mutex> lock(r->mutex_);
    if (const auto it = r->queued_.find(mid); it != r->queued_.end()) {
        r->queuedBytes_ -= it->second;
        r->queued_.erase(it);
    }
    // The broker has caught up: a slow spell after this one is said again.
    if (r->queued_.empty())
        r->backlogSaid_ = false;
}

// After each connection: present (unless the run is already ending), what the run is (Home
// Assistant's discovery), and the newest state for a broker that kept nothing. Called with the
// lock held.
void MqttLink::announce()
{
    if (!stopping_)
        send(availabilityTopic_, kOnline.data(), kOnline.size(), true);
    const std::string id = "qamo_" + instance_;
    struct Entity {
        const char* component;
        const char* object;
        std::string keys;
    };
    std::vector<Entity> entities = {
        {"sensor", "last_upload",
         "\"name\":\"Last upload\",\"state_topic\":\"" + stateTopic_ +
             "\",\"value_template\":\"{{ value_json.lastUpload "
             "}}\",\"device_class\":\"timestamp\""},
        {"sensor", "sent",
         "\"name\":\"Pictures sent\",\"state_topic\":\"" + stateTopic_ +
             "\",\"value_template\":\"{{ value_json.sent "
             "}}\",\"state_class\":\"total_increasing\""},
        {"sensor", "failed",
         "\"name\":\"Pictures failed\",\"state_topic\":\"" + stateTopic_ +
             "\",\"value_template\":\"{{ value_json.failed }}\","
             "\"state_class\":\"total_increasing\""},
    };
    if (settings_.picture)
        entities.push_back(
            {"camera", "picture", "\"name\":\"Picture\",\"topic\":\"" + pictureTopic_ + "\""});
    for (const Entity& e : entities) {
        const std::string topic = std::string(kDiscoveryPrefix) + "/" + e.component + "/" + id +
                                  "/" + e.object + "/config";
        const std::string config =
            discoveryConfig(e.keys, id + "_" + e.object, availabilityTopic_, instance_);
        send(topic, config.data(), config.size(), true);
    }
    if (!lastState_.empty())
        stateOwed_ = !send(stateTopic_, lastState_.data(), lastState_.size(), true);
}

bool MqttLink::send(const std::string& topic, const void* payload, size_t size, bool retain)
{
    if (!connected_) {
        sayOnce(dropSaid_,
                "MQTT: not connected to " + where_ + "; messages are dropped until it is");
        return false;
    }
    if (queuedBytes_ + size > kMostQueuedBytes) {
        sayOnce(backlogSaid_, "MQTT: the broker " + where_ +
                                  " takes messages more slowly than they come; some are dropped");
        return false;
    }
    int mid = 0;
    const int rc =
        mosquitto_publish(client_, &mid, topic.c_str(), static_cast<int>(size), payload, 0, retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        sayOnce(dropSaid_,
                "MQTT: a message to " + where_ + " was dropped: " + mosquitto_strerror(rc));
        return false;
    }
    queued_[mid] = size;
    queuedBytes_ += size;
    return true;
}

void MqttLink::publishState(const std::string& json)
{
    if (!started_)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    lastState_ = json;
    stateOwed_ = !send(stateTopic_, lastState_.data(), lastState_.size(), true);
}

void MqttLink::publishPicture(const unsigned char* jpeg, size_t size)
{
    if (!started_ || !settings_.picture)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    send(pictureTopic_, jpeg, size, true);
}

MqttReporter::MqttReporter(const MqttSettings& settings, const std::string& fileName,
                           std::function<void(const std::string&)> say)
    : link_(std::make_shared<MqttLink>(settings, fileName, std::move(say)))
{
    if (link_->started())
        thread_ = std::thread([link = link_] { link->network(); });
}

MqttReporter::~MqttReporter()
{
    if (!thread_.joinable())
        return;
    if (link_->stop())
        thread_.join();
    else
        thread_.detach();
}

void MqttReporter::publishState(const std::string& json)
{
    link_->publishState(json);
}

void MqttReporter::publishPicture(const unsigned char* jpeg, size_t size)
{
    link_->publishPicture(jpeg, size);
}

const std::string& MqttReporter::stateTopic() const
{
    return link_->stateTopic();
}

const std::string& MqttReporter::pictureTopic() const
{
    return link_->pictureTopic();
}

const std::string& MqttReporter::availabilityTopic() const
{
    return link_->availabilityTopic();
}
