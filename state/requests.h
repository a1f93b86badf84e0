#pragma once
// The request slots: the one pending job a window asks of the communication thread, the pair
// (request_code, request_window) of AppState under the state lock, and beside it the
// background slot where back-fill asks for its surveys and pages. These functions are the
// slots' only writers: a window places a request; the thread takes the windows' request
// first and the background one only while no window's waits, and finishes the request it
// took when the job has run (or the link is lost), posting the answer to the window that
// placed it. Each placing has a ticket of its own, so finishing a job never clears a request
// placed while it ran. Closing a dialog with Cancel withdraws whatever window's request still
// waits, whichever window placed it, and the answer of the one on the line.

#include <cstdint>

#include "state/app_state.h"
#include "state/job_words.h"

// What a slot holds: a request code (0: none), the window waiting for its answer, which
// placing it is, and whether it is the background slot's.
struct PendingRequest {
    std::uint32_t code = 0;
    WindowHandle window = NO_WINDOW;
    std::uint64_t ticket = 0;
    bool background = false;
};

// Asks the communication thread for a job: the pair is written under the state lock.
void place_request(AppState& state, std::uint32_t code, WindowHandle window);
// Asks for a job in the background slot: run only while no window's request waits. Its ticket.
std::uint64_t place_background_request(AppState& state, std::uint32_t code, WindowHandle window);

// What the windows' slot holds now; the window may withdraw it on the user-interface thread at
// any time.
PendingRequest pending_request(AppState& state);
// What the background slot holds now.
PendingRequest pending_background_request(AppState& state);
// The request the communication thread carries out now: the windows' one, else the background
// one (code 0: none). It stays in its slot until finished.
PendingRequest take_request(AppState& state);

// The window the answer of `taken` goes to now: the one that placed it, NO_WINDOW once a
// closing window withdrew it.
WindowHandle answer_window(AppState& state, const PendingRequest& taken);

// The job `taken` is done: its slot is cleared if it still holds that placing, and the window
// to answer is returned (answer_window).
WindowHandle finish_request(AppState& state, const PendingRequest& taken);

// Clears the background slot only if it still holds the placing `ticket`.
void withdraw_background_request(AppState& state, std::uint64_t ticket);

// Under the state lock: no request code in the windows' slot, no window waiting for an answer.
void cancel_request(AppState& state);

// Asks for an erase of the memory of the instrument with this serial number: the job sends
// the erase only if the instrument on the line says it is that one.
void place_erase_request(AppState& state, std::uint32_t serial, WindowHandle window);
