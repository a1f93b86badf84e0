#include "tools/vt310-mqtt/bridge.h"

#include <mosquitto.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/codepage.h"
#include "platform/dde.h"
#include "state/dde_names.h"
#include "tools/vt310-mqtt/publications.h"

namespace {
using namespace std::chrono_literals;
constexpr auto SEARCH_INTERVAL = 500ms;     // how soon a program that comes back is followed
constexpr auto SERVICE_TIMEOUT = 2s;        // a program that does not answer is passed over
constexpr auto CONNACK_TIMEOUT = 10s;       // a broker that takes the connection but never answers
constexpr std::chrono::seconds MAX_BACKOFF{60};
constexpr int KEEPALIVE_SECONDS = 30;
constexpr int MAX_IN_FLIGHT = 16;  // below the library's own limit, so nothing queues unseen
constexpr auto GOODBYE_TIMEOUT = 2s;

constexpr const char* ITEMS[] = {DDE_ITEM_RESULT, DDE_ITEM_READING, DDE_ITEM_STATUS};

// CF_TEXT arrives in Windows-1250 and ends at its NUL.
std::string text_of(const std::string& data) {
    return windows1250_to_utf8(std::string_view(data.data(), strnlen(data.data(), data.size())));
}

int milliseconds_until(std::chrono::steady_clock::time_point when) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1000));
}
}  // namespace

Bridge::Bridge(BridgeOptions options, std::string service_folder, std::FILE* out)
    : options_(std::move(options)), folder_(std::move(service_folder)), out_(out), service_(SERVICE_TIMEOUT) {}

Bridge::~Bridge() {
    if (client_) mosquitto_destroy(client_);
}

std::string Bridge::prepare() {
    std::string id = options_.client_id;
    if (id.empty()) {
        char host[256] = "";
        gethostname(host, sizeof host - 1);
        id = std::string("vt310-mqtt-") + host;
        if (options_.serial) id += "-" + std::to_string(*options_.serial);
    }
    client_ = mosquitto_new(id.c_str(), true, this);
    if (!client_) return std::string("cannot make an MQTT client: ") + std::strerror(errno);
    mosquitto_connect_callback_set(client_, on_connect);
    mosquitto_disconnect_callback_set(client_, on_disconnect);
    mosquitto_publish_callback_set(client_, on_publish);
    mosquitto_int_option(client_, MOSQ_OPT_TCP_NODELAY, 1);  // one small message per poll cycle
    if (!options_.user.empty() &&
        mosquitto_username_pw_set(client_, options_.user.c_str(),
                                  options_.password_file.empty() ? nullptr : options_.password.c_str()) != MOSQ_ERR_SUCCESS)
        return "the user name or password cannot be used";
    if (!options_.ca_file.empty()) {
        if (access(options_.ca_file.c_str(), R_OK) != 0)
            return "cannot read the CA file " + options_.ca_file + ": " + std::strerror(errno);
        const int code = mosquitto_tls_set(client_, options_.ca_file.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (code != MOSQ_ERR_SUCCESS)
            return "cannot use the CA file " + options_.ca_file + ": " + mosquitto_strerror(code);
    }
    return {};
}

void Bridge::say(const std::string& line) {
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
}

std::string Bridge::broker_name() const { return options_.host + ":" + std::to_string(options_.port); }

int Bridge::run(int stop_fd) {
    // An instrument found first is named in the first connection's last will.
    search_service();
    connect_broker();
    while (exit_code_ < 0) {
        const auto now = Clock::now();
        if (!linked_ && now >= next_search_) search_service();
        if (broker_ == Broker::WAITING && Clock::now() >= retry_at_) connect_broker();
        if (broker_ == Broker::CONNECTING && Clock::now() - connect_started_ > CONNACK_TIMEOUT)
            broker_lost("it took the connection but did not answer");
        if (exit_code_ >= 0) break;

        pollfd fds[3] = {{stop_fd, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
        if (linked_) fds[1].fd = service_.descriptor();
        if (broker_ != Broker::WAITING) {
            fds[2].fd = mosquitto_socket(client_);
            if (mosquitto_want_write(client_)) fds[2].events |= POLLOUT;
        }
        int timeout = 1000;  // the client library's keepalive wants a call about once a second
        if (!linked_) timeout = std::min(timeout, milliseconds_until(next_search_));
        if (broker_ == Broker::WAITING) timeout = std::min(timeout, milliseconds_until(retry_at_));
        if (poll(fds, 3, timeout) < 0 && errno != EINTR) {
            std::fprintf(stderr, "vt310-mqtt: poll: %s\n", std::strerror(errno));
            return BRIDGE_FAILED;
        }
        if (fds[0].revents) {
            goodbye();
            return BRIDGE_STOPPED;
        }
        if (fds[1].revents) read_updates();
        if (fds[2].fd >= 0) serve_broker(fds[2].revents);
    }
    return exit_code_;
}

// ---- the publishing service ----

void Bridge::search_service() {
    next_search_ = Clock::now() + SEARCH_INTERVAL;
    for (const DdeServicePair& pair : dde_wild_connect(folder_, DDE_SERVICE_NAME, "", CF_TEXT, SERVICE_TIMEOUT)) {
        const auto serial = serial_of_topic(pair.topic);
        if (!serial || (options_.serial && *serial != *options_.serial)) continue;
        if (follow(pair, *serial)) return;
    }
    if (!waiting_reported_) {
        say(options_.serial ? "waiting for the VT-310 program with the instrument " + std::to_string(*options_.serial)
                            : std::string("waiting for the VT-310 program and its instrument"));
        waiting_reported_ = true;
    }
}

bool Bridge::follow(const DdeServicePair& pair, std::uint32_t serial) {
    if (service_.connect(folder_, pair.service, pair.topic) != DdeClientResult::OK) return false;
    for (const char* item : ITEMS) {
        if (service_.advise_start(item, CF_TEXT) != DdeClientResult::OK) {
            service_.disconnect();
            return false;
        }
    }
    linked_ = true;
    waiting_reported_ = false;
    serial_ = serial;
    say("following the instrument " + std::to_string(serial) + " (" + pair.service + " " + pair.topic + ")");
    // The broker's last will names one instrument's topic: another instrument needs a new
    // connection with its own, which then takes what is published here.
    if (will_serial_ != serial_ && broker_ != Broker::WAITING) {
        broker_ = Broker::RENEWING;
        if (mosquitto_disconnect(client_) != MOSQ_ERR_SUCCESS) broker_lost("");
    }
    publish(instrument_topic(options_.prefix, serial, "online"), "1");
    if (options_.ha_discovery)
        publish(discovery_topic(options_.ha_prefix, serial), discovery_document(options_.prefix, serial), true);
    read_updates();  // the values the links sent at once
    return true;
}

void Bridge::read_updates() {
    DdeUpdate update;
    DdeClientResult result;
    while ((result = service_.next_update(update, 0ms)) == DdeClientResult::OK) {
        const std::string text = text_of(update.data);
        if (update.item == DDE_ITEM_RESULT)
            publish(instrument_topic(options_.prefix, *serial_, "pressure"), pressure_payload(text));
        else if (update.item == DDE_ITEM_READING)
            publish(instrument_topic(options_.prefix, *serial_, "display"), text, true);
        else if (update.item == DDE_ITEM_STATUS)
            publish(instrument_topic(options_.prefix, *serial_, "status"), text, true);
    }
    if (result != DdeClientResult::TIMED_OUT) instrument_lost();
}

void Bridge::instrument_lost() {
    service_.disconnect();
    linked_ = false;
    next_search_ = Clock::now() + SEARCH_INTERVAL;
    say("the instrument " + std::to_string(*serial_) + " is gone: unplugged, or the program closed");
    publish(instrument_topic(options_.prefix, *serial_, "online"), "0");
    publish(instrument_topic(options_.prefix, *serial_, "pressure"), "");
}

// ---- the broker ----

void Bridge::connect_broker() {
    if (serial_ != will_serial_) {
        const std::string topic = instrument_topic(options_.prefix, *serial_, "online");
        mosquitto_will_set(client_, topic.c_str(), 1, "0", options_.qos, true);
        will_serial_ = serial_;
    }
    const int code = mosquitto_connect(client_, options_.host.c_str(), options_.port, KEEPALIVE_SECONDS);
    if (code == MOSQ_ERR_SUCCESS) {
        broker_ = Broker::CONNECTING;
        connect_started_ = Clock::now();
        return;
    }
    broker_lost(code == MOSQ_ERR_ERRNO ? std::strerror(errno)
                : code == MOSQ_ERR_EAI ? "no such host name"
                                       : mosquitto_strerror(code));
}

void Bridge::broker_lost(std::string why) {
    // The library's texts are sentences; here they end one.
    if (!why.empty() && why.back() == '.') why.pop_back();
    if (!why.empty() && why.front() >= 'A' && why.front() <= 'Z') why.front() = static_cast<char>(why.front() - 'A' + 'a');
    const Broker was = broker_;
    broker_ = Broker::WAITING;
    in_flight_ = 0;
    if (was == Broker::RENEWING) {
        retry_at_ = Clock::now();
        return;
    }
    retry_at_ = Clock::now() + backoff_;
    if (!outage_reported_) {
        say((was == Broker::CONNECTED ? "lost the broker at " : "cannot reach the broker at ") + broker_name() +
            (why.empty() ? "" : ": " + why) + "; trying again, at most every " + std::to_string(MAX_BACKOFF.count()) +
            " s");
        outage_reported_ = true;
    }
    backoff_ = std::min(backoff_ * 2, MAX_BACKOFF);
}

void Bridge::serve_broker(short events) {
    int code = MOSQ_ERR_SUCCESS;
    if (events & (POLLIN | POLLHUP | POLLERR)) code = mosquitto_loop_read(client_, 1);
    if (code == MOSQ_ERR_SUCCESS && (events & POLLOUT)) code = mosquitto_loop_write(client_, 1);
    if (code == MOSQ_ERR_SUCCESS) mosquitto_loop_misc(client_);
    if (exit_code_ >= 0) return;  // the broker refused the first connection: said already
    // The library reports most losses through on_disconnect; a socket it has closed without
    // one is a loss too.
    if (broker_ != Broker::WAITING && (code != MOSQ_ERR_SUCCESS || mosquitto_socket(client_) < 0))
        broker_lost(code == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(code));
}

void Bridge::on_connect(mosquitto*, void* bridge, int code) {
    auto& self = *static_cast<Bridge*>(bridge);
    if (code != 0) {
        const std::string why = mosquitto_connack_string(code);
        // A refusal of who we are will not mend itself; at the first connection it is a
        // mistake in the settings, said at once. Later (a broker whose users changed) it is
        // tried again like any outage.
        if (!self.ever_connected_ && code != 3 /* server unavailable */) {
            std::fprintf(stderr, "vt310-mqtt: the broker at %s refused the connection: %s\n",
                         self.broker_name().c_str(), why.c_str());
            self.exit_code_ = BRIDGE_REFUSED;
            return;
        }
        self.broker_lost("it refused the connection: " + why);
        return;
    }
    self.broker_ = Broker::CONNECTED;
    if (!self.ever_connected_ || self.outage_reported_) self.say("connected to the broker at " + self.broker_name());
    self.ever_connected_ = true;
    self.outage_reported_ = false;
    self.backoff_ = std::chrono::seconds(1);
    self.in_flight_ = 0;
    // A broker that restarted may have lost every retained message: all of them go again.
    self.dirty_.clear();
    for (const auto& entry : self.retained_) self.dirty_.push_back(entry.first);
    self.flush();
}

void Bridge::on_disconnect(mosquitto*, void* bridge, int code) {
    auto& self = *static_cast<Bridge*>(bridge);
    if (self.broker_ != Broker::WAITING) self.broker_lost(code == 0 ? "" : mosquitto_strerror(code));
}

void Bridge::on_publish(mosquitto*, void* bridge, int) {
    auto& self = *static_cast<Bridge*>(bridge);
    if (self.in_flight_ > 0) --self.in_flight_;
    self.flush();
}

void Bridge::publish(const std::string& topic, std::string payload, bool only_on_change) {
    auto [entry, added] = retained_.try_emplace(topic, payload);
    if (!added) {
        if (only_on_change && entry->second == payload) return;
        entry->second = std::move(payload);
    }
    // A topic that has not gone out yet goes out once, with its newest payload.
    if (std::find(dirty_.begin(), dirty_.end(), topic) == dirty_.end()) dirty_.push_back(topic);
    flush();
}

void Bridge::flush() {
    // At QoS 0 the library reports a message sent from inside mosquitto_publish: on_publish
    // comes back here before the call returns, and must only count.
    if (broker_ != Broker::CONNECTED || flushing_) return;
    flushing_ = true;
    while (broker_ == Broker::CONNECTED && in_flight_ < MAX_IN_FLIGHT && !dirty_.empty()) {
        const std::string topic = std::move(dirty_.front());
        dirty_.erase(dirty_.begin());
        const std::string& payload = retained_[topic];
        ++in_flight_;
        const int code = mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                           payload.data(), options_.qos, true);
        if (code != MOSQ_ERR_SUCCESS) {
            // The connection is going; a new one sends everything again.
            in_flight_ = std::max(in_flight_ - 1, 0);
            dirty_.insert(dirty_.begin(), topic);
            break;
        }
    }
    flushing_ = false;
}

// Leaves the broker saying that the reading stops here.
void Bridge::goodbye() {
    if (broker_ != Broker::CONNECTED) return;
    if (serial_) {
        publish(instrument_topic(options_.prefix, *serial_, "online"), "0");
        publish(instrument_topic(options_.prefix, *serial_, "pressure"), "");
    }
    const auto until = Clock::now() + GOODBYE_TIMEOUT;
    while (broker_ == Broker::CONNECTED && (in_flight_ > 0 || !dirty_.empty()) && Clock::now() < until) {
        pollfd fd{mosquitto_socket(client_), POLLIN, 0};
        if (mosquitto_want_write(client_)) fd.events |= POLLOUT;
        if (poll(&fd, 1, milliseconds_until(until)) > 0) serve_broker(fd.revents);
    }
    if (broker_ != Broker::CONNECTED) return;
    mosquitto_disconnect(client_);
    while (mosquitto_socket(client_) >= 0 && mosquitto_want_write(client_) && Clock::now() < until)
        mosquitto_loop_write(client_, 1);
}
