// The run's state told to an MQTT broker, for the tools people watch with (Home Assistant and
// the like): the status file's facts after every frame, the picture when asked, whether the
// program is there at all (a last will), and Home Assistant's discovery messages. The broker is
// spoken to from a thread of the reporter's own: publishing only queues, so a broker that is
// down or slow never holds a picture back.
#pragma once

#include "broadcast/broadcast_options.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

class MqttLink;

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

    const std::string& stateTopic() const;
    const std::string& pictureTopic() const;
    const std::string& availabilityTopic() const;

  private:
    // The connection and all the client's thread touches: the thread holds it too, so that one
    // stuck in a name lookup at the stop is left behind without holding the end of the run.
    std::shared_ptr<MqttLink> link_;
    std::thread thread_;
};

// The default topic prefix and Home Assistant's object id: "qamo/<instance>", where the instance
// is --mqtt-name or the final file name's stem, each character outside [A-Za-z0-9_-] made '_'.
std::string MqttInstanceName(const std::string& name, const std::string& fileName);
