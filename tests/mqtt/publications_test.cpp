// What the bridge makes of the service's reading, and the names it publishes under.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "state/app_state.h"
#include "tools/vt310-mqtt/publications.h"

namespace {
// Whatever the locale of the program that publishes it.
TEST(Publications, TheReadingBecomesANumberWithAPoint) {
    // Readings arrive as whole tenths. 10132 becomes "1013.2". -5 must keep its sign as "-0.5"
    // even though its whole part is zero. NO_VALUE gives an empty payload.
    const struct { std::int32_t tenths; const char* payload; } cases[] = {
        {10132, "1013.2"}, {-5, "-0.5"}, {5, "0.5"}, {0, "0.0"}, {-10132, "-1013.2"}, {NO_VALUE, ""},
    };
    // The tenths value is streamed after a failure, so the output names the case that failed.
    for (const auto& c : cases) EXPECT_EQ(pressure_payload(c.tenths), c.payload) << c.tenths;
}

// Any parse error is reported along with the text that failed. A document that is unparsable or
// not an object still yields an empty object, so the checks that follow fail on missing keys
// instead of crashing.
QJsonObject parsed(const std::string& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

// One document for the instrument: the device, who published it, and every entity with the
// topics it reads, as JSON whatever the prefix holds.
TEST(Publications, TheDevicesDocumentHoldsItsComponentsAsJson) {
    // An instrument topic is prefix, serial and leaf joined by slashes. A discovery topic puts
    // vt310_<serial> between the platform and the config leaf.
    EXPECT_EQ(instrument_topic("home/vt310", 7, "online"), "home/vt310/7/online");
    EXPECT_EQ(discovery_topic("homeassistant", 7), "homeassistant/sensor/vt310_7/pressure/config");
    EXPECT_EQ(device_discovery_topic("ha", 7), "ha/device/vt310_7/config");
    EXPECT_EQ(alarm_attributes_topic("p", 7, AlarmKind::DATA_STOPPED), "p/7/alarm/data_stopped/attributes");
    // The prefix holds a quote and a backslash to force JSON escaping. 90 and 300 are the two
    // expire_after values checked below: 90 for the pressure, 300 for every other entity.
    const std::string text = device_discovery_document("a\"b\\c", 7, 90, 300, {"2.1", "https://example.org/help"});
    // The key must be absent from the raw text as a whole, not only from the top level.
    EXPECT_EQ(text.find("object_id"), std::string::npos) << text;
    const QJsonObject document = parsed(text);
    const QJsonObject device = document["device"].toObject();
    EXPECT_EQ(device["identifiers"].toArray().at(0).toString(), "vt310_7");
    EXPECT_EQ(device["name"].toString(), "VT-310 7");
    EXPECT_EQ(device["model"].toString(), "VT-310");
    EXPECT_EQ(device["serial_number"].toString(), "7");
    const QJsonObject origin = document["origin"].toObject();
    EXPECT_EQ(origin["name"].toString(), "vt310-mqtt");
    EXPECT_EQ(origin["sw_version"].toString(), "2.1");
    EXPECT_EQ(origin["support_url"].toString(), "https://example.org/help");
    // An empty support URL leaves the key out instead of publishing an empty string.
    EXPECT_FALSE(parsed(device_discovery_document("p", 7, 90, 300, {"2.1", ""}))["origin"].toObject().contains("support_url"));

    const QJsonObject components = document["components"].toObject();
    const struct {
        const char* object;
        const char* platform;
        const char* device_class;  // "": none
        const char* state_topic;
        bool follows_online;
    } expected[] = {
        {"vt310_7_pressure", "sensor", "atmospheric_pressure", "a\"b\\c/7/pressure", true},
        {"vt310_7_tendency", "sensor", "", "a\"b\\c/7/tendency", false},
        {"vt310_7_tendency_change", "sensor", "atmospheric_pressure", "a\"b\\c/7/tendency", false},
        {"vt310_7_storm", "binary_sensor", "safety", "a\"b\\c/7/alarm/storm", false},
        {"vt310_7_rapid_rise", "binary_sensor", "", "a\"b\\c/7/alarm/rapid_rise", false},
        {"vt310_7_data_stopped", "binary_sensor", "problem", "a\"b\\c/7/alarm/data_stopped", false},
        {"vt310_7_high", "binary_sensor", "", "a\"b\\c/7/alarm/high", false},
        {"vt310_7_low", "binary_sensor", "", "a\"b\\c/7/alarm/low", false},
    };
    // Exactly the listed eight entities and no others, so a new component needs a row here.
    EXPECT_EQ(components.size(), static_cast<qsizetype>(std::size(expected)));
    for (const auto& e : expected) {
        SCOPED_TRACE(e.object);
        const QJsonObject component = components[e.object].toObject();
        EXPECT_EQ(component["platform"].toString(), e.platform);
        EXPECT_EQ(component["unique_id"].toString(), e.object);
        // Entity ids follow platform.object, for example sensor.vt310_7_pressure.
        EXPECT_EQ(component["default_entity_id"].toString(), QString(e.platform) + "." + e.object);
        // A missing key reads as an empty string, so a row holding "" also accepts an absent
        // device_class.
        EXPECT_EQ(component["device_class"].toString(), e.device_class);
        EXPECT_EQ(component["state_topic"].toString().toStdString(), e.state_topic);
        // A pulled cable makes the pressure unavailable, never the alarm that tells of it.
        EXPECT_EQ(component.contains("availability_topic"), e.follows_online);
        // A missing key reads as 0, so every component must carry expire_after: 90 where
        // availability follows the online topic, 300 elsewhere.
        EXPECT_EQ(component["expire_after"].toInt(), e.follows_online ? 90 : 300);
        if (QString(e.platform) == "binary_sensor") {
            // Each alarm's attributes sit one level under its state topic, for example
            // a"b\c/7/alarm/storm/attributes.
            EXPECT_EQ(component["json_attributes_topic"].toString().toStdString(), std::string(e.state_topic) + "/attributes");
            EXPECT_EQ(component["payload_on"].toString(), "ON");
        }
    }
    const QJsonObject pressure = components["vt310_7_pressure"].toObject();
    EXPECT_EQ(pressure["unit_of_measurement"].toString(), "hPa");
    EXPECT_EQ(pressure["state_class"].toString(), "measurement");
}

TEST(Publications, AlarmsAndTheTendencyAsStatesAndJson) {
    AlarmEpisode storm;
    storm.serial = 7;
    storm.kind = AlarmKind::STORM;
    storm.level = AlarmLevel::CRITICAL;
    storm.onset = 29'432'165;  // 2025-12-17T00:05:00Z
    storm.figure = -64;
    // With no episode the state is OFF. An episode that has not ended is ON.
    EXPECT_EQ(alarm_state_payload(std::nullopt), "OFF");
    EXPECT_EQ(alarm_state_payload(storm), "ON");
    QJsonObject attributes = parsed(alarm_attributes_payload(storm));
    EXPECT_EQ(attributes["level"].toString(), "critical");
    EXPECT_EQ(attributes["onset"].toString(), "2025-12-17T00:05:00Z");
    EXPECT_TRUE(attributes["end"].isNull());
    // This kind's figure is in tenths, so -64 becomes -6.4.
    EXPECT_DOUBLE_EQ(attributes["figure"].toDouble(), -6.4);
    EXPECT_TRUE(attributes["summary"].isString());
    // Times count in minutes: adding 200 puts the end 3 h 20 min after the onset. Once the episode
    // has an end, the state reads OFF.
    storm.end = storm.onset + 200;
    EXPECT_EQ(alarm_state_payload(storm), "OFF");
    EXPECT_EQ(parsed(alarm_attributes_payload(storm))["end"].toString(), "2025-12-17T03:25:00Z");
    AlarmEpisode stopped;
    stopped.kind = AlarmKind::DATA_STOPPED;
    stopped.figure = 12;
    // The data-stopped figure is published as the bare integer, without dividing by ten.
    EXPECT_EQ(parsed(alarm_attributes_payload(stopped))["figure"].toInt(), 12);
    // With no episode the payload is an empty object, not an empty string, so the attributes topic
    // stays valid JSON.
    EXPECT_EQ(alarm_attributes_payload(std::nullopt), "{}");

    TendencySpan span;
    span.change = -64;
    span.tendency = {64, 8};
    span.from = storm.onset;
    span.to = storm.onset + 180;
    // change keeps its sign as -6.4, while amount is its size, 6.4. to lies 180 minutes, three
    // hours, after the onset.
    const QJsonObject tendency = parsed(tendency_payload(span, ""));
    EXPECT_DOUBLE_EQ(tendency["change"].toDouble(), -6.4);
    EXPECT_DOUBLE_EQ(tendency["amount"].toDouble(), 6.4);
    EXPECT_EQ(tendency["code"].toInt(), 8);
    EXPECT_EQ(tendency["words"].toString().toStdString(), tendency_words(-64));
    EXPECT_EQ(tendency["to"].toString(), "2025-12-17T03:05:00Z");
    // Without a span the words are null, and the reason given is carried with its quotes escaped.
    const QJsonObject none = parsed(tendency_payload(std::nullopt, "brak \"danych\""));
    EXPECT_TRUE(none["words"].isNull());
    EXPECT_EQ(none["why"].toString(), "brak \"danych\"");
}
TEST(Publications, TextsTheClientLibraryRefusesAreNamed) {
    // An empty problem means the text is accepted. Polish letters, a check mark and a character
    // outside the BMP all pass, and so does a text of exactly 65535 bytes.
    const struct { std::string text; const char* problem; } cases[] = {
        {"vt310/Ciśnienie ✓/𝄞", ""},
        {"vt310\x01", "holds a control character"},
        {std::string("a\0b", 3), "holds a control character"},
        {"a\x7F", "holds a control character"},
        {"a\xC2\x85", "holds a control character"},  // U+0085, a C1 control
        {"a\xEF\xBF\xBF", "holds a Unicode noncharacter"},
        {"a\xFF", "is not valid UTF-8"},
        {"a\xC3", "is not valid UTF-8"},                  // cut short
        {"a\xC0\xAF", "is not valid UTF-8"},              // an overlong '/'
        {"a\xED\xA0\x80", "is not valid UTF-8"},          // a surrogate
        {"a\xF4\x90\x80\x80", "is not valid UTF-8"},      // above U+10FFFF
        {std::string(65535, 'x'), ""},
        {std::string(65536, 'x'), "is longer than 65535 bytes"},
    };
    // Only the first 20 bytes are printed, so the 65536-byte cases do not flood the failure
    // output.
    for (const auto& c : cases) EXPECT_EQ(mqtt_text_problem(c.text), c.problem) << testing::PrintToString(c.text.substr(0, 20));
    // The bound takes the prefix length, 5 here, and assumes the widest 32-bit serial and the
    // longest leaf, an alarm's attributes topic.
    EXPECT_EQ(longest_instrument_topic(5), std::string("vt310/4294967295/alarm/data_stopped/attributes").size());
    // The same bound for discovery, with a 13-byte prefix and the pressure component's config
    // topic.
    EXPECT_EQ(longest_discovery_topic(13), std::string("homeassistant/sensor/vt310_4294967295/pressure/config").size());
}
}  // namespace
