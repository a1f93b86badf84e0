#pragma once
// The bridge between the program's publishing service and an MQTT broker. One thread, one
// poll: the service's conversation, the broker's socket and the stop signal's pipe. Nothing
// here waits on the broker (its socket is served as it becomes ready, and what it cannot
// take is kept as the newest value of each topic), so the service's updates are read as they
// come, whatever the broker does; the program itself never waits for any client.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "state/published_reader.h"
#include "tools/vt310-mqtt/archive_watch.h"
#include "tools/vt310-mqtt/bridge_options.h"

struct mosquitto;

enum BridgeExit {
    BRIDGE_STOPPED = 0,
    BRIDGE_FAILED = 1,
    BRIDGE_BAD_OPTIONS = 2,
    BRIDGE_REFUSED = 3,  // the broker refused the first connection: a wrong user or password
};

class Bridge {
public:
    // Lines about changes of state go to `out`, errors to `err`.
    Bridge(BridgeOptions options, std::string service_folder, std::FILE* out, std::FILE* err = stderr);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Sets up the client library; an error text when the options cannot be used (the CA file).
    std::string prepare();
    // Runs until `stop_fd` becomes readable (a byte there is the number of the signal that
    // stops it), then says goodbye on the broker; or until the broker refuses the first
    // connection.
    int run(int stop_fd);

private:
    using Clock = std::chrono::steady_clock;
    enum class Broker { WAITING, CONNECTING, CONNECTED, RENEWING };

    static void on_connect(mosquitto*, void* bridge, int code);
    static void on_disconnect(mosquitto*, void* bridge, int code);
    static void on_publish(mosquitto*, void* bridge, int message_id);
    static void on_message(mosquitto*, void* bridge, const struct mosquitto_message* message);

    void say(const std::string& line);
    std::string broker_name() const;

    // The service's side.
    void search_service();
    void followed();
    void read_updates();
    void take_reading(const PublishedReading& reading);
    void take_pressure(const std::string& payload);
    void instrument_lost();
    // The program keeps the link but sends nothing: hung or stopped.
    void instrument_silent();
    void clear_values();
    std::chrono::milliseconds silence_limit() const;

    // The archive's side: the alarms and the tendency.
    void ask_archive();
    void take_weather();
    void announce(std::uint32_t serial);
    void announce_again();

    // The broker's side.
    void connect_broker();
    void broker_lost(std::string why);
    void serve_broker(short events);
    void publish(const std::string& topic, std::string payload, bool only_on_change = false);
    void flush();
    void goodbye();

    BridgeOptions options_;
    std::FILE* out_;
    std::FILE* err_;
    mosquitto* client_ = nullptr;

    PublishedReader service_;
    bool linked_ = false;
    bool waiting_reported_ = false;
    Clock::time_point next_search_{};
    std::optional<std::uint32_t> serial_;
    // The pace of the program's poll cycles, from the gaps between its pressure updates; the
    // instrument is live while they keep coming.
    bool live_ = false;
    Clock::time_point last_pressure_{};
    std::chrono::milliseconds pace_{1000};
    // With an interval: when the next pressure may go out, and the newest held back till then.
    Clock::time_point next_pressure_at_{};
    std::optional<std::string> held_pressure_;
    bool pressure_due_ = false;  // the status changed: the next pressure goes out at once

    Broker broker_ = Broker::WAITING;
    bool ever_connected_ = false;
    bool outage_reported_ = false;
    bool stopping_ = false;
    int exit_code_ = -1;
    std::chrono::seconds backoff_{1};
    Clock::time_point retry_at_{};
    Clock::time_point connect_started_{};
    std::optional<std::uint32_t> will_serial_;  // whose "online" the broker sets to "0" if we vanish

    // The newest payload of every topic published, all retained: what a reconnection
    // publishes again. `dirty_` lists, in order, the topics whose newest payload has not
    // gone out; at most `MAX_IN_FLIGHT` publications wait for the broker at once.
    std::map<std::string, std::string> retained_;
    std::vector<std::string> dirty_;
    int in_flight_ = 0;
    bool flushing_ = false;
    std::vector<std::string> refused_;  // topics whose refusal by the client library was said

    std::unique_ptr<ArchiveWatch> archive_;
    Clock::time_point next_archive_read_{};
    std::vector<std::uint32_t> followed_;  // every instrument followed in this run
    std::set<std::uint32_t> announced_;    // whose discovery document was published
    std::optional<Clock::time_point> announce_again_at_;  // Home Assistant came online
    std::minstd_rand random_{std::random_device{}()};
};
