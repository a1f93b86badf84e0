/*
 * Clears the pending request code and its waiting window together, under the state lock.
 */
#include "app/dialog_requests.h"

void cancel_request(AppState& state) {
    std::lock_guard lock(state.lock);
    state.request_code = 0;
    state.request_window = NO_WINDOW;
}
