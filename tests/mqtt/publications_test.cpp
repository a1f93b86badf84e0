// What the bridge makes of the service's items, and the names it publishes under.
#include <gtest/gtest.h>

#include "tools/vt310-mqtt/publications.h"

namespace {
TEST(Publications, TheReadingInAnyLocaleBecomesANumberWithAPoint) {
    const struct { const char* reading; const char* payload; } cases[] = {
        {"1013,2", "1013.2"},   {"1013.2", "1013.2"}, {"-0,5", "-0.5"},   {",5", "0.5"},  // no leading zero
        {"-,5", "-0.5"},        {"1013\xD9\xAB" "2", "1013.2"},  // a separator of two bytes
        {"?????", ""},          {"", ""},             {"-", ""},          {"1013,", ""},
        {"1013,2 hPa", ""},     {"10-13,2", ""},      {"1013", "1013"},
    };
    for (const auto& c : cases) EXPECT_EQ(pressure_payload(c.reading), c.payload) << c.reading;
}

TEST(Publications, TheSerialNumberIsTheInstrumentsUnsignedOne) {
    EXPECT_EQ(serial_of_topic("Ciśnienie#12345678"), 12345678u);
    EXPECT_EQ(serial_of_topic("Ciśnienie#-2147483647"), 2147483649u);
    EXPECT_EQ(serial_of_topic("Ciśnienie#-1"), 4294967295u);
    for (const char* topic : {"Ciśnienie#", "Ciśnienie#12a", "Ciśnienie#4294967295", "Temperatura#1", "Ciśnienie 12"})
        EXPECT_FALSE(serial_of_topic(topic).has_value()) << topic;
}

TEST(Publications, TheDiscoveryDocumentNamesTheTopicsAsJson) {
    EXPECT_EQ(instrument_topic("home/vt310", 7, "online"), "home/vt310/7/online");
    EXPECT_EQ(discovery_topic("homeassistant", 7), "homeassistant/sensor/vt310_7/pressure/config");
    const std::string document = discovery_document("a\"b\\c", 7);
    EXPECT_NE(document.find("\"state_topic\":\"a\\\"b\\\\c/7/pressure\""), std::string::npos) << document;
    EXPECT_NE(document.find("\"unique_id\":\"vt310_7_pressure\""), std::string::npos);
    EXPECT_EQ(document.front(), '{');
    EXPECT_EQ(document.back(), '}');
}
}  // namespace
