#pragma once
// What the bridge publishes and under which names: the service's items turned into MQTT
// payloads that do not depend on the desktop's locale, and the Home Assistant discovery
// document of the pressure sensor.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The reading in tenths of hPa as a number with a decimal point ("1013.2", "0.5", "-0.5"),
// whatever the locale of the program that publishes it; empty while there is no reading.
std::string pressure_payload(std::int32_t tenths);

// PREFIX/SERIAL/LEAF
std::string instrument_topic(std::string_view prefix, std::uint32_t serial, std::string_view leaf);

std::string discovery_topic(std::string_view ha_prefix, std::uint32_t serial);
// Home Assistant marks the sensor unavailable by itself when no pressure has come for
// `expire_after` seconds: a bridge that hangs cannot say so.
std::string discovery_document(std::string_view prefix, std::uint32_t serial, int expire_after);

// What the client library refuses in a string it sends (a topic, a client id, a user name):
// empty when it takes `text`, otherwise the reason ("is not valid UTF-8").
std::string mqtt_text_problem(std::string_view text);

// The longest topics the bridge makes under a prefix of `prefix_size` bytes: an MQTT topic
// has at most 65535.
constexpr std::size_t MQTT_TOPIC_LIMIT = 65535;
std::size_t longest_instrument_topic(std::size_t prefix_size);
std::size_t longest_discovery_topic(std::size_t ha_prefix_size);
