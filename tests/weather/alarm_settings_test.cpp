// The alarms' settings in the settings store, and the texts a person reads of an alarm.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "settings/registry_settings.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/temp_folder.h"
#include "weather/alarm_settings.h"
#include "weather/alarm_texts.h"

namespace {
// The stored value's file, wherever the store keeps the program's key.
std::filesystem::path value_file(const std::filesystem::path& root, const std::string& name) {
    // Searches the whole folder tree, because the test knows the value's file name but not the
    // folders the store puts it under.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.path().filename() == name + ".dword") return entry.path();
    // An empty path means no such value file; the edit loop asserts against it.
    return {};
}
}  // namespace

// Defaults where nothing is stored; what is saved reads back; a value edited out of its range
// or of the wrong size reads as its default; nothing is made where the settings do not exist.
TEST(AlarmSettings, StoredBesideTheSettingsWithDefaults) {
    TempFolder folder;
    // Points the settings store at the temporary folder; the test then checks and edits only that
    // folder.
    ScopedVariable store("VT310_REGISTRY", folder.path().c_str());
    AlarmSettings changed;
    changed.storm = false;
    changed.storm_warning_tenths = 25;
    changed.storm_critical_tenths = 50;
    changed.rise_tenths = 45;
    changed.stopped_minutes = 20;
    changed.high_tenths = 10400;
    changed.low_tenths = 9800;
    changed.hold_minutes = 45;
    // Before the settings key exists, saving fails and creates nothing. Loading still gives the
    // defaults.
    EXPECT_FALSE(save_alarm_settings(changed));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Software"));
    EXPECT_EQ(load_alarm_settings(), AlarmSettings{});

    RegistryKey key;
    // Only once the settings key exists can alarm settings be saved beside it.
    ASSERT_EQ(registry_create_key(SETTINGS_KEY, key), REGISTRY_OK);
    EXPECT_EQ(load_alarm_settings(), AlarmSettings{}) << "nothing stored yet";
    ASSERT_TRUE(save_alarm_settings(changed));
    EXPECT_EQ(load_alarm_settings(), changed);
    AlarmSettings off = changed;
    // Clearing the high threshold must be stored as absent, not as some figure that would read
    // back as a threshold.
    off.high_tenths.reset();
    ASSERT_TRUE(save_alarm_settings(off));
    EXPECT_EQ(load_alarm_settings(), off) << "a threshold cleared stays cleared";

    struct Edit {
        const char* value;
        std::string bytes;
    };
    // A critical fall below the warning's: both back to the defaults.
    {
        // A warning of 50 above a critical of 40 is inconsistent. Loading resets both to the
        // defaults, 30 and 60, not just one of them.
        AlarmSettings crossed = off;
        crossed.storm_warning_tenths = 50;
        crossed.storm_critical_tenths = 40;
        ASSERT_TRUE(save_alarm_settings(crossed));
        const AlarmSettings loaded = load_alarm_settings();
        EXPECT_EQ(loaded.storm_warning_tenths, 30);
        EXPECT_EQ(loaded.storm_critical_tenths, 60);
        // Restores off, so the raw edits below start from known stored values.
        ASSERT_TRUE(save_alarm_settings(off));
    }
    // Each stored value is overwritten with raw bytes. The warning is out of range and so is the
    // stopped-minutes value. The hold value has two bytes where four are stored. The low value is
    // in range.
    for (const Edit& edit : {Edit{"Alarm Storm Warning", std::string("\x00\x00\x00\x00", 4)},
                             Edit{"Alarm Stopped Minutes", std::string("\xff\xff\xff\xff", 4)},
                             Edit{"Alarm Hold", std::string("\x1e\x00", 2)},
                             Edit{"Alarm Low", std::string("\x10\x27\x00\x00", 4)}}) {  // 1000 hPa: taken
        const auto file = value_file(folder.path(), edit.value);
        ASSERT_FALSE(file.empty()) << edit.value;
        // The edited file stands for a value changed outside the program, which load must
        // tolerate.
        write_bytes(file.string(), edit.bytes);
    }
    AlarmSettings expected = off;
    expected.storm_warning_tenths = 30;  // out of range: the default, still below the critical
    // The out-of-range stopped minutes and the wrong-sized hold both fall back to their defaults,
    // 10 and 30. The in-range low is taken as written.
    expected.stopped_minutes = 10;
    expected.hold_minutes = 30;
    expected.low_tenths = 10000;
    EXPECT_EQ(load_alarm_settings(), expected);
}

TEST(AlarmTexts, SummaryAndBody) {
    // Fixing the zone at UTC and calling tzset makes the formatted times the same wherever the
    // test runs.
    ScopedVariable zone("TZ", "UTC");
    tzset();
    const std::int64_t onset = 29'415'525;  // 2025-12-05 10:45 UTC
    struct Case {
        AlarmEpisode episode;
        const char* separator;
        const char* summary;
        const char* body;
    };
    // Storm figures are negative tenths shown as the size of the fall: -64 with "," gives "6,4".
    // An end of onset + 75 minutes gives 10:45 to 12:00 and the ending prefix. Serial 0 leaves the
    // instrument out of the body. For data stopped the figure is minutes. High 10405 reads
    // "1040,5".
    const std::vector<Case> cases = {
        {{12345678, AlarmKind::STORM, AlarmLevel::CRITICAL, onset, std::nullopt, -64}, ",",
         "Burza: spadek ciśnienia o 6,4 hPa w 3 h", "Przyrząd nr 12345678. Alarm krytyczny, od 05.12.2025 10:45."},
        {{12345678, AlarmKind::STORM, AlarmLevel::WARNING, onset, onset + 75, -30}, ".",
         "Koniec alarmu: Burza: spadek ciśnienia o 3.0 hPa w 3 h",
         "Przyrząd nr 12345678. Ostrzeżenie, od 05.12.2025 10:45 do 05.12.2025 12:00."},
        {{7, AlarmKind::RAPID_RISE, AlarmLevel::WARNING, onset, std::nullopt, 61}, ",",
         "Szybki wzrost ciśnienia o 6,1 hPa w 3 h", "Przyrząd nr 7. Ostrzeżenie, od 05.12.2025 10:45."},
        {{0, AlarmKind::DATA_STOPPED, AlarmLevel::WARNING, onset, std::nullopt, 10}, ",", "Brak pomiarów od 10 min",
         "Ostrzeżenie, od 05.12.2025 10:45."},
        {{7, AlarmKind::HIGH, AlarmLevel::WARNING, onset, std::nullopt, 10405}, ",", "Wysokie ciśnienie: 1040,5 hPa",
         "Przyrząd nr 7. Ostrzeżenie, od 05.12.2025 10:45."},
        {{7, AlarmKind::LOW, AlarmLevel::WARNING, onset, std::nullopt, 9700}, ",", "Niskie ciśnienie: 970,0 hPa",
         "Przyrząd nr 7. Ostrzeżenie, od 05.12.2025 10:45."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(alarm_summary(c.episode, c.separator), c.summary);
        EXPECT_EQ(alarm_body(c.episode, c.separator), c.body);
    }
}
