// Debian's mosquitto broker for tests, on 127.0.0.1 at a free port with a configuration of its
// own (anonymous clients, nothing kept on disk), stopped by its PID; and a subscriber that keeps
// every message it hears.
#pragma once

#include "tests/support/temp_dir.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

struct mosquitto;

class MosquittoBroker
{
  public:
    // On `port`, or a free one.
    explicit MosquittoBroker(int port = 0) : port_(port) {}
    ~MosquittoBroker() { stop(); }
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // False, with error() saying why, when it does not take connections within a few seconds.
    // With `user`, that user must log in with `password`; anonymous clients still may.
    bool start(const std::string& user = std::string(),
               const std::string& password = std::string());
    void stop();
    int port() const { return port_; }
    // Set before start(): the listener speaks TLS only, with this certificate and key.
    std::string certificate, key;
    const std::string& error() const { return error_; }

  private:
    TempDir work_;
    int port_ = 0;
    pid_t pid_ = -1;
    std::string error_;
};

struct MqttMessage {
    std::string topic;
    std::string payload;
    bool retained = false;
};

class MqttSubscriber
{
  public:
    // Subscribes to every topic of the broker at `port`.
    explicit MqttSubscriber(int port);
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    bool subscribed(std::chrono::seconds limit = std::chrono::seconds(10));
    // Waits until `done` holds for the messages heard so far, at most `limit`.
    bool waitFor(const std::function<bool(const std::vector<MqttMessage>&)>& done,
                 std::chrono::seconds limit = std::chrono::seconds(20));
    std::vector<MqttMessage> messages();
    // The payloads heard on `topic`, in order.
    std::vector<std::string> on(const std::string& topic);

  private:
    static void onSubscribe(mosquitto*, void* self, int, int, const int*);
    static void onMessage(mosquitto*, void* self, const struct mosquitto_message* message);

    mosquitto* client_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool subscribed_ = false;
    std::vector<MqttMessage> messages_;
};
