#pragma once
// What the bridge publishes and under which names: the service's items turned into MQTT
// payloads that do not depend on the desktop's locale, and the Home Assistant discovery
// document of the pressure sensor.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The instrument's serial number from the publishing topic ("Ciśnienie#-2147483647"). The
// topic writes it as a signed number; the instrument's own number is unsigned, and that is
// the one topics on the broker carry.
std::optional<std::uint32_t> serial_of_topic(std::string_view topic);

// The reading as the service gives it in the desktop's locale ("1013,2", ",5", "-0.3") as a
// number with a decimal point ("1013.2", "0.5", "-0.3"); empty while there is no reading
// ("?????") or for anything that is not a number.
std::string pressure_payload(std::string_view reading);

// PREFIX/SERIAL/LEAF
std::string instrument_topic(std::string_view prefix, std::uint32_t serial, std::string_view leaf);

std::string discovery_topic(std::string_view ha_prefix, std::uint32_t serial);
std::string discovery_document(std::string_view prefix, std::uint32_t serial);
