/*
 * Keeps the installed registration dialogs behind a mutex and runs them once the user agrees, then
 * stores all settings and warns of any failure.
 */
#include "settings/registration.h"

#include <mutex>
#include <utility>

#include "settings/settings_store.h"
#include "state/message_boxes.h"

namespace {
std::mutex dialogs_mutex;
RegistrationDialogs installed_dialogs;

constexpr const char* REGISTRATION_QUESTION = "Czy chcesz zarejestrować ten program w systemie?";
}  // namespace

RegistrationDialogs install_registration_dialogs(RegistrationDialogs dialogs) {
    std::lock_guard lock(dialogs_mutex);
    return std::exchange(installed_dialogs, std::move(dialogs));
}

Registration run_registration(AppState& state) {
    if (program_message_box(NO_WINDOW, REGISTRATION_QUESTION, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return Registration::DECLINED;
    RegistrationDialogs dialogs;
    {
        std::lock_guard lock(dialogs_mutex);
        // A copy is taken so the dialogs run without the mutex held; when none are installed, the
        // empty function counts as a cancel.
        dialogs = installed_dialogs;
    }
    // Restored even when a dialog is cancelled: the program goes on with this state.
    const bool first_instance = state.first_instance;
    // Cleared while the dialogs run, so the serial port dialog disables its defaults button, since
    // it enables that button only when this is set.
    state.first_instance = false;
    const bool completed = dialogs && dialogs(state);
    state.first_instance = first_instance;
    if (!completed) return Registration::NOT_SAVED;
    const SettingsWritten written = store_settings(state, SETTINGS_ALL);
    if (!written.warning.empty()) program_message_box(state.main_window, written.warning, MB_OK | MB_ICONWARNING);
    return written.key_made ? Registration::SAVED : Registration::NOT_SAVED;
}
