#pragma once
// Requests that a dialog leaves behind: closing a dialog with Cancel withdraws whatever
// request still waits for the communication thread, whichever window placed it.

#include "app/app_state.h"

// Under the state lock: no request code, no window waiting for an answer.
void cancel_request(AppState& state);
