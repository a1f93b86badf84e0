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
