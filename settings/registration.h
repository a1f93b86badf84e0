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

// Asks whether to register. Declined: port_number becomes -1 and the result is 0. Accepted:
// runs the dialogs with first_instance cleared, then saves all settings; nonzero when saved.
// A declined or cancelled registration writes nothing.
int run_registration(AppState& state);
