// The run's state told to an MQTT broker, for the tools people watch with (Home Assistant and
// the like): the status file's facts after every frame, the picture when asked, whether the
// program is there at all (a last will), and Home Assistant's discovery messages. The broker is
// spoken to from a thread of the reporter's own: publishing only queues, so a broker that is
// down or slow never holds a picture back.
#pragma once

#include "broadcast/broadcast_options.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;

class MqttReporter
{
  public:
    // `fileName` names the instance when the settings do not; `say` is given each line for the
    // user, from either thread.
    MqttReporter(const MqttSettings& settings, const std::string& fileName,
                 std::function<void(const std::string&)> say);
    // A clean stop: "offline" on the availability topic, then the connection closed. A state the
    // broker has not had yet (a run that ends as it starts) waits a few seconds at most for a
    // connection under way.
    ~MqttReporter();
    MqttReporter(const MqttReporter&) = delete;
    MqttReporter& operator=(const MqttReporter&) = delete;

    // The retained state message (UploadTally::json).
    void publishState(const std::string& json);
    // The retained picture, with --mqtt-picture.
    void publishPicture(const unsigned char* jpeg, size_t size);

    const std::string& stateTopic() const { return stateTopic_; }
    const std::string& pictureTopic() const { return pictureTopic_; }
    const std::string& availabilityTopic() const { return availabilityTopic_; }

  private:
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);

    void network();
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
    std::thread thread_;

    std::mutex mutex_; // what both threads touch
    std::condition_variable changed_;
    bool connected_ = false;
    bool connectedThisTime_ = false; // the current attempt got as far as the broker's yes
    bool stopping_ = false;          // no more attempts; the goodbye is on its way
    std::atomic<bool> ended_{false}; // the thread ends now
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

// The default topic prefix and Home Assistant's object id: "qamo/<instance>", where the instance
// is --mqtt-name or the final file name's stem, each character outside [A-Za-z0-9_-] made '_'.
std::string MqttInstanceName(const std::string& name, const std::string& fileName);
