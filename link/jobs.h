#pragma once
// The jobs that windows ask of the instrument, carried out one per poll cycle on the
// communication thread. A window places a request as the pair (request_code,
// request_window) under the state lock; the answer travels back as a posted message.

#include <cstdint>

#include "platform/serial_port.h"
#include "state/app_state.h"

// What the memory info writes on the requesting window's status line when the instrument's
// clock cannot be read or is 15 minutes or more from the computer's.
constexpr const char* SYNC_CLOCKS_FIRST_TEXT = "Najpierw musisz zsynchronizować zegary!";

// State of the job executor kept between cycles.
struct JobSchedule {
    // Counts calls; without requests the history list is refreshed every 401 cycles.
    std::uint32_t history_cycle_counter = 0;
};

// Carries out at most one requested job. False when the link failed and must be rebuilt.
bool run_job(SerialPort& port, AppState& state, JobSchedule& schedule);

// Clears the request and, when a window still waits for it and `message` is not 0, posts
// the answer to that window.
void finish_job(AppState& state, std::uint32_t message, std::uint64_t wparam, std::int64_t lparam);

// A lost link drops the pending request: a window that waits for its answer gets it as a
// failed job would give it, so that no window waits for an answer that will never come.
void fail_pending_request(AppState& state);
