// The station's height per instrument in the settings store: stored beside the program's
// values, read back, and never the cause of settings that were not there.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "barograph/station_height.h"
#include "tests/support/file_bytes.h"
#include "platform/registry.h"
#include "tests/support/scoped_locale.h"
#include "settings/registry_settings.h"
#include "tests/support/temp_folder.h"

TEST(StationHeight, StoredPerInstrumentBesideTheSettings) {
    TempFolder folder;
    ScopedVariable store("VT310_REGISTRY", folder.path().c_str());
    // No settings yet: nothing is stored, and the key is not made.
    EXPECT_FALSE(save_station_height(12345678, 540));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Software"));
    EXPECT_FALSE(load_station_height(12345678));

    RegistryKey key;
    ASSERT_EQ(registry_create_key(SETTINGS_KEY, key), REGISTRY_OK);
    EXPECT_TRUE(save_station_height(12345678, 540));
    EXPECT_TRUE(save_station_height(4294967295u, -12));
    EXPECT_EQ(load_station_height(12345678), 540);
    EXPECT_EQ(load_station_height(4294967295u), -12);
    EXPECT_FALSE(load_station_height(1));
    const auto file = folder.path() / "Software/VALSEN/VT-310A/2.1/Station Height 12345678.dword";
    EXPECT_EQ(read_bytes(file.string()), std::string("\x1c\x02\x00\x00", 4));

    // Cleared, and out of range or of the wrong length as edited by hand: no height.
    EXPECT_TRUE(save_station_height(12345678, std::nullopt));
    EXPECT_FALSE(load_station_height(12345678));
    write_bytes(file.string(), std::string("\x70\x17\x00\x00", 4));  // 6000 m is the highest taken
    EXPECT_EQ(load_station_height(12345678), 6000);
    write_bytes(file.string(), std::string("\x71\x17\x00\x00", 4));
    EXPECT_FALSE(load_station_height(12345678));
    write_bytes(file.string(), std::string("\x1c\x02", 2));
    EXPECT_FALSE(load_station_height(12345678));
}

// What the height field takes: the locale's decimal separator, never a separator misread as
// nothing ("540,5" is not 5405 m), nothing out of range, and an empty field as no height.
TEST(StationHeight, TheFieldsTextReadUnderTheLocalesSeparator) {
    const HeightEntry none{HeightEntry::NONE, 0}, refused{HeightEntry::REFUSED, 0};
    const auto metres = [](int m) { return HeightEntry{HeightEntry::METRES, m}; };
    struct Case {
        const char* text;
        const char* separator;
        HeightEntry entry;
    } cases[] = {
        {"540", ",", metres(540)},     {"540,5", ",", metres(541)},  {"540,4", ",", metres(540)},
        {" 540 ", ",", metres(540)},   {"540.5", ".", metres(541)},  {"540.5", ",", refused},
        {"540,5", ".", refused},       {"5 405", ",", refused},      {"", ",", none},
        {"   ", ",", none},            {"-450", ",", metres(-450)},  {"\u2212" "12", ",", metres(-12)},
        {"+12", ",", metres(12)},      {"-450,5", ",", refused},     {"6000", ",", metres(6000)},
        {"6000,1", ",", refused},      {"9999", ",", refused},       {"99999999999", ",", refused},
        {",5", ",", metres(1)},        {"-", ",", refused},          {",", ",", refused},
        {"540 m", ",", refused},       {"abc", ",", refused},        {"12,", ",", metres(12)},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_station_height(c.text, c.separator), c.entry) << '"' << c.text << '"';
}
