#pragma once
// The settings as the program uses them at start: loaded from the store, or made by the
// first-run registration when there are none; saved at once, with a failure told in a box.
// The store itself (settings_store) and the values' form (settings_codec) ask no one.

#include <cstdint>

#include "settings/settings_store.h"
#include "state/app_state.h"

enum class SettingsLoad {
    LOADED,                 // read, or made by a registration
    REGISTRATION_DECLINED,  // there were none, and the user declined to make them
    FAILED,                 // the store cannot be read, or the registration was not completed
};

// Reads the stored values over the defaults already in `state` (set_defaults). A value that
// is missing or unsound leaves its field as it was. When the key does not exist yet, runs
// the registration (settings/registration.h).
SettingsLoad load_settings(AppState& state);

// Writes the values of the selected groups now (store_settings). Zero only when the key
// cannot be opened or created. Any failure of the user's settings is told once, in one
// warning box over the state's main window naming the settings not stored and the reason.
// Must not be called with the state lock held.
int save_settings(AppState& state, std::uint32_t groups);
