#pragma once
// The program's settings in the per-user store (platform/registry.h): loading them at start,
// saving groups of them when they change, and removing them on request.

#include <cstdint>
#include <memory>
#include <string>

#include "state/app_state.h"

// The key holding the settings; its last part is the program's version.
inline constexpr const char* SETTINGS_KEY = "Software\\VALSEN\\VT-310A\\2.1";

// Groups of values, saved together.
constexpr std::uint32_t SETTINGS_LOG = 0x1;      // Log, Log File, Interval, Format
constexpr std::uint32_t SETTINGS_PORT = 0x2;     // Port
constexpr std::uint32_t SETTINGS_COLORS = 0x4;   // Colors
constexpr std::uint32_t SETTINGS_HISTORY = 0x8;  // History
// Instrument Serial, Instrument Port, Instrument Stable Name: stored by the program itself
// whenever it identifies an instrument; a failure is told on stderr alone, as no one asked.
constexpr std::uint32_t SETTINGS_INSTRUMENT = 0x10;
constexpr std::uint32_t SETTINGS_ALL = 0xFFFFFFFF;

enum class SettingsLoad {
    LOADED,                 // read, or made by a registration
    REGISTRATION_DECLINED,  // there were none, and the user declined to make them
    FAILED,                 // the store cannot be read, or the registration was not completed
};

// Reads the stored values over the defaults already in `state` (set_defaults). A value that
// is missing or unsound leaves its field as it was. When the key does not exist yet, runs
// the registration (settings/registration.h).
SettingsLoad load_settings(AppState& state);
// Reads the stored values over the defaults as load_settings does, but never registers:
// a program without windows runs with the defaults (and its options) when none are stored.
enum class SettingsRead { LOADED, NONE, FAILED };
SettingsRead read_stored_settings(AppState& state);
// Writes the values of the selected groups, creating the key if needed. Zero only when the
// key cannot be opened or created; a value that fails to be written is skipped. Any failure
// is told once, in one warning box naming the settings not stored and the reason. Saves run
// one at a time; the state lock is held only to copy the fields, never across the writes, so
// a slow disk holds up the caller alone. Must not be called with the state lock held.
int save_settings(AppState& state, std::uint32_t groups);

// A save in two steps, for a caller that must not wait on the disk (settings_saver.h): the
// values copied at once, under the state lock alone, and written later on another thread.
// A copy written after a newer one of the same group leaves that group as the newer stored it.
struct SettingsCopy;
std::shared_ptr<const SettingsCopy> copy_settings(AppState& state);
struct SettingsWritten {
    bool key_made = false;
    std::string warning;  // the warning box's text when settings of the user's were not stored
};
SettingsWritten write_settings(const SettingsCopy& copy, std::uint32_t groups);

// Deletes the settings key, then each parent left without subkeys, up to but not including
// "Software". Zero when the key does not exist or a deletion fails.
int remove_settings();
