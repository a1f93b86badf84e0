#pragma once
// What the bridge publishes and under which names: the service's items turned into MQTT
// payloads that do not depend on the desktop's locale, and the Home Assistant discovery
// document of the pressure sensor.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/alarm_episodes.h"
#include "weather/tendency.h"

// The reading in tenths of hPa as a number with a decimal point ("1013.2", "0.5", "-0.5"),
// whatever the locale of the program that publishes it; empty while there is no reading.
std::string pressure_payload(std::int32_t tenths);

// PREFIX/SERIAL/LEAF
std::string instrument_topic(std::string_view prefix, std::uint32_t serial, std::string_view leaf);

// The pressure sensor's own document of earlier versions, which the device's document
// replaces: an empty retained payload there removes it, so that no entity is doubled.
std::string discovery_topic(std::string_view ha_prefix, std::uint32_t serial);
// HA_PREFIX/device/vt310_SERIAL/config
std::string device_discovery_topic(std::string_view ha_prefix, std::uint32_t serial);

// Who published a discovery document: this program, its version and where to ask (left out
// when the build names no address).
struct DiscoveryOrigin {
    std::string sw_version;
    std::string support_url;
};
// The instrument as one device of Home Assistant with its components: the pressure, the
// tendency (its words and its change), and each alarm as a binary sensor. Home Assistant
// marks the pressure unavailable by itself when none has come for `pressure_expiry` seconds
// (a bridge that hangs cannot say so), and the tendency and alarms when they were not told
// again for `archive_expiry` seconds; only the pressure follows the instrument's `online`, so
// that a pulled cable shows as data stopped, not as an alarm nobody knows.
std::string device_discovery_document(std::string_view prefix, std::uint32_t serial, int pressure_expiry,
                                      int archive_expiry, const DiscoveryOrigin& origin);

// PREFIX/SERIAL/alarm/KIND, with "ON" or "OFF", and its attributes beside it under
// PREFIX/SERIAL/alarm/KIND/attributes.
std::string alarm_topic(std::string_view prefix, std::uint32_t serial, AlarmKind kind);
std::string alarm_attributes_topic(std::string_view prefix, std::uint32_t serial, AlarmKind kind);
// The alarm's state from the newest episode of its kind: "ON" while one is in force.
std::string alarm_state_payload(const std::optional<AlarmEpisode>& newest);
// {"level":"critical","onset":"2026-12-14T03:05:00Z","end":null,"figure":-6.4,"summary":...}
// of the newest episode; {} when there was none.
std::string alarm_attributes_payload(const std::optional<AlarmEpisode>& newest);
// {"change":-6.4,"amount":6.4,"code":8,"words":"...","description":"...","from":...,"to":...}
// or, when the archive cannot tell, nulls with "why".
std::string tendency_payload(const std::optional<TendencySpan>& tendency, const std::string& why);

// What the client library refuses in a string it sends (a topic, a client id, a user name):
// empty when it takes `text`, otherwise the reason ("is not valid UTF-8").
std::string mqtt_text_problem(std::string_view text);

// The longest topics the bridge makes under a prefix of `prefix_size` bytes: an MQTT topic
// has at most 65535.
constexpr std::size_t MQTT_TOPIC_LIMIT = 65535;
std::size_t longest_instrument_topic(std::size_t prefix_size);
std::size_t longest_discovery_topic(std::size_t ha_prefix_size);

// A string as a JSON string, quotes included.
std::string json_string(std::string_view text);
