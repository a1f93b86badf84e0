// What the bridge makes of the service's reading, and the names it publishes under.
#include <gtest/gtest.h>

#include "state/app_state.h"
#include "tools/vt310-mqtt/publications.h"

namespace {
// Whatever the locale of the program that publishes it.
TEST(Publications, TheReadingBecomesANumberWithAPoint) {
    const struct { std::int32_t tenths; const char* payload; } cases[] = {
        {10132, "1013.2"}, {-5, "-0.5"}, {5, "0.5"}, {0, "0.0"}, {-10132, "-1013.2"}, {NO_VALUE, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(pressure_payload(c.tenths), c.payload) << c.tenths;
}

TEST(Publications, TheDiscoveryDocumentNamesTheTopicsAsJson) {
    EXPECT_EQ(instrument_topic("home/vt310", 7, "online"), "home/vt310/7/online");
    EXPECT_EQ(discovery_topic("homeassistant", 7), "homeassistant/sensor/vt310_7/pressure/config");
    const std::string document = discovery_document("a\"b\\c", 7, 90);
    EXPECT_NE(document.find("\"state_topic\":\"a\\\"b\\\\c/7/pressure\""), std::string::npos) << document;
    // Home Assistant takes the entity's id from default_entity_id (object_id it ignores now).
    for (const char* field : {"\"unique_id\":\"vt310_7_pressure\"", "\"default_entity_id\":\"sensor.vt310_7_pressure\"",
                              "\"device_class\":\"atmospheric_pressure\"", "\"expire_after\":90,"})
        EXPECT_NE(document.find(field), std::string::npos) << field << " in " << document;
    EXPECT_EQ(document.find("object_id"), std::string::npos) << document;
    EXPECT_EQ(document.front(), '{');
    EXPECT_EQ(document.back(), '}');
}
TEST(Publications, TextsTheClientLibraryRefusesAreNamed) {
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
    for (const auto& c : cases) EXPECT_EQ(mqtt_text_problem(c.text), c.problem) << testing::PrintToString(c.text.substr(0, 20));
    EXPECT_EQ(longest_instrument_topic(5), std::string("vt310/4294967295/pressure").size());
    EXPECT_EQ(longest_discovery_topic(13), std::string("homeassistant/sensor/vt310_4294967295/pressure/config").size());
}
}  // namespace
