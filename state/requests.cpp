#include "state/requests.h"

void place_request(AppState& state, std::uint32_t code, WindowHandle window) {
    std::lock_guard lock(state.lock);
    state.request_code = code;
    state.request_window = window;
}

PendingRequest pending_request(AppState& state) {
    std::lock_guard lock(state.lock);
    return {state.request_code, state.request_window};
}

PendingRequest finish_request(AppState& state) {
    std::lock_guard lock(state.lock);
    const PendingRequest finished{state.request_code, state.request_window};
    state.request_code = 0;
    return finished;
}

void withdraw_request(AppState& state, std::uint32_t code) {
    std::lock_guard lock(state.lock);
    if (state.request_code == code) state.request_code = 0;
}

void place_erase_request(AppState& state, std::uint32_t serial, WindowHandle window) {
    std::lock_guard lock(state.lock);
    state.erase_serial = serial;
    state.request_code = request_code_for(JOB_ERASE_MEMORY);
    state.request_window = window;
}

void cancel_request(AppState& state) {
    std::lock_guard lock(state.lock);
    state.request_code = 0;
    state.request_window = NO_WINDOW;
}
