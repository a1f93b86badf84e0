#pragma once
// The first-run registration: asked when the program starts and finds no settings. The user
// goes through the serial port, log settings and colours dialogs, and the result is saved.

#include <functional>

#include "state/app_state.h"

// Runs the registration dialogs in order; false when the user cancelled one of them.
using RegistrationDialogs = std::function<bool(AppState&)>;

// Installs the dialogs (the desktop program does, once) and returns the previous ones.
// Until some are installed, the dialogs answer as if cancelled.
RegistrationDialogs install_registration_dialogs(RegistrationDialogs dialogs);

// What the registration came to.
enum class Registration {
    SAVED,      // the dialogs ran and every setting was saved
    DECLINED,   // the user does not want the program registered: it ends without a word
    NOT_SAVED,  // a dialog was cancelled, or the settings could not be saved
};

// Asks whether to register. Accepted: runs the dialogs with first_instance cleared, then saves
// all settings. A declined or cancelled registration writes nothing.
Registration run_registration(AppState& state);
