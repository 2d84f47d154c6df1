/*
 * Runs a real mosquitto process as a child and listens to it through libmosquitto. start() writes
 * the configuration into a temporary folder, spawns the broker and polls the port until it
 * accepts. The subscriber has two sides: libmosquitto's network thread fills messages_ and
 * subscribed_ through the static callbacks, while the test's thread waits on changed_ and reads
 * under mutex_. A test starts the broker first, then builds the subscriber on its port, and waits
 * for subscribed() before publishing.
 */
#include "tests/broadcast/mqtt_broker.h"

#include "tests/support/ftp_servers.h"

#include <csignal>
#include <mosquitto.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr const char kMosquitto[] = "/usr/sbin/mosquitto";
constexpr const char kMosquittoPasswd[] = "/usr/bin/mosquitto_passwd";
constexpr std::chrono::seconds kStartLimit(10);
} // namespace

bool MosquittoBroker::start(const std::string& user, const std::string& password)
{
    // Chosen once and kept in port_, so a later start() after stop() listens on the same port.
    if (port_ == 0)
        port_ = FreeLoopbackPort();
    const std::string config = work_.file("mosquitto.conf");
    std::string text = "listener " + std::to_string(port_) +
                       " 127.0.0.1\nallow_anonymous true\npersistence false\nlog_dest stderr\n";
    if (!certificate.empty())
        text += "certfile " + certificate + "\nkeyfile " + key + "\n";
    // Started by root, the broker would turn into the user mosquitto, who cannot read our folder.
    if (::geteuid() == 0)
        text += "user root\n";
    if (!user.empty()) {
        const std::string passwords = work_.file("passwords");
        const pid_t made = SpawnProgram({kMosquittoPasswd, "-c", "-b", passwords, user, password},
                                        work_.file("out"), work_.file("err"), error_);
        int status = 0;
        // Any non-zero status counts as failure, a death by signal as well as an exit code. The
        // child must be reaped before the broker starts, since the broker reads the finished
        // password file.
        if (made <= 0 || ::waitpid(made, &status, 0) != made || status != 0) {
            error_ += "mosquitto_passwd failed: " + ReadFile(work_.file("err"));
            return false;
        }
        text += "password_file " + passwords + "\n";
    }
    WriteFile(config, text);
    pid_ = SpawnProgram({kMosquitto, "-c", config}, work_.file("out"), work_.file("err"), error_);
    if (pid_ <= 0)
        return false;
    const auto limit = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < limit) {
        // WNOHANG gives 0 while the broker runs and its PID once it has ended. That call also
        // reaps it, so pid_ is cleared to keep stop() from signalling a PID that may belong to
        // another process.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "mosquitto ended at once: " + ReadFile(work_.file("err"));
            return false;
        }
        if (ConnectsTo("127.0.0.1", port_))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "mosquitto did not take connections in time: " + ReadFile(work_.file("err"));
    stop();
    return false;
}

void MosquittoBroker::stop()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

MqttSubscriber::MqttSubscriber(int port)
{
    mosquitto_lib_init();
    client_ = mosquitto_new(nullptr, true, this);
    mosquitto_subscribe_callback_set(client_, onSubscribe);
    mosquitto_message_callback_set(client_, onMessage);
    // Runs at each successful connection, so a reconnect subscribes again. By MQTT's rules "#"
    // leaves out topics that begin with "$".
    mosquitto_connect_callback_set(client_, [](mosquitto* m, void*, int rc) {
        if (rc == 0)
            mosquitto_subscribe(m, nullptr, "#", 0);
    });
    mosquitto_connect(client_, "127.0.0.1", port, 30);
    mosquitto_loop_start(client_);
}

MqttSubscriber::~MqttSubscriber()
{
    // The order matters: disconnecting lets the network thread finish, loop_stop without force
    // joins it, and only then may the client and the members its callbacks use go away.
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
}

void MqttSubscriber::onSubscribe(mosquitto*, void* self, int, int, const int*)
{
    auto* s = static_cast<MqttSubscriber*>(self);
    std::lock_guard<std::mutex> lock(s->mutex_);
    s->subscribed_ = true;
    s->changed_.notify_all();
}

void MqttSubscriber::onMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    auto* s = static_cast<MqttSubscriber*>(self);
    std::lock_guard<std::mutex> lock(s->mutex_);
    // Topic and payload are copied because the library frees the message after the callback. The
    // payload is bytes with a length, without a terminator. The broker sets retain on a stored
    // message sent to a new subscription, not on one published later.
    s->messages_.push_back({message->topic,
                            std::string(static_cast<const char*>(message->payload),
                                        static_cast<size_t>(message->payloadlen)),
                            message->retain});
    s->changed_.notify_all();
}

bool MqttSubscriber::subscribed(std::chrono::seconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return subscribed_; });
}

bool MqttSubscriber::waitFor(const std::function<bool(const std::vector<MqttMessage>&)>& done,
                             std::chrono::seconds limit)
{
    // `done` runs with mutex_ held, so it must use its argument: calling messages() or on() from
    // it would deadlock.
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(messages_); });
}

std::vector<MqttMessage> MqttSubscriber::messages()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::vector<std::string> MqttSubscriber::on(const std::string& topic)
{
    std::vector<std::string> payloads;
    for (const MqttMessage& m : messages())
        if (m.topic == topic)
            payloads.push_back(m.payload);
    return payloads;
}
