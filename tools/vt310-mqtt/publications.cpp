#include "tools/vt310-mqtt/publications.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

#include "state/app_state.h"

std::string pressure_payload(std::int32_t tenths) {
    if (tenths == NO_VALUE) return {};
    // to_chars never looks at the locale.
    char digits[32];
    const auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, static_cast<double>(tenths) / 10.0, std::chars_format::fixed, 1);
    return error == std::errc() ? std::string(digits, end) : std::string();
}

std::string instrument_topic(std::string_view prefix, std::uint32_t serial, std::string_view leaf) {
    return std::string(prefix) + "/" + std::to_string(serial) + "/" + std::string(leaf);
}

std::string discovery_topic(std::string_view ha_prefix, std::uint32_t serial) {
    return std::string(ha_prefix) + "/sensor/vt310_" + std::to_string(serial) + "/pressure/config";
}

std::size_t longest_instrument_topic(std::size_t prefix_size) {
    return instrument_topic(std::string(prefix_size, 'x'), UINT32_MAX, "pressure").size();
}

std::size_t longest_discovery_topic(std::size_t ha_prefix_size) {
    return discovery_topic(std::string(ha_prefix_size, 'x'), UINT32_MAX).size();
}

std::string mqtt_text_problem(std::string_view text) {
    if (text.size() > MQTT_TOPIC_LIMIT) return "is longer than " + std::to_string(MQTT_TOPIC_LIMIT) + " bytes";
    // The client library takes well-formed UTF-8 without control characters or noncharacters.
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || at + length > text.size()) return "is not valid UTF-8";
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80) return "is not valid UTF-8";
            code = code << 6 | (next & 0x3F);
        }
        constexpr std::uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < SMALLEST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return "is not valid UTF-8";
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return "holds a control character";
        if ((code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE) return "holds a Unicode noncharacter";
        at += length;
    }
    return {};
}

std::string discovery_document(std::string_view prefix, std::uint32_t serial, int expire_after) {
    // A topic level may hold any UTF-8, quotes and backslashes among them.
    auto json = [](std::string_view text) {
        std::string out = "\"";
        for (const char c : text) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += c;
            }
        }
        return out + "\"";
    };
    const std::string id = "vt310_" + std::to_string(serial);
    return "{\"name\":\"Pressure\","
           "\"unique_id\":" + json(id + "_pressure") + ","
           "\"default_entity_id\":" + json("sensor." + id + "_pressure") + ","
           "\"state_topic\":" + json(instrument_topic(prefix, serial, "pressure")) + ","
           "\"availability_topic\":" + json(instrument_topic(prefix, serial, "online")) + ","
           "\"payload_available\":\"1\",\"payload_not_available\":\"0\","
           "\"device_class\":\"atmospheric_pressure\",\"state_class\":\"measurement\",\"unit_of_measurement\":\"hPa\","
           "\"suggested_display_precision\":1,\"expire_after\":" + std::to_string(expire_after) + ","
           "\"value_template\":\"{{ value | float(None) }}\","
           "\"device\":{\"identifiers\":[" + json(id) + "],\"name\":" + json("VT-310 " + std::to_string(serial)) +
           ",\"model\":\"VT-310\"}}";
}
