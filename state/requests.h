#pragma once
// The request slot: the one pending job a window asks of the communication thread, the pair
// (request_code, request_window) of AppState under the state lock. These functions are the
// slot's only writers: a window places a request; the thread finishes it when the job has run
// (or the link is lost) and posts the answer to that window; a job that starts nothing is
// withdrawn only if the slot still holds it. Closing a dialog with Cancel withdraws whatever
// request still waits, whichever window placed it.

#include <cstdint>

#include "state/app_state.h"
#include "state/job_words.h"

// What the slot holds: a request code (0: none) and the window waiting for its answer.
struct PendingRequest {
    std::uint32_t code = 0;
    WindowHandle window = NO_WINDOW;
};

// Asks the communication thread for a job: the pair is written under the state lock.
void place_request(AppState& state, std::uint32_t code, WindowHandle window);

// What the slot holds now; the window may withdraw it on the user-interface thread at any time.
PendingRequest pending_request(AppState& state);

// The job is done: the code is cleared and what the slot held is returned, its window being
// the one to answer (NO_WINDOW when it has gone). The window stays in the slot: a job's
// answer goes to the window that asked, whatever the slot says later.
PendingRequest finish_request(AppState& state);

// Clears the code only if the slot still holds `code`: a request placed meanwhile survives.
void withdraw_request(AppState& state, std::uint32_t code);

// Under the state lock: no request code, no window waiting for an answer.
void cancel_request(AppState& state);

// Asks for an erase of the memory of the instrument with this serial number: the job sends
// the erase only if the instrument on the line says it is that one.
void place_erase_request(AppState& state, std::uint32_t serial, WindowHandle window);
