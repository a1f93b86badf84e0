/*
 * Keeps the two request slots of AppState, each written only under state.lock, and tells the
 * communication thread what to run. Every placing in either slot draws a fresh ticket from the
 * shared last_ticket, so jobs are matched by ticket rather than by code. finish_request clears a
 * slot only while its ticket is unchanged, and cancel_request records the ticket on the line so
 * that its answer goes nowhere.
 */
#include "state/requests.h"

namespace {
// The caller must already hold state.lock.
void place_request_locked(AppState& state, std::uint32_t code, WindowHandle window) {
    state.request_code = code;
    state.request_window = window;
    state.request_ticket = ++state.last_ticket;
}
}  // namespace

void place_request(AppState& state, std::uint32_t code, WindowHandle window) {
    std::lock_guard lock(state.lock);
    place_request_locked(state, code, window);
}

std::uint64_t place_background_request(AppState& state, std::uint32_t code, WindowHandle window) {
    std::lock_guard lock(state.lock);
    state.background_code = code;
    state.background_window = window;
    state.background_ticket = ++state.last_ticket;
    return state.background_ticket;
}

PendingRequest pending_request(AppState& state) {
    std::lock_guard lock(state.lock);
    return {state.request_code, state.request_window, state.request_ticket, false};
}

PendingRequest pending_background_request(AppState& state) {
    std::lock_guard lock(state.lock);
    return {state.background_code, state.background_window, state.background_ticket, true};
}

PendingRequest take_request(AppState& state) {
    std::lock_guard lock(state.lock);
    // A windows' request wins whenever its code is nonzero; otherwise the background slot is
    // returned even with code 0, which tells the thread there is nothing to run.
    if (state.request_code != 0) return {state.request_code, state.request_window, state.request_ticket, false};
    return {state.background_code, state.background_window, state.background_ticket, true};
}

namespace {
WindowHandle answer_window_locked(AppState& state, const PendingRequest& taken) {
    if (taken.background) return taken.window;
    // cancel_request stored this ticket, so the answer is dropped.
    if (taken.ticket == state.cancelled_ticket) return NO_WINDOW;
    // Still the slot's placing: its window as the slot says now (a closing window clears it).
    return taken.ticket == state.request_ticket ? state.request_window : taken.window;
}
}  // namespace

WindowHandle answer_window(AppState& state, const PendingRequest& taken) {
    std::lock_guard lock(state.lock);
    return answer_window_locked(state, taken);
}

WindowHandle finish_request(AppState& state, const PendingRequest& taken) {
    std::lock_guard lock(state.lock);
    const WindowHandle window = answer_window_locked(state, taken);
    if (taken.background) {
        // A background request placed again while the job ran has a newer ticket and keeps its
        // code.
        if (state.background_ticket == taken.ticket) state.background_code = 0;
    } else if (state.request_ticket == taken.ticket) {
        state.request_code = 0;
    }
    return window;
}

void place_erase_request(AppState& state, std::uint32_t serial, WindowHandle window) {
    // The serial number and its erase enter the slot together.
    std::lock_guard lock(state.lock);
    state.erase_serial = serial;
    place_request_locked(state, request_code_for(JOB_ERASE_MEMORY), window);
}

void withdraw_background_request(AppState& state, std::uint64_t ticket) {
    std::lock_guard lock(state.lock);
    // A stale ticket leaves a newer background placing untouched.
    if (state.background_ticket == ticket) state.background_code = 0;
}

void cancel_request(AppState& state) {
    std::lock_guard lock(state.lock);
    state.request_code = 0;
    state.request_window = NO_WINDOW;
    // The answer of the request on the line goes nowhere; a request placed after has a ticket
    // of its own.
    state.cancelled_ticket = state.request_ticket;
    state.request_ticket = ++state.last_ticket;
}
