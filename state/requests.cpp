#include "state/requests.h"

void place_request(AppState& state, std::uint32_t code, WindowHandle window) {
    std::lock_guard lock(state.lock);
    state.request_code = code;
    state.request_window = window;
}

void cancel_request(AppState& state) {
    std::lock_guard lock(state.lock);
    state.request_code = 0;
    state.request_window = NO_WINDOW;
}
