/*
 * Turns the bridge's readings, alarm episodes and tendency into MQTT topics and payload strings,
 * and builds the Home Assistant device discovery document. Every number is written with
 * std::to_chars, so the text never depends on the locale, and every string placed into JSON goes
 * through json_string. The topic builders nest: alarm_attributes_topic extends alarm_topic, which
 * extends instrument_topic. The longest_ functions measure those same builders with a filler
 * prefix of a given size. mqtt_text_problem checks a string against the length and character rules
 * of the client library before it is sent.
 */
#include "tools/vt310-mqtt/publications.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

#include "platform/civil_time.h"
#include "state/app_state.h"
#include "weather/alarm_texts.h"

namespace {
// Divides by ten and prints exactly one decimal, so 10132 gives "1013.2" and -5 gives "-0.5". A
// failed conversion yields the JSON literal null, which keeps the surrounding JSON well formed.
std::string tenths_number(std::int32_t tenths) {
    char digits[32];
    const auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, static_cast<double>(tenths) / 10.0, std::chars_format::fixed, 1);
    return error == std::errc() ? std::string(digits, end) : std::string("null");
}

}  // namespace

// Uses the same conversion as tenths_number, but NO_VALUE and a failed conversion both yield an
// empty string rather than null; the empty string is the payload for no reading.
std::string pressure_payload(std::int32_t tenths) {
    if (tenths == NO_VALUE) return {};
    // to_chars never looks at the locale.
    char digits[32];
    const auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, static_cast<double>(tenths) / 10.0, std::chars_format::fixed, 1);
    return error == std::errc() ? std::string(digits, end) : std::string();
}

// For example, prefix "vt310", serial 1234 and leaf "pressure" give "vt310/1234/pressure"; the
// serial is printed in decimal without padding.
std::string instrument_topic(std::string_view prefix, std::uint32_t serial, std::string_view leaf) {
    return std::string(prefix) + "/" + std::to_string(serial) + "/" + std::string(leaf);
}

std::string discovery_topic(std::string_view ha_prefix, std::uint32_t serial) {
    return std::string(ha_prefix) + "/sensor/vt310_" + std::to_string(serial) + "/pressure/config";
}

std::string device_discovery_topic(std::string_view ha_prefix, std::uint32_t serial) {
    return std::string(ha_prefix) + "/device/vt310_" + std::to_string(serial) + "/config";
}

std::string alarm_topic(std::string_view prefix, std::uint32_t serial, AlarmKind kind) {
    return instrument_topic(prefix, serial, "alarm/" + std::string(alarm_kind_name(kind)));
}

std::string alarm_attributes_topic(std::string_view prefix, std::uint32_t serial, AlarmKind kind) {
    return alarm_topic(prefix, serial, kind) + "/attributes";
}

// Measures the alarm attributes topic built from prefix_size filler bytes, the largest serial
// 4294967295 (ten digits) and the DATA_STOPPED kind; only the size of the result is used, not its
// text.
std::size_t longest_instrument_topic(std::size_t prefix_size) {
    return alarm_attributes_topic(std::string(prefix_size, 'x'), UINT32_MAX, AlarmKind::DATA_STOPPED).size();
}

// Takes the same measure for the pressure discovery topic, again with the ten-digit largest
// serial.
std::size_t longest_discovery_topic(std::size_t ha_prefix_size) {
    return discovery_topic(std::string(ha_prefix_size, 'x'), UINT32_MAX).size();
}

// Gives "ON" only when an episode exists and has no end; no episode, or one that has ended, gives
// "OFF".
std::string alarm_state_payload(const std::optional<AlarmEpisode>& newest) {
    return newest && !newest->end ? "ON" : "OFF";
}

std::string alarm_attributes_payload(const std::optional<AlarmEpisode>& newest) {
    if (!newest) return "{}";
    const AlarmEpisode& episode = *newest;
    // A DATA_STOPPED figure is printed as a whole integer, while every other kind holds tenths of
    // hPa, so -64 becomes -6.4. Either way the figure goes into the JSON as a bare, unquoted
    // number.
    const std::string figure = episode.kind == AlarmKind::DATA_STOPPED ? std::to_string(episode.figure)
                                                                       : tenths_number(episode.figure);
    // The end is null while the episode is still open. Onset and end are formatted to the minute
    // in UTC, and the summary is built with "." as its decimal mark.
    return "{\"level\":" + json_string(alarm_level_name(episode.level)) + ",\"onset\":" + json_string(utc_minute_iso(episode.onset)) +
           ",\"end\":" + (episode.end ? json_string(utc_minute_iso(*episode.end)) : std::string("null")) + ",\"figure\":" + figure +
           ",\"summary\":" + json_string(alarm_summary(episode, ".")) + "}";
}

std::string tendency_payload(const std::optional<TendencySpan>& tendency, const std::string& why) {
    // Without a span every field is null and "why" carries the reason; the filled form below has
    // no "why" key at all.
    if (!tendency)
        return "{\"change\":null,\"amount\":null,\"code\":null,\"words\":null,\"description\":null,\"from\":null,"
               "\"to\":null,\"why\":" +
               json_string(why) + "}";
    // Change and amount are tenths printed with one decimal, and code is a plain integer. The
    // words come from the change and the description comes from the code.
    return "{\"change\":" + tenths_number(tendency->change) + ",\"amount\":" + tenths_number(tendency->tendency.amount) +
           ",\"code\":" + std::to_string(tendency->tendency.code) +
           ",\"words\":" + json_string(tendency_words(tendency->change)) +
           ",\"description\":" + json_string(tendency_description(tendency->tendency.code)) +
           ",\"from\":" + json_string(utc_minute_iso(tendency->from)) + ",\"to\":" + json_string(utc_minute_iso(tendency->to)) + "}";
}

std::string mqtt_text_problem(std::string_view text) {
    // The length is checked first, so an over-long text is reported by its size even if it also
    // holds bad UTF-8.
    if (text.size() > MQTT_TOPIC_LIMIT) return "is longer than " + std::to_string(MQTT_TOPIC_LIMIT) + " bytes";
    // The client library takes well-formed UTF-8 without control characters or noncharacters.
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte gives the sequence length: below 0x80 it is one byte, 110xxxxx two,
        // 1110xxxx three and 11110xxx four. A stray continuation byte, or 0xF8 and above, gives 0
        // and is refused, as is a sequence cut off by the end of the text.
        std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || at + length > text.size()) return "is not valid UTF-8";
        // Keeps the payload bits of the lead byte; for length 2 the mask is 0x7F >> 2 = 0x1F. For
        // example, "é" is C3 A9, so code starts at 0x03 and then becomes 0x03 << 6 | 0x29 = 0xE9.
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80) return "is not valid UTF-8";
            code = code << 6 | (next & 0x3F);
        }
        constexpr std::uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, values past U+10FFFF and UTF-16 surrogates. For example, C0 80
        // decodes to 0, which is below 0x80, the smallest two-byte value.
        if (code < SMALLEST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return "is not valid UTF-8";
        // Refuses the C0 controls, DEL and the C1 range 0x80..0x9F.
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return "holds a control character";
        // The last two code points of every plane end in FFFE or FFFF, and the mask catches them
        // in all seventeen planes at once.
        if ((code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE) return "holds a Unicode noncharacter";
        at += length;
    }
    // An empty result means the text is accepted; this includes an empty text.
    return {};
}

// A topic level may hold any UTF-8, quotes and backslashes among them.
std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Only the quote, the backslash and bytes below 0x20 are escaped. Bytes of 0x80 and above
        // pass through unchanged, so UTF-8 text stays as it is.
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
}

std::string device_discovery_document(std::string_view prefix, std::uint32_t serial, int pressure_expiry,
                                      int archive_expiry, const DiscoveryOrigin& origin) {
    // A short alias for json_string, used throughout the document below.
    const auto json = json_string;
    const std::string id = "vt310_" + std::to_string(serial);
    // Only the pressure gets an availability topic (its "online" leaf, with "1" or "0"). Its
    // value_template turns an empty payload, which pressure_payload sends when there is no
    // reading, into no value rather than a number.
    const std::string tendency = instrument_topic(prefix, serial, "tendency");
    // The pressure keeps the unique id of its earlier document: Home Assistant keeps its history.
    std::string components =
        json(id + "_pressure") + ":{\"platform\":\"sensor\",\"name\":\"Pressure\","
        "\"unique_id\":" + json(id + "_pressure") + ","
        "\"default_entity_id\":" + json("sensor." + id + "_pressure") + ","
        "\"state_topic\":" + json(instrument_topic(prefix, serial, "pressure")) + ","
        "\"availability_topic\":" + json(instrument_topic(prefix, serial, "online")) + ","
        "\"payload_available\":\"1\",\"payload_not_available\":\"0\","
        "\"device_class\":\"atmospheric_pressure\",\"state_class\":\"measurement\",\"unit_of_measurement\":\"hPa\","
        "\"suggested_display_precision\":1,\"expire_after\":" + std::to_string(pressure_expiry) + ","
        "\"value_template\":\"{{ value | float(None) }}\"},";
    // The tendency and the three-hour change read the same topic: one shows the JSON's words, the
    // other its change, and both expire after archive_expiry seconds.
    components += json(id + "_tendency") + ":{\"platform\":\"sensor\",\"name\":\"Tendency\","
        "\"unique_id\":" + json(id + "_tendency") + ","
        "\"default_entity_id\":" + json("sensor." + id + "_tendency") + ","
        "\"state_topic\":" + json(tendency) + ",\"json_attributes_topic\":" + json(tendency) + ","
        "\"value_template\":\"{{ value_json.words }}\",\"expire_after\":" + std::to_string(archive_expiry) + "},";
    components += json(id + "_tendency_change") + ":{\"platform\":\"sensor\",\"name\":\"Three-hour change\","
        "\"unique_id\":" + json(id + "_tendency_change") + ","
        "\"default_entity_id\":" + json("sensor." + id + "_tendency_change") + ","
        "\"state_topic\":" + json(tendency) + ","
        "\"device_class\":\"atmospheric_pressure\",\"state_class\":\"measurement\",\"unit_of_measurement\":\"hPa\","
        "\"suggested_display_precision\":1,"
        "\"value_template\":\"{{ value_json.change }}\",\"expire_after\":" + std::to_string(archive_expiry) + "}";
    struct Sensor {
        AlarmKind kind;
        const char* name;
        const char* device_class;  // empty: a plain on and off
    };
    // A storm is a danger to someone outdoors; data stopped is a fault of the logger.
    constexpr Sensor SENSORS[] = {{AlarmKind::STORM, "Storm", "safety"},
                                  {AlarmKind::RAPID_RISE, "Rapid rise", ""},
                                  {AlarmKind::DATA_STOPPED, "Data stopped", "problem"},
                                  {AlarmKind::HIGH, "High pressure", ""},
                                  {AlarmKind::LOW, "Low pressure", ""}};
    // Each alarm adds a leading comma because the last fixed component closed without one. The
    // object id is vt310_SERIAL_ followed by the kind's name, and an empty device_class leaves the
    // key out.
    for (const Sensor& sensor : SENSORS) {
        const std::string object = id + "_" + std::string(alarm_kind_name(sensor.kind));
        components += "," + json(object) + ":{\"platform\":\"binary_sensor\",\"name\":" + json(sensor.name) + ","
            "\"unique_id\":" + json(object) + ",\"default_entity_id\":" + json("binary_sensor." + object) + ","
            "\"state_topic\":" + json(alarm_topic(prefix, serial, sensor.kind)) + ","
            "\"json_attributes_topic\":" + json(alarm_attributes_topic(prefix, serial, sensor.kind)) + ","
            "\"payload_on\":\"ON\",\"payload_off\":\"OFF\","
            + (*sensor.device_class ? "\"device_class\":" + json(sensor.device_class) + "," : std::string()) +
            "\"expire_after\":" + std::to_string(archive_expiry) + "}";
    }
    // Identifiers, name and serial_number all come from the same serial, so the device and its
    // components share the vt310_SERIAL prefix.
    std::string document = "{\"device\":{\"identifiers\":[" + json(id) + "],\"name\":" +
                           json("VT-310 " + std::to_string(serial)) + ",\"model\":\"VT-310\",\"serial_number\":" +
                           json(std::to_string(serial)) + "},";
    document += "\"origin\":{\"name\":\"vt310-mqtt\",\"sw_version\":" + json(origin.sw_version);
    // The key is written only when the URL is not empty.
    if (!origin.support_url.empty()) document += ",\"support_url\":" + json(origin.support_url);
    document += "},\"components\":{" + components + "}}";
    return document;
}
