/*
 * Tests the settings store that `save_settings`, `load_settings` and `remove_settings` keep under
 * VT310_REGISTRY, where each value is a file named after it with a .dword, .sz or .binary ending.
 * Values are written in selectable groups. On loading, each value is checked, and a field keeps
 * what it held when its stored form is unsound. Removal takes the key and the parent folders it
 * leaves empty. A failed save is told in one of three ways: `save_settings` shows one warning box,
 * `store_settings` hands the box text back unshown, and instrument-only writes go to stderr.
 * `copy_settings` with `write_settings` models a save queued before a removal.
 */
#include "settings/registry_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "state/program_start.h"
#include "tests/settings/settings_sandbox.h"
#include "tests/support/scripted_message_boxes.h"

namespace fs = std::filesystem;

namespace {

using SettingsStore = SettingsSandbox;

// Returns the four bytes of value, lowest first, the form a .dword file holds. For example,
// le32(300) gives 0x2C, 0x01, 0, 0.
std::string le32(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

// Only the first history_count entries are in use. The rest of the array is not looked at.
std::vector<std::uint8_t> history_of(const AppState& state) {
    return {state.history.begin(), state.history.begin() + state.history_count};
}

// Keeps file names, not paths, and a set, so the order the directory lists them in does not
// matter.
std::set<std::string> files_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

TEST_F(SettingsStore, SavedValuesHaveTheirStoredFormAndLoadBack) {
    state_.log_enabled = true;
    set_log_file_name(state_, "/data/ciśnienie.txt");
    state_.log_interval_s = 300;
    state_.log_format = LogFormat::LIST;
    state_.port_number = 3;
    state_.colors = {0x00112233, 0x00445566};
    state_.history = {};
    state_.history[0] = 5;
    state_.history[1] = 1;
    state_.history[2] = 180;
    state_.history_count = 3;
    // A nonzero result means the key was made. It is also 1 when a single value fails, so it does
    // not by itself prove that every value was stored.
    ASSERT_NE(save_settings(state_, SETTINGS_ALL), 0);

    EXPECT_EQ(stored("Log.dword"), le32(1));
    const std::string name = stored("Log File.sz");
    ASSERT_EQ(name.size(), LOG_FILE_NAME_SIZE) << "the whole field, even for a short path";
    const std::string path = "/data/ciśnienie.txt";
    // The path fills the front and NULs pad the rest. Its non-ASCII letters make size() count
    // UTF-8 bytes, not letters.
    EXPECT_EQ(name, path + std::string(LOG_FILE_NAME_SIZE - path.size(), '\0'));
    EXPECT_EQ(stored("Interval.dword"), le32(300));
    // LogFormat::LIST is stored as 1.
    EXPECT_EQ(stored("Format.dword"), le32(1));
    EXPECT_EQ(stored("Port.dword"), le32(3));
    EXPECT_EQ(stored("Colors.binary"), le32(0x00112233) + le32(0x00445566));
    // One byte a minute, in the order kept, not sorted: 5, 1 and 180.
    EXPECT_EQ(stored("History.binary"), std::string("\x05\x01\xB4", 3));

    AppState loaded;
    set_defaults(loaded);
    ScriptedMessageBoxes boxes;
    ASSERT_EQ(load_settings(loaded), SettingsLoad::LOADED);
    EXPECT_TRUE(boxes.shown().empty()) << "an existing key asks nothing";
    EXPECT_TRUE(loaded.log_enabled);
    EXPECT_EQ(log_file_name(loaded), "/data/ciśnienie.txt");
    EXPECT_EQ(loaded.log_interval_s, 300u);
    EXPECT_EQ(loaded.log_format, LogFormat::LIST);
    EXPECT_EQ(loaded.port_number, 3);
    EXPECT_EQ(loaded.colors, state_.colors);
    EXPECT_EQ(history_of(loaded), (std::vector<std::uint8_t>{5, 1, 180}));
}

// Each group writes only its own files, and remove_all before each case leaves only that case's
// files. Even groups 0 still makes the key folder and returns nonzero; otherwise `files_in` would
// throw on a missing folder.
TEST_F(SettingsStore, SaveWritesOnlyTheSelectedGroups) {
    struct Case {
        std::uint32_t groups;
        std::set<std::string> files;
    };
    const Case cases[] = {
        {SETTINGS_LOG, {"Log.dword", "Log File.sz", "Interval.dword", "Format.dword"}},
        {SETTINGS_PORT, {"Port.dword"}},
        {SETTINGS_COLORS | SETTINGS_HISTORY, {"Colors.binary", "History.binary"}},
        {0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.groups);
        fs::remove_all(root_);
        ASSERT_NE(save_settings(state_, c.groups), 0);
        EXPECT_EQ(files_in(key_folder()), c.files);
    }
}

// A remembered instrument is stored as a serial number and a port, both dwords, and a NUL-ended
// stable name.
TEST_F(SettingsStore, TheRememberedInstrumentIsStoredBesideTheOtherSettingsAndLoadsBackWhole) {
    const std::string name = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    state_.remembered = {12345678, 33, name};
    ASSERT_NE(save_settings(state_, SETTINGS_INSTRUMENT), 0);
    EXPECT_EQ(files_in(key_folder()),
              (std::set<std::string>{"Instrument Serial.dword", "Instrument Port.dword", "Instrument Stable Name.sz"}));
    EXPECT_EQ(stored("Instrument Serial.dword"), le32(12345678));
    EXPECT_EQ(stored("Instrument Port.dword"), le32(33));
    EXPECT_EQ(stored("Instrument Stable Name.sz"), name + '\0');
    AppState loaded;
    set_defaults(loaded);
    ASSERT_EQ(load_settings(loaded), SettingsLoad::LOADED);
    EXPECT_EQ(loaded.remembered, state_.remembered);

    // Forgotten: stored as nothing, and loads as nothing.
    state_.remembered = {};
    // Once cleared, the serial number is saved as 0. Loading that over a set value {1, 1, "x"}
    // then empties it, so a zero serial reads as no instrument.
    ASSERT_NE(save_settings(state_, SETTINGS_INSTRUMENT), 0);
    EXPECT_EQ(stored("Instrument Serial.dword"), le32(0));
    loaded.remembered = {1, 1, "x"};
    ASSERT_EQ(load_settings(loaded), SettingsLoad::LOADED);
    EXPECT_TRUE(loaded.remembered.empty());
}

// The three values are taken together or not at all. Each of these leaves remembered empty: a zero
// serial, an empty or unterminated name, a name with a slash or equal to "..", a name too long for
// a directory entry, or a port that is not four bytes.
TEST_F(SettingsStore, ARememberedInstrumentIsTakenOnlyWhole) {
    const std::string name = "usb-X-if00-port0";
    const struct {
        const char* what;
        std::string serial, port, stable_name;
        bool taken;
    } cases[] = {
        {"sound", le32(7), le32(33), name + '\0', true},
        {"serial number 0", le32(0), le32(33), name + '\0', false},
        {"no name", le32(7), le32(33), std::string(1, '\0'), false},
        {"a name with a slash could lead anywhere", le32(7), le32(33), "../../tty0" + std::string(1, '\0'), false},
        {"a name of '..'", le32(7), le32(33), ".." + std::string(1, '\0'), false},
        {"a name without its NUL", le32(7), le32(33), name, false},
        {"a name longer than an entry's", le32(7), le32(33), std::string(300, 'a') + '\0', false},
        {"a 2-byte port", le32(7), "\x21\0", name + '\0', false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root_);
        store("Instrument Serial.dword", c.serial);
        store("Instrument Port.dword", c.port);
        store("Instrument Stable Name.sz", c.stable_name);
        AppState loaded;
        set_defaults(loaded);
        ASSERT_EQ(load_settings(loaded), SettingsLoad::LOADED);
        EXPECT_EQ(loaded.remembered, (c.taken ? RememberedInstrument{7, 33, name} : RememberedInstrument{}));
    }
}

// A regular file at the store's root keeps the key folder from being made. The save returns 0 and
// the file is left in place.
TEST_F(SettingsStore, SaveFailsWhenTheKeyCannotBeCreated) {
    std::ofstream(root_) << "a file where the store's folder should be";
    EXPECT_EQ(save_settings(state_, SETTINGS_ALL), 0);
    EXPECT_TRUE(fs::is_regular_file(root_));
}

// An existing but empty key still loads as LOADED with the defaults: the log file beside the
// program, no port, and 60 seconds.
TEST_F(SettingsStore, EmptyKeyLoadsTheDefaults) {
    fs::create_directories(key_folder());
    ASSERT_EQ(load_settings(state_), SettingsLoad::LOADED);
    EXPECT_EQ(log_file_name(state_), DEFAULT_LOG_FILE);
    EXPECT_EQ(state_.port_number, NO_VALUE);
    EXPECT_EQ(state_.log_interval_s, 60u);
}

// Reading is lenient: any nonzero Log turns logging on, and any nonzero Format gives LIST, here
// from 7.
TEST_F(SettingsStore, AnyStoredFlagButZeroIsOnAndTheListFormat) {
    store("Log.dword", le32(7));
    store("Format.dword", le32(7));
    ASSERT_EQ(load_settings(state_), SettingsLoad::LOADED);
    EXPECT_TRUE(state_.log_enabled);
    EXPECT_EQ(state_.log_format, LogFormat::LIST);
}

// Each unsound value is skipped on its own. A dword must be exactly four bytes, Colors exactly
// eight, and the log file name NUL-ended within the field. A stored port of 0 is loaded as 0, and
// a .binary ending on Log is read like a dword.
TEST_F(SettingsStore, UnsoundStoredValuesKeepTheFieldAsItWas) {
    // Each case stores one value; the check sees the state after loading over the defaults
    // and a history of {7, 8} already on show.
    struct Case {
        const char* what;
        std::string file;
        std::string bytes;
        std::function<void(const AppState&)> check;
    };
    // Fills the field with 'a' and leaves no room for the NUL.
    const std::string long_name(LOG_FILE_NAME_SIZE, 'a');
    std::string all_minutes;
    // Bytes 1 to 180, each minute once: the longest history that still loads.
    for (int minute = 1; minute <= 180; ++minute) all_minutes += static_cast<char>(minute);
    // In the last case 0, 181 (0xB5) and 255 are dropped, and so are the second 5 and 9, leaving
    // 5, 9, 180 in first-seen order. An over-long history keeps the earlier {7, 8}, while an empty
    // one clears it.
    const Case cases[] = {
        {"2-byte Log", "Log.dword", "\1\0", [](const AppState& s) { EXPECT_FALSE(s.log_enabled); }},
        {"5-byte Log", "Log.dword", std::string("\1\0\0\0\0", 5), [](const AppState& s) { EXPECT_FALSE(s.log_enabled); }},
        {"Log stored as binary", "Log.binary", le32(1), [](const AppState& s) { EXPECT_TRUE(s.log_enabled); }},
        {"Port 0", "Port.dword", le32(0), [](const AppState& s) { EXPECT_EQ(s.port_number, 0); }},
        {"3-byte Interval", "Interval.dword", "\x10\x0E\0", [](const AppState& s) { EXPECT_EQ(s.log_interval_s, 60u); }},
        {"5-byte Colors", "Colors.binary", "\1\2\3\4\5",
         [](const AppState& s) { EXPECT_EQ(s.colors[0], DEFAULT_TEXT_COLOR); }},
        {"9-byte Colors", "Colors.binary", std::string(9, '\1'),
         [](const AppState& s) { EXPECT_EQ(s.colors[1], DEFAULT_BACK_COLOR); }},
        {"Log File of 260 bytes without NUL", "Log File.sz", long_name,
         [](const AppState& s) { EXPECT_EQ(log_file_name(s), DEFAULT_LOG_FILE); }},
        {"Log File longer than the field", "Log File.sz", long_name + '\0',
         [](const AppState& s) { EXPECT_EQ(log_file_name(s), DEFAULT_LOG_FILE); }},
        {"short Log File without NUL", "Log File.sz", "/x.txt",
         [](const AppState& s) { EXPECT_EQ(log_file_name(s), DEFAULT_LOG_FILE); }},
        {"empty Log File, as the log settings dialog can store it", "Log File.sz", std::string(1, '\0'),
         [](const AppState& s) { EXPECT_EQ(log_file_name(s), ""); }},
        {"short Log File with NUL", "Log File.sz", std::string("/x.txt\0junk", 11),
         [](const AppState& s) { EXPECT_EQ(log_file_name(s), "/x.txt"); }},
        {"empty History", "History.binary", "", [](const AppState& s) { EXPECT_EQ(s.history_count, 0); }},
        {"History over 180 bytes", "History.binary", all_minutes + '\x01',
         [](const AppState& s) { EXPECT_EQ(history_of(s), (std::vector<std::uint8_t>{7, 8})); }},
        {"full History", "History.binary", all_minutes, [](const AppState& s) { EXPECT_EQ(s.history_count, 180); }},
        {"History with 0, out of range and repeats", "History.binary", std::string("\x05\0\xB5\xFF\x05\x09\xB4\x09", 8),
         [](const AppState& s) { EXPECT_EQ(history_of(s), (std::vector<std::uint8_t>{5, 9, 180})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root_);
        store(c.file, c.bytes);
        AppState state;
        set_defaults(state);
        // A history already on show tells a skipped History value, still {7, 8}, apart from one
        // that was loaded.
        state.history[0] = 7;
        state.history[1] = 8;
        state.history_count = 2;
        ASSERT_EQ(load_settings(state), SettingsLoad::LOADED);
        c.check(state);
    }
}

// A store that cannot be read gives FAILED rather than counting as a missing key, so the
// registration box never appears even with IDYES scripted.
TEST_F(SettingsStore, LoadFailsWithoutAskingWhenTheStoreCannotBeRead) {
    std::ofstream(root_) << "a file where the store's folder should be";
    ScriptedMessageBoxes boxes({IDYES});
    EXPECT_EQ(load_settings(state_), SettingsLoad::FAILED);
    EXPECT_TRUE(boxes.shown().empty());
}

// Removal deletes the key's folder and each parent it leaves empty, stopping at the first parent
// that still holds another key. Once nothing is left, it returns 0.
TEST_F(SettingsStore, RemoveDeletesTheKeyAndTheParentsItLeavesEmpty) {
    struct Case {
        const char* other_key;  // another program's key, made before the removal
        const char* kept;
        const char* gone;
    };
    const Case cases[] = {
        {nullptr, "Software", "Software/VALSEN"},
        {"Software/VALSEN/Other", "Software/VALSEN/Other", "Software/VALSEN/VT-310A"},
        {"Software/VALSEN/VT-310A/2.0", "Software/VALSEN/VT-310A/2.0", "Software/VALSEN/VT-310A/2.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        fs::remove_all(root_);
        ASSERT_NE(save_settings(state_, SETTINGS_ALL), 0);
        if (c.other_key) fs::create_directories(root_ / c.other_key);
        ASSERT_NE(remove_settings(), 0);
        EXPECT_TRUE(fs::is_directory(root_ / c.kept));
        EXPECT_FALSE(fs::exists(root_ / c.gone));
    }
    EXPECT_EQ(remove_settings(), 0) << "nothing left to remove";

    // A save asked before the removal and written after it (on the saver's thread) makes
    // nothing again; one asked after it stores as ever.
    ASSERT_NE(save_settings(state_, SETTINGS_ALL), 0);
    // The snapshot is taken as a queued save would take it. Once `remove_settings` has run,
    // writing that snapshot must not make the key again, while a snapshot taken after the removal
    // does.
    const auto asked_before = copy_settings(state_);
    ASSERT_NE(remove_settings(), 0);
    EXPECT_FALSE(write_settings(*asked_before, SETTINGS_ALL).key_made);
    EXPECT_FALSE(fs::exists(root_ / "Software/VALSEN/VT-310A/2.1"));
    EXPECT_TRUE(write_settings(*copy_settings(state_), SETTINGS_ALL).key_made);
    EXPECT_TRUE(fs::is_directory(root_ / "Software/VALSEN/VT-310A/2.1"));
}

}  // namespace

namespace {
// The reason in a save failure's box: what stands between "): " and the closing line.
std::string reason_in(const std::string& text) {
    // Gives an empty string if either marker is missing. Otherwise it gives the text from just
    // past "): " up to the first ".\n".
    const std::size_t start = text.find("): ");
    const std::size_t end = text.find(".\n");
    return start == std::string::npos || end == std::string::npos ? "" : text.substr(start + 3, end - start - 3);
}

// Only failing saves show a box, one per save. The box names the groups asked for, in the order
// log, port, colors, history, and is owned by main_window.
TEST_F(SettingsStore, AFailedSaveIsToldOnceNamingTheSettingsAndTheReason) {
    ScriptedMessageBoxes boxes;
    state_.main_window = 4;
    // A file where the key's folder must be: nothing can be stored, whoever runs the test.
    fs::create_directories(key_folder().parent_path());
    std::ofstream(key_folder()) << "";
    EXPECT_EQ(save_settings(state_, SETTINGS_ALL), 0);

    // One value that cannot be replaced (a folder where its file must be); the rest is stored.
    fs::remove(key_folder());
    // A folder named Port.dword blocks only that value. The save still returns 1, the eight bytes
    // of Colors are written, and only the port group appears in the box.
    fs::create_directories(key_folder() / "Port.dword");
    EXPECT_EQ(save_settings(state_, SETTINGS_PORT | SETTINGS_COLORS), 1);
    EXPECT_EQ(stored("Colors.binary").size(), 8u);
    EXPECT_EQ(save_settings(state_, SETTINGS_COLORS), 1);  // a save that works says nothing

    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text.rfind("Nie udało się zapisać ustawień (rejestracja wyników, port szeregowy, kolory, "
                                  "punkty historii): ",
                                  0),
              0u)
        << shown[0].text;
    EXPECT_EQ(shown[1].text.rfind("Nie udało się zapisać ustawień (port szeregowy): ", 0), 0u) << shown[1].text;
    for (const auto& box : shown) {
        EXPECT_EQ(box.flags, MB_OK | MB_ICONWARNING);
        EXPECT_EQ(box.owner, 4);
        EXPECT_EQ(box.caption, "Vorazare VT-310");
        EXPECT_FALSE(reason_in(box.text).empty()) << box.text;
    }
    EXPECT_NE(reason_in(shown[0].text), reason_in(shown[1].text));  // not a fixed text

    // The program stores the remembered instrument on its own: no one asked, so no box.
    fs::create_directories(key_folder() / "Instrument Serial.dword");
    // Returns 1 and adds no box: the count stays at the two boxes from before.
    EXPECT_EQ(save_settings(state_, SETTINGS_INSTRUMENT), 1);
    EXPECT_EQ(boxes.shown().size(), 2u);
}
// The store asks no one: a failed write comes back as the box's text for its caller to show,
// and the key it could not make is said so.
TEST_F(SettingsStore, TheStoreReturnsAFailureWithoutShowingIt) {
    ScriptedMessageBoxes boxes;
    fs::create_directories(key_folder().parent_path());
    std::ofstream(key_folder()) << "";
    // `store_settings` puts the would-be box text in warning and sets key_made false, leaving it
    // to the caller to show.
    const SettingsWritten written = store_settings(state_, SETTINGS_PORT);
    EXPECT_FALSE(written.key_made);
    EXPECT_EQ(written.warning.rfind("Nie udało się zapisać ustawień (port szeregowy): ", 0), 0u) << written.warning;
    EXPECT_TRUE(boxes.shown().empty());
}

// No one asked for the instrument to be stored, so only stderr hears of a failure: under the
// name of the program that runs, which for the logger is what its journal shows.
TEST_F(SettingsStore, AnInstrumentNotStoredIsToldUnderTheRunningProgramsName) {
    ScriptedMessageBoxes boxes;
    fs::create_directories(key_folder() / "Instrument Serial.dword");
    state_.remembered = RememberedInstrument{4242, 2, "usb-FTDI_FT232R_USB_UART_A1-if00-port0"};
    // Sets the name that stderr lines begin with. It is set back to vt310 straight after the
    // capture, so later tests see the usual name.
    start_program("vt310d");
    testing::internal::CaptureStderr();
    const SettingsWritten written = store_settings(state_, SETTINGS_INSTRUMENT);
    const std::string said = testing::internal::GetCapturedStderr();
    start_program("vt310");
    EXPECT_TRUE(written.key_made);
    EXPECT_TRUE(written.warning.empty());
    EXPECT_EQ(said.rfind("vt310d: the instrument's serial number and port could not be stored: ", 0), 0u) << said;
    // Exactly one line reaches stderr, and the write gives no warning text and no box.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
    EXPECT_TRUE(boxes.shown().empty());
}
}  // namespace
