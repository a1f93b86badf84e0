#include "settings/registration.h"

#include <mutex>
#include <utility>

#include "state/message_boxes.h"
#include "settings/registry_settings.h"

namespace {
std::mutex dialogs_mutex;
RegistrationDialogs installed_dialogs;

constexpr const char* REGISTRATION_QUESTION = "Czy chcesz zarejestrować ten program w systemie?";
}  // namespace

RegistrationDialogs install_registration_dialogs(RegistrationDialogs dialogs) {
    std::lock_guard lock(dialogs_mutex);
    return std::exchange(installed_dialogs, std::move(dialogs));
}

int run_registration(AppState& state) {
    if (program_message_box(NO_WINDOW, REGISTRATION_QUESTION, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        std::lock_guard lock(state.lock);
        state.port_number = -1;
        return 0;
    }
    RegistrationDialogs dialogs;
    {
        std::lock_guard lock(dialogs_mutex);
        dialogs = installed_dialogs;
    }
    // Restored even when a dialog is cancelled: the program goes on with this state.
    const std::int32_t first_instance = state.first_instance;
    state.first_instance = 0;
    const bool completed = dialogs && dialogs(state);
    state.first_instance = first_instance;
    if (!completed) return 0;
    return save_settings(state, SETTINGS_ALL);
}
