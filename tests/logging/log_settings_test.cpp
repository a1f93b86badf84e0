/*
 * Tests the log settings dialog's helpers. One splits an interval into hour, minute and second
 * texts, and another parses those three fields back. A third adds the chosen filter's extension to
 * a file name. apply_log_settings stores the dialog's values in AppState and then, according to
 * its owner and defaults flags, closes or reopens the log file, resets or sets the writer's event,
 * and saves the log group. The ApplyLogSettings fixture builds on SettingsSandbox's private
 * settings store, and it waits for the settings saver's thread before looking at what was saved.
 */
#include "logging/log_settings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "settings/registry_settings.h"
#include "settings/settings_saver.h"
#include "tests/settings/settings_sandbox.h"
#include "tests/support/scripted_message_boxes.h"
#include "tests/support/temp_folder.h"

namespace {

// Hours are not wrapped at 24 or capped at two digits. The largest interval, 0xFFFFFFFF s, is
// 1193046 h (4294965600 s) plus 28 m (1680 s) plus 15 s.
TEST(LogIntervalTexts, TwoDigitsAtLeastAndHoursInFull) {
    const struct {
        std::uint32_t interval_s;
        const char *hours, *minutes, *seconds;
    } cases[] = {
        {0, "00", "00", "00"},
        {3725, "01", "02", "05"},
        {360000, "100", "00", "00"},
        {0xFFFFFFFF, "1193046", "28", "15"},
    };
    for (const auto& c : cases) {
        const LogIntervalTexts texts = log_interval_texts(c.interval_s);
        EXPECT_EQ(texts.hours, c.hours) << c.interval_s;
        EXPECT_EQ(texts.minutes, c.minutes) << c.interval_s;
        EXPECT_EQ(texts.seconds, c.seconds) << c.interval_s;
    }
}

// Each field must be a non-empty run of decimal digits, with no sign or space, though any number
// of leading zeros is allowed. Minutes and seconds must be below 60, and the total must lie
// between 1 and 0xFFFFFFFF. A value past 64 bits is refused rather than wrapped.
TEST(ParseLogInterval, AcceptsOnlyDecimalFieldsWithinTheirRanges) {
    constexpr std::int64_t REFUSED = -1;
    const struct {
        const char *hours, *minutes, *seconds;
        std::int64_t expected;
    } cases[] = {
        {"0", "0", "0", REFUSED},  // no interval at all
        {"00", "00", "01", 1},
        {"00", "59", "59", 3599},
        {"0", "60", "0", REFUSED},
        {"0", "0", "60", REFUSED},
        {"100", "0", "0", 360000},
        {"", "1", "0", REFUSED},
        {"1", "", "0", REFUSED},
        {"1", "0", "", REFUSED},
        {"1a", "0", "0", REFUSED},
        {"+1", "0", "0", REFUSED},
        {"-0", "0", "1", REFUSED},
        {" 1", "0", "0", REFUSED},
        {"1193046", "28", "15", 0xFFFFFFFF},
        {"1193046", "28", "16", REFUSED},  // one second past 32 bits
        {"1193047", "0", "0", REFUSED},
        {"99999999999999999999999", "0", "0", REFUSED},  // past 64 bits
        {"0000000000000000000000001", "00", "00", 3600},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_log_interval(c.hours, c.minutes, c.seconds);
        EXPECT_EQ(parsed ? static_cast<std::int64_t>(*parsed) : REFUSED, c.expected)
            << c.hours << "/" << c.minutes << "/" << c.seconds;
    }
}

// An extension is added only when the last path component has no dot, so a trailing dot counts as
// one and a dot in a folder does not. LOG_FILTER_ALL adds nothing.
TEST(LogFileWithExtension, OnlyANameWithoutADotTakesTheFiltersExtension) {
    const struct {
        const char* path;
        int filter;
        const char* expected;
    } cases[] = {
        {"/home/u/pomiary", LOG_FILTER_CSV, "/home/u/pomiary.csv"},
        {"/home/u/pomiary", LOG_FILTER_TXT, "/home/u/pomiary.txt"},
        {"/home/u/pomiary", LOG_FILTER_ALL, "/home/u/pomiary"},
        {"/home/u/pomiary.dat", LOG_FILTER_CSV, "/home/u/pomiary.dat"},
        {"/home/u/pomiary.", LOG_FILTER_TXT, "/home/u/pomiary."},
        {"/home/u.v/pomiary", LOG_FILTER_TXT, "/home/u.v/pomiary.txt"},  // a dot in a folder
        {"pomiary", LOG_FILTER_CSV, "pomiary.csv"},
    };
    for (const auto& c : cases) EXPECT_EQ(log_file_with_extension(c.path, c.filter), c.expected) << c.path;

    // Past 259 bytes the name is cut, and never inside a character.
    const std::string long_name = "/" + std::string(255, 'a');
    // 256 bytes plus ".csv" come to 260, so the result is cut to 259, leaving ".cs".
    EXPECT_EQ(log_file_with_extension(long_name, LOG_FILTER_CSV), long_name + ".cs");
    const std::string fits = "/" + std::string(255, 'a') + ".ł";  // 'ł' is two bytes: 259 in all
    // 256 bytes, the dot and the two bytes of 'ł' are 259 in all, already dotted, so the name is
    // kept as it is.
    EXPECT_EQ(log_file_with_extension(fits, LOG_FILTER_CSV), fits);
    // At 260 bytes, cutting a single byte would split 'ł', so both of its bytes go and the result
    // ends at the dot, 258 bytes.
    EXPECT_EQ(log_file_with_extension("/" + std::string(256, 'a') + ".ł", LOG_FILTER_CSV), "/" + std::string(256, 'a') + ".");
}

// Confirming the dialog: the settings store and a folder for log files are private to each
// test; the writer's event starts set, as while logging runs.
class ApplyLogSettings : public SettingsSandbox {
protected:
    void SetUp() override {
        SettingsSandbox::SetUp();
        state_.main_window = 7;
        // The writer's event starts set, as while logging runs; 7 is the owner that the boxes must
        // name.
        state_.log_event = std::make_unique<ManualResetEvent>(true);
    }
    void TearDown() override {
        if (state_.log_file >= 0) ::close(state_.log_file);
        SettingsSandbox::TearDown();
    }
    // An open log file, as the program holds it while logging.
    void hold_open_log(const std::string& path) {
        state_.log_file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(state_.log_file, 0);
        state_.log_enabled = true;
    }
    // 3725 s is 1 h 2 m 5 s.
    LogSettingsValues values(bool enabled, const std::string& file) const { return {enabled, 3725, LogFormat::LIST, file}; }
    bool key_exists() const {
        // The saver writes on its own thread, so a save still queued would otherwise be missed.
        finish_settings_saves(std::chrono::seconds(20));  // the windows save on a thread of their own
        return std::filesystem::exists(key_folder());
    }

    TempFolder files;
    ScriptedMessageBoxes boxes;
};

// Turning logging off closes the held descriptor, resets the event and stores the values. It
// creates no new file, and without the defaults flag it saves nothing.
TEST_F(ApplyLogSettings, SwitchOffStoresTheValuesClosesTheFileAndPausesTheWriter) {
    hold_open_log(files.file("old.txt"));
    const int old_file = state_.log_file;
    const std::string chosen = files.file("nowy.csv");
    EXPECT_TRUE(apply_log_settings(state_, values(false, chosen), true, false));
    EXPECT_EQ(::fcntl(old_file, F_GETFD), -1) << "the old descriptor is closed";
    EXPECT_FALSE(state_.log_enabled);
    EXPECT_EQ(state_.log_interval_s, 3725u);
    EXPECT_EQ(state_.log_format, LogFormat::LIST);
    EXPECT_EQ(log_file_name(state_), chosen.c_str());
    EXPECT_EQ(state_.log_file, -1);
    EXPECT_FALSE(state_.log_event->is_set());
    EXPECT_FALSE(std::filesystem::exists(chosen));
    EXPECT_FALSE(key_exists()) << "only the defaults button saves";
}

// With an owner window, turning logging on opens the chosen file, which /proc/self/fd confirms,
// and sets the event without showing any box.
TEST_F(ApplyLogSettings, SwitchOnWithAnOwnerReopensTheChosenFileAndResumesTheWriter) {
    hold_open_log(files.file("old.txt"));
    state_.log_event->reset();
    const std::string chosen = files.file("nowy.csv");
    EXPECT_TRUE(apply_log_settings(state_, values(true, chosen), true, false));
    ASSERT_GE(state_.log_file, 0);
    EXPECT_TRUE(std::filesystem::exists(chosen));
    EXPECT_TRUE(state_.log_event->is_set());
    EXPECT_TRUE(std::filesystem::equivalent("/proc/self/fd/" + std::to_string(state_.log_file), chosen));
    EXPECT_TRUE(boxes.shown().empty());
}

// A file that cannot be opened makes the call return false, so the dialog stays open. The values
// are still in force, one warning is shown to window 7, the event stays reset, and the defaults
// are not saved even though they were asked for.
TEST_F(ApplyLogSettings, AFileThatCannotBeOpenedKeepsTheDialogOpenWithTheSettingsInForce) {
    state_.log_event->reset();
    const std::string unreachable = files.file("missing-folder/pomiary.csv");
    EXPECT_FALSE(apply_log_settings(state_, values(true, unreachable), true, true));
    EXPECT_TRUE(state_.log_enabled);
    EXPECT_EQ(log_file_name(state_), unreachable.c_str());
    EXPECT_EQ(state_.log_file, -1);
    EXPECT_FALSE(state_.log_event->is_set());
    EXPECT_FALSE(key_exists()) << "the defaults are saved only when the dialog closes";
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Wybrany plik rejestracji wyników pomiaru jest niedostępny.");
    EXPECT_EQ(shown[0].owner, 7u);
}

// Without an owner nothing is opened, the event stays reset, and nothing is saved even with the
// defaults flag.
TEST_F(ApplyLogSettings, SwitchOnWithoutAnOwnerLeavesOpeningAndSavingToTheCaller) {
    state_.log_event->reset();
    const std::string chosen = files.file("nowy.csv");
    EXPECT_TRUE(apply_log_settings(state_, values(true, chosen), false, true));
    EXPECT_TRUE(state_.log_enabled);
    EXPECT_EQ(state_.log_file, -1);
    EXPECT_FALSE(std::filesystem::exists(chosen));
    EXPECT_FALSE(state_.log_event->is_set());
    EXPECT_FALSE(key_exists());
}

TEST_F(ApplyLogSettings, DefaultsSaveTheLogGroupOnly) {
    state_.port_number = 9;
    const std::string chosen = files.file("nowy.csv");
    for (const bool has_owner : {true, false}) {
        EXPECT_TRUE(apply_log_settings(state_, values(false, chosen), has_owner, true));
        AppState loaded;
        set_defaults(loaded);
        finish_settings_saves(std::chrono::seconds(20));  // the windows save on a thread of their own
        ASSERT_EQ(load_settings(loaded), SettingsLoad::LOADED);
        EXPECT_FALSE(loaded.log_enabled);
        EXPECT_EQ(loaded.log_interval_s, 3725u);
        EXPECT_EQ(loaded.log_format, LogFormat::LIST);
        EXPECT_EQ(log_file_name(loaded), chosen.c_str());
        // Port 9 was never saved, so the loaded port keeps its default of NO_VALUE.
        EXPECT_EQ(loaded.port_number, NO_VALUE) << "the port group was not saved";
        // The store is wiped, so the second pass, without an owner, starts from nothing.
        std::filesystem::remove_all(root_);
    }
}

// A null log_event is allowed both when turning logging off and when turning it on.
TEST_F(ApplyLogSettings, WorksWithoutAWriterEvent) {
    state_.log_event.reset();
    EXPECT_TRUE(apply_log_settings(state_, values(false, files.file("a.csv")), true, false));
    EXPECT_TRUE(apply_log_settings(state_, values(true, files.file("a.csv")), true, false));
    EXPECT_GE(state_.log_file, 0);
}

}  // namespace
