#pragma once
// The program's settings in the per-user store (platform/registry.h): read, groups of them
// written, removed. Writes run one at a time, in the order their values were taken from the
// state. Nothing here opens a box or asks the user: what a failed write means to the user
// is its caller's to tell. The values' stored form: settings_codec.

#include <cstdint>
#include <memory>
#include <string>

#include "settings/settings_codec.h"
#include "state/app_state.h"

// The key holding the settings; its last part is the program's version.
inline constexpr const char* SETTINGS_KEY = "Software\\VALSEN\\VT-310A\\2.1";

// Reads the stored values over the defaults already in `state` (set_defaults). A value that
// is missing or unsound leaves its field as it was. NONE when the key does not exist yet.
enum class SettingsRead { LOADED, NONE, FAILED };
SettingsRead read_stored_settings(AppState& state);

struct SettingsWritten {
    bool key_made = false;  // the key could be opened or made: the groups were tried
    std::string warning;    // the warning box's text when settings of the user's were not stored
};

// Copies the selected groups' values and writes them now, creating the key if needed; a
// value that fails to be written is skipped. The state lock is held only to copy the fields,
// never across the writes, so a slow disk holds up the caller alone. Must not be called with
// the state lock held.
SettingsWritten store_settings(AppState& state, std::uint32_t groups);

// A save in two steps, for a caller that must not wait on the disk (settings_saver.h): the
// values copied at once, under the state lock alone, and written later on another thread.
// A copy written after a newer one of the same group leaves that group as the newer stored it.
struct SettingsCopy;
std::shared_ptr<const SettingsCopy> copy_settings(AppState& state);
SettingsWritten write_settings(const SettingsCopy& copy, std::uint32_t groups);

// Deletes the settings key, then each parent left without subkeys, up to but not including
// "Software". Zero when the key does not exist or a deletion fails. A copy taken before the
// removal writes nothing after it.
int remove_settings();
