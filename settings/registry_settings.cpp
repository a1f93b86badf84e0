/*
 * Loading falls back to the registration only when the store holds no settings, and both paths are
 * mapped onto SettingsLoad.
 */
#include "settings/registry_settings.h"

#include "settings/registration.h"
#include "state/message_boxes.h"

SettingsLoad load_settings(AppState& state) {
    switch (read_stored_settings(state)) {
    case SettingsRead::LOADED: return SettingsLoad::LOADED;
    case SettingsRead::FAILED: return SettingsLoad::FAILED;
    case SettingsRead::NONE: break;
    }
    switch (run_registration(state)) {
    case Registration::SAVED: return SettingsLoad::LOADED;
    case Registration::DECLINED: return SettingsLoad::REGISTRATION_DECLINED;
    case Registration::NOT_SAVED: return SettingsLoad::FAILED;
    }
    // Reached only by a value outside the Registration enumerators.
    return SettingsLoad::FAILED;
}

int save_settings(AppState& state, std::uint32_t groups) {
    const SettingsWritten written = store_settings(state, groups);
    // Told once for the whole save, after the store is done: a box is a window call.
    if (!written.warning.empty()) program_message_box(state.main_window, written.warning, MB_OK | MB_ICONWARNING);
    // A warning alone does not make the save fail: it returns 0 only when the key was not made.
    return written.key_made ? 1 : 0;
}
