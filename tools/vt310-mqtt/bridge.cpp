#include "tools/vt310-mqtt/bridge.h"

#include <mosquitto.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string.h>  // sigabbrev_np

#include "archive/archive_place.h"
#include "state/status_text.h"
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
// A program that sends no update for this many of its poll cycles (and never less than the
// floor: a cycle that reads a memory page, a busy window) has stopped: hung, or stopped by a
// signal, with its link still open.
constexpr int SILENT_CYCLES = 4;
constexpr auto SILENCE_FLOOR = 3000ms;
// Home Assistant's own check, for a bridge that hangs: a few intervals, never under half a
// minute (the broker's last will comes after one and a half keepalives).
constexpr int EXPIRE_FLOOR_SECONDS = 30;
constexpr int EXPIRE_INTERVALS = 3;
constexpr std::size_t CA_FILE_LIMIT = 4 << 20;
// The tendency and the alarms are told again at every read of the archive; Home Assistant
// marks them unavailable when a few reads went missing (a bridge that hangs or died).
constexpr int ARCHIVE_EXPIRE_READS = 3;
constexpr int ARCHIVE_EXPIRE_FLOOR_SECONDS = 300;
constexpr std::chrono::milliseconds ANNOUNCE_DELAY_MIN{1000}, ANNOUNCE_DELAY_MAX{5000};

int milliseconds_until(std::chrono::steady_clock::time_point when) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1000));
}
}  // namespace

Bridge::Bridge(BridgeOptions options, std::string service_folder, std::FILE* out, std::FILE* err)
    : options_(std::move(options)),
      out_(out),
      err_(err),
      service_(std::move(service_folder), options_.serial, SERVICE_TIMEOUT),
      archive_(std::make_unique<ArchiveWatch>(options_.archive.empty() ? archive_path() : options_.archive)) {}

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
    errno = 0;
    client_ = mosquitto_new(id.c_str(), true, this);
    if (!client_) {
        // The library sets errno only for some of its refusals.
        if (errno == ENOMEM) return std::string("cannot make an MQTT client: ") + std::strerror(errno);
        const std::string why = mqtt_text_problem(id);
        return "the client library refuses the client id " + id + (why.empty() ? "" : ": it " + why);
    }
    mosquitto_connect_callback_set(client_, on_connect);
    mosquitto_disconnect_callback_set(client_, on_disconnect);
    mosquitto_publish_callback_set(client_, on_publish);
    mosquitto_message_callback_set(client_, on_message);
    mosquitto_int_option(client_, MOSQ_OPT_TCP_NODELAY, 1);  // one small message per poll cycle
    if (!options_.user.empty()) {
        const int code = mosquitto_username_pw_set(client_, options_.user.c_str(),
                                                   options_.password_file.empty() ? nullptr : options_.password.c_str());
        if (code != MOSQ_ERR_SUCCESS) return std::string("the user name or password cannot be used: ") + mosquitto_strerror(code);
    }
    if (!options_.ca_file.empty()) {
        // The TLS library reads it whole, and would wait on a FIFO or read a device for ever.
        std::string ignored;
        if (const std::string why = read_small_file(options_.ca_file, CA_FILE_LIMIT, ignored); !why.empty())
            return "cannot read the CA file " + options_.ca_file + ": " + why;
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
        if (linked_ && live_ && now - last_pressure_ > silence_limit()) instrument_silent();
        if (!linked_ && now >= next_search_) search_service();
        if (broker_ == Broker::WAITING && Clock::now() >= retry_at_) connect_broker();
        if (broker_ == Broker::CONNECTING && Clock::now() - connect_started_ > CONNACK_TIMEOUT)
            broker_lost("it took the connection but did not answer");
        if (Clock::now() >= next_archive_read_) ask_archive();
        if (announce_again_at_ && Clock::now() >= *announce_again_at_) announce_again();
        if (exit_code_ >= 0) break;

        pollfd fds[4] = {{stop_fd, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}, {archive_->descriptor(), POLLIN, 0}};
        if (linked_) fds[1].fd = service_.descriptor();
        if (broker_ != Broker::WAITING) {
            fds[2].fd = mosquitto_socket(client_);
            if (mosquitto_want_write(client_)) fds[2].events |= POLLOUT;
        }
        int timeout = 1000;  // the client library's keepalive wants a call about once a second
        if (!linked_) timeout = std::min(timeout, milliseconds_until(next_search_));
        if (linked_ && live_) timeout = std::min(timeout, milliseconds_until(last_pressure_ + silence_limit()) + 1);
        if (broker_ == Broker::WAITING) timeout = std::min(timeout, milliseconds_until(retry_at_));
        timeout = std::min(timeout, milliseconds_until(next_archive_read_));
        if (announce_again_at_) timeout = std::min(timeout, milliseconds_until(*announce_again_at_));
        if (poll(fds, 4, timeout) < 0 && errno != EINTR) {
            std::fprintf(err_, "vt310-mqtt: poll: %s\n", std::strerror(errno));
            return BRIDGE_FAILED;
        }
        if (fds[0].revents) {
            unsigned char signal_number = 0;
            const char* name = read(stop_fd, &signal_number, 1) == 1 && signal_number ? sigabbrev_np(signal_number) : nullptr;
            say(name ? std::string("stopping on SIG") + name : std::string("stopping"));
            stopping_ = true;
            goodbye();
            return BRIDGE_STOPPED;
        }
        if (fds[1].revents) read_updates();
        if (fds[2].fd >= 0) serve_broker(fds[2].revents);
        if (fds[3].revents) take_weather();
    }
    return exit_code_;
}

// ---- the archive ----

// Once a minute, and at every identification and loss: the instrument given with --serial,
// else every one followed in this run and those the archive heard of lately, so that an
// instrument whose program has gone still shows its data stopped.
void Bridge::ask_archive() {
    next_archive_read_ = Clock::now() + options_.archive_every;
    if (options_.serial) {
        archive_->ask({*options_.serial}, false);
    } else {
        archive_->ask(followed_, true);
    }
}

void Bridge::take_weather() {
    const auto weather = archive_->take();
    if (!weather) return;
    for (const InstrumentWeather& instrument : *weather) {
        announce(instrument.serial);
        // Told at every read, changed or not: Home Assistant's expiry counts on it.
        publish(instrument_topic(options_.prefix, instrument.serial, "tendency"),
                tendency_payload(instrument.tendency, instrument.why));
        for (const AlarmKind kind : ALARM_KINDS) {
            const auto& newest = instrument.newest[static_cast<std::size_t>(kind)];
            publish(alarm_attributes_topic(options_.prefix, instrument.serial, kind), alarm_attributes_payload(newest));
            publish(alarm_topic(options_.prefix, instrument.serial, kind), alarm_state_payload(newest));
        }
    }
}

// The device's discovery document, once per instrument (and again when Home Assistant comes
// online). The pressure's document of earlier versions is removed first: the device's
// document takes its entity over, and removed after, it would take it away again.
void Bridge::announce(std::uint32_t serial) {
    if (!options_.ha_discovery || !announced_.insert(serial).second) return;
    publish(discovery_topic(options_.ha_prefix, serial), "");
    const int pressure_expiry = std::max(EXPIRE_FLOOR_SECONDS, EXPIRE_INTERVALS * options_.interval);
    const int archive_expiry =
        std::max<int>(ARCHIVE_EXPIRE_FLOOR_SECONDS,
                      static_cast<int>(ARCHIVE_EXPIRE_READS *
                                       std::chrono::duration_cast<std::chrono::seconds>(options_.archive_every).count()));
    publish(device_discovery_topic(options_.ha_prefix, serial),
            device_discovery_document(options_.prefix, serial, pressure_expiry, archive_expiry,
                                      DiscoveryOrigin{VT310_VERSION, VT310_SUPPORT_URL}),
            true);
}

void Bridge::announce_again() {
    announce_again_at_.reset();
    for (const std::uint32_t serial : announced_) {
        const std::string topic = device_discovery_topic(options_.ha_prefix, serial);
        publish(topic, retained_[topic]);
    }
}

// ---- the publishing service ----

void Bridge::search_service() {
    next_search_ = Clock::now() + SEARCH_INTERVAL;
    if (service_.search()) {
        followed();
        return;
    }
    if (!waiting_reported_) {
        say(options_.serial ? "waiting for the VT-310 program with the instrument " + std::to_string(*options_.serial)
                            : std::string("waiting for the VT-310 program and its instrument"));
        waiting_reported_ = true;
    }
}

void Bridge::followed() {
    const std::uint32_t serial = service_.serial();
    linked_ = true;
    waiting_reported_ = false;
    serial_ = serial;
    live_ = true;
    last_pressure_ = next_pressure_at_ = Clock::now();
    pace_ = 1000ms;
    held_pressure_.reset();
    pressure_due_ = false;
    say("following the instrument " + std::to_string(serial) + " (" + service_.service() + " " + service_.topic() + ")");
    if (std::find(followed_.begin(), followed_.end(), serial) == followed_.end()) followed_.push_back(serial);
    // The broker's last will names one instrument's topic: another instrument needs a new
    // connection with its own, which then takes what is published here.
    if (will_serial_ != serial_ && broker_ != Broker::WAITING) {
        broker_ = Broker::RENEWING;
        if (mosquitto_disconnect(client_) != MOSQ_ERR_SUCCESS) broker_lost("");
    }
    announce(serial);
    publish(instrument_topic(options_.prefix, serial, "online"), "1");
    ask_archive();
    read_updates();  // the reading the links sent at once
}

void Bridge::read_updates() {
    std::vector<PublishedReading> readings;
    const bool still = service_.read(readings);
    for (const PublishedReading& reading : readings) take_reading(reading);
    if (!still) instrument_lost();
}

// The status and the pressure come from the reading's words, never from a text that may
// stand in for the status line for a while.
void Bridge::take_reading(const PublishedReading& reading) {
    if (!live_) {
        live_ = true;
        last_pressure_ = next_pressure_at_ = Clock::now();
        say("the instrument " + std::to_string(*serial_) + " is heard from again");
        publish(instrument_topic(options_.prefix, *serial_, "online"), "1");
    }
    publish(instrument_topic(options_.prefix, *serial_, "display"), reading.display, true);
    const std::string status = status_text(reading.record.status);
    const std::string topic = instrument_topic(options_.prefix, *serial_, "status");
    const auto known = retained_.find(topic);
    if (known == retained_.end() || known->second != status) {
        // The pressure that goes with a new status is not held back by the interval. The
        // first status after the instrument came needs nothing: its first pressure goes at once.
        if (known != retained_.end() && !known->second.empty()) pressure_due_ = true;
        publish(topic, status);
    }
    take_pressure(pressure_payload(reading.record.tenths));
}

void Bridge::take_pressure(const std::string& payload) {
    const auto now = Clock::now();
    pace_ = (pace_ * 3 + std::chrono::duration_cast<std::chrono::milliseconds>(now - last_pressure_)) / 4;
    last_pressure_ = now;
    const std::string topic = instrument_topic(options_.prefix, *serial_, "pressure");
    if (payload.empty()) {
        // No reading (the program waits for its first one, or a job took the cycle): said at
        // once, and it starts no interval, so the first real pressure is never held back.
        held_pressure_.reset();
        publish(topic, payload);
        return;
    }
    if (options_.interval > 0 && !pressure_due_ && now < next_pressure_at_) {
        held_pressure_ = payload;
        return;
    }
    held_pressure_.reset();
    pressure_due_ = false;
    next_pressure_at_ = now + std::chrono::seconds(options_.interval);
    publish(topic, payload);
}

std::chrono::milliseconds Bridge::silence_limit() const { return std::max(SILENCE_FLOOR, pace_ * SILENT_CYCLES); }

void Bridge::instrument_lost() {
    service_.stop();
    linked_ = false;
    next_search_ = Clock::now() + SEARCH_INTERVAL;
    say("the instrument " + std::to_string(*serial_) + " is gone: unplugged, or the program closed");
    if (live_) clear_values();
    live_ = false;
    ask_archive();
}

void Bridge::instrument_silent() {
    live_ = false;
    const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_pressure_);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(silent.count()) / 1000.0);
    say("the instrument " + std::to_string(*serial_) + " has sent nothing for " + seconds +
        " s: the program does not answer");
    clear_values();
}

// What a subscriber that comes later would take for a live instrument goes with it: every
// value is cleared (an empty retained message), and comes again with the instrument.
void Bridge::clear_values() {
    held_pressure_.reset();
    publish(instrument_topic(options_.prefix, *serial_, "online"), "0");
    for (const char* leaf : {"pressure", "status", "display"}) publish(instrument_topic(options_.prefix, *serial_, leaf), "");
}

// ---- the broker ----

void Bridge::connect_broker() {
    if (serial_ != will_serial_) {
        const std::string topic = instrument_topic(options_.prefix, *serial_, "online");
        const int code = mosquitto_will_set(client_, topic.c_str(), 1, "0", options_.qos, true);
        if (code != MOSQ_ERR_SUCCESS) {
            std::fprintf(err_, "vt310-mqtt: the client library refuses the last will on %s: %s\n", topic.c_str(),
                         mosquitto_strerror(code));
            std::fflush(err_);
        }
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
    if (was == Broker::RENEWING || stopping_) {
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
            std::fprintf(self.err_, "vt310-mqtt: the broker at %s refused the connection: %s\n",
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
    // Home Assistant says "online" there when it starts: it may have lost what it was told.
    if (self.options_.ha_discovery) {
        const std::string status = self.options_.ha_prefix + "/status";
        mosquitto_subscribe(self.client_, nullptr, status.c_str(), self.options_.qos);
    }
    self.flush();
}

void Bridge::on_message(mosquitto*, void* bridge, const struct mosquitto_message* message) {
    auto& self = *static_cast<Bridge*>(bridge);
    if (!self.options_.ha_discovery || !message->topic || self.options_.ha_prefix + "/status" != message->topic) return;
    const std::string payload(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen));
    if (payload != "online") return;
    std::uniform_int_distribution<std::int64_t> spread(ANNOUNCE_DELAY_MIN.count(), ANNOUNCE_DELAY_MAX.count());
    const auto delay = self.options_.ha_status_delay.value_or(std::chrono::milliseconds(spread(self.random_)));
    self.announce_again_at_ = Clock::now() + delay;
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
        if (code == MOSQ_ERR_SUCCESS) continue;
        in_flight_ = std::max(in_flight_ - 1, 0);
        if (code == MOSQ_ERR_INVAL || code == MOSQ_ERR_MALFORMED_UTF8 || code == MOSQ_ERR_PAYLOAD_SIZE ||
            code == MOSQ_ERR_OVERSIZE_PACKET || code == MOSQ_ERR_QOS_NOT_SUPPORTED) {
            // Refused for what it is: it would be refused again. Said once for each topic.
            if (std::find(refused_.begin(), refused_.end(), topic) == refused_.end()) {
                std::fprintf(err_, "vt310-mqtt: the client library refuses to publish on %s: %s\n", topic.c_str(),
                             mosquitto_strerror(code));
                std::fflush(err_);
                refused_.push_back(topic);
            }
            continue;
        }
        // The connection is going; a new one sends everything again.
        dirty_.insert(dirty_.begin(), topic);
        break;
    }
    flushing_ = false;
}

// Leaves the broker saying that the reading stops here.
void Bridge::goodbye() {
    if (broker_ != Broker::CONNECTED) return;
    if (serial_ && live_) clear_values();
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
