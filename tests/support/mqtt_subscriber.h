#pragma once
// A real MQTT subscriber for tests and benchmarks: it connects to a broker on loopback,
// subscribes to one filter and keeps every message with the time it came, on the client
// library's own thread.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct mosquitto;

struct MqttMessage {
    std::string topic;
    std::string payload;
    bool retained = false;
    std::chrono::steady_clock::time_point received;
};

class MqttSubscriber {
public:
    // With `ca_file`, over TLS to a broker whose certificate that CA signed.
    MqttSubscriber(int port, std::string filter, const std::string& ca_file = {});
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    // The broker has confirmed the subscription: every message from here on is kept.
    bool subscribed() const;
    std::vector<MqttMessage> messages() const;
    // The payloads that came on `topic`, in order.
    std::vector<std::string> payloads(const std::string& topic) const;
    std::optional<std::string> last(const std::string& topic) const;

private:
    static void on_connect(mosquitto*, void* self, int code);
    static void on_subscribe(mosquitto*, void* self, int, int, const int*);
    static void on_message(mosquitto*, void* self, const struct mosquitto_message* message);

    std::string filter_;
    mosquitto* client_ = nullptr;
    mutable std::mutex mutex_;
    bool subscribed_ = false;
    std::vector<MqttMessage> messages_;
};
