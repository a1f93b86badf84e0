#pragma once
// The settings as the store holds them: each value's name, and its bytes to a field of the
// state and back. Nothing here reads or writes the store, takes a lock or opens a box, so
// what a damaged or hostile store can hold is tried on these functions alone.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "state/app_state.h"

// Groups of values, saved together.
constexpr std::uint32_t SETTINGS_LOG = 0x1;      // Log, Log File, Interval, Format
constexpr std::uint32_t SETTINGS_PORT = 0x2;     // Port
constexpr std::uint32_t SETTINGS_COLORS = 0x4;   // Colors
constexpr std::uint32_t SETTINGS_HISTORY = 0x8;  // History
// Instrument Serial, Instrument Port, Instrument Stable Name: stored by the program itself
// whenever it identifies an instrument; a failure is told on stderr alone, as no one asked.
constexpr std::uint32_t SETTINGS_INSTRUMENT = 0x10;
constexpr std::uint32_t SETTINGS_ALL = 0xFFFFFFFF;
constexpr std::uint32_t SETTINGS_GROUP_BITS = 5;

// One value the settings read: its name, and the most bytes it may hold to be read at all.
struct StoredValueLimit {
    const char* name;
    std::size_t limit;
};
// Every value the settings read.
const std::vector<StoredValueLimit>& stored_value_limits();

// The values as read from the store: a name is there only when its value was read whole
// within its limit.
using StoredValues = std::map<std::string, std::string>;

// Everything read from the store before any of it reaches the state; empty: keep the field.
struct StoredSettings {
    std::optional<std::uint32_t> log_enabled;
    std::optional<std::string> log_file_name;
    std::optional<std::uint32_t> log_interval_s;
    std::optional<std::uint32_t> log_format;
    std::optional<std::uint32_t> port_number;
    std::optional<std::array<std::uint32_t, 2>> colors;
    std::optional<std::array<std::uint8_t, HISTORY_CAPACITY>> history;
    std::uint8_t history_count = 0;
    std::optional<RememberedInstrument> remembered;
};

// What the values mean; a value that is missing or unsound leaves its field empty.
StoredSettings decode_settings(const StoredValues& values);
// Lays the decoded values over the state's fields, under the state lock.
void apply_stored(const StoredSettings& stored, AppState& state);

// The saved groups' fields in the form they are stored in.
struct SettingsFields {
    std::uint32_t log_enabled = 0;
    char log_file_name[LOG_FILE_NAME_SIZE] = {};
    std::uint32_t log_interval_s = 0;
    std::uint32_t log_format = 0;
    std::uint32_t port_number = 0;
    std::array<std::uint32_t, 2> colors = {};
    std::array<std::uint8_t, HISTORY_CAPACITY> history = {};
    std::size_t history_count = 0;
    RememberedInstrument remembered;
};
// The caller holds the state lock.
SettingsFields fields_to_store(const AppState& state);

// One value to write, and the group it belongs to.
struct EncodedValue {
    const char* name;
    RegistryType type;
    std::string bytes;
    std::uint32_t group;
};
// The values of the selected groups, in the order they are written.
std::vector<EncodedValue> encode_settings(const SettingsFields& fields, std::uint32_t groups);
