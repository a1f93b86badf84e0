/*
 * Wraps one mosquitto client whose network loop runs on its own thread. The constructor starts an
 * asynchronous connect; on_connect subscribes once the broker accepts, on_subscribe raises the
 * subscribed flag, and on_message appends each delivery to the journal. The callbacks reach this
 * object through the client's user data. The mutex lets tests read copies while messages still
 * arrive. The destructor stops the loop before the client is destroyed, so no callback runs on a
 * dead object.
 */
#include "tests/support/mqtt_subscriber.h"

#include <mosquitto.h>

MqttSubscriber::MqttSubscriber(int port, std::string filter, const std::string& ca_file) : filter_(std::move(filter)) {
    mosquitto_lib_init();
    // A clean session, with this object as user data for the static callbacks to cast back.
    client_ = mosquitto_new(nullptr, true, this);
    mosquitto_connect_callback_set(client_, on_connect);
    mosquitto_subscribe_callback_set(client_, on_subscribe);
    mosquitto_message_callback_set(client_, on_message);
    mosquitto_int_option(client_, MOSQ_OPT_TCP_NODELAY, 1);
    if (!ca_file.empty()) mosquitto_tls_set(client_, ca_file.c_str(), nullptr, nullptr, nullptr, nullptr);
    // Returns at once; the loop thread started next finishes the connect and calls on_connect. The
    // keepalive is 30 seconds.
    mosquitto_connect_async(client_, "127.0.0.1", port, 30);
    mosquitto_loop_start(client_);
}

MqttSubscriber::~MqttSubscriber() {
    mosquitto_disconnect(client_);
    // Forced, so the loop thread is stopped even if the disconnect has not gone through.
    mosquitto_loop_stop(client_, true);
    mosquitto_destroy(client_);
    mosquitto_lib_cleanup();
}

// A nonzero code is a refused connection: nothing is subscribed then, and subscribed() stays
// false.
void MqttSubscriber::on_connect(mosquitto* client, void* self, int code) {
    // Again after every reconnection: the session is clean.
    if (code == 0) mosquitto_subscribe(client, nullptr, static_cast<MqttSubscriber*>(self)->filter_.c_str(), 1);
}

void MqttSubscriber::on_subscribe(mosquitto*, void* self, int, int, const int*) {
    auto& subscriber = *static_cast<MqttSubscriber*>(self);
    std::lock_guard lock(subscriber.mutex_);
    subscriber.subscribed_ = true;
}

void MqttSubscriber::on_message(mosquitto*, void* self, const mosquitto_message* message) {
    // The time is taken before the lock, so a reader holding the mutex does not delay the stamp.
    const auto received = std::chrono::steady_clock::now();
    auto& subscriber = *static_cast<MqttSubscriber*>(self);
    std::lock_guard lock(subscriber.mutex_);
    std::string payload;
    // Only a positive length is copied; an empty message is kept with an empty payload.
    if (message->payloadlen > 0)
        payload.assign(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen));
    subscriber.messages_.push_back({message->topic, std::move(payload), message->retain, received});
}

bool MqttSubscriber::subscribed() const {
    std::lock_guard lock(mutex_);
    return subscribed_;
}

std::vector<MqttMessage> MqttSubscriber::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

// The topic is compared exactly, not matched as a filter.
std::vector<std::string> MqttSubscriber::payloads(const std::string& topic) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const auto& message : messages_)
        if (message.topic == topic) found.push_back(message.payload);
    return found;
}

// Walks from the newest end, so the latest payload on topic wins; nullopt when none came.
std::optional<std::string> MqttSubscriber::last(const std::string& topic) const {
    std::lock_guard lock(mutex_);
    for (auto it = messages_.rbegin(); it != messages_.rend(); ++it)
        if (it->topic == topic) return it->payload;
    return std::nullopt;
}
