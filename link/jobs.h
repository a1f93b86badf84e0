#pragma once
// The jobs that windows ask of the instrument, carried out one per poll cycle on the
// communication thread. A window places a request in the request slot (`state/requests`);
// the answer travels back as a posted message, and what a job read for a window to show is
// handed to the installed views (`state/job_views`).

#include <cstdint>

#include "platform/serial_port.h"
#include "state/app_state.h"
#include "state/requests.h"

// State of the job executor kept between cycles.
struct JobSchedule {
    // Counts calls; without requests the history list is refreshed every 401 cycles.
    std::uint32_t history_cycle_counter = 0;
};

// Carries out at most one requested job: a window's first, the background one only while no
// window's waits. False when the link failed and must be rebuilt.
bool run_job(SerialPort& port, AppState& state, JobSchedule& schedule);

// Finishes the request taken and, when a window still waits for it and `message` is not 0,
// posts the answer to that window.
void finish_job(AppState& state, const PendingRequest& taken, std::uint32_t message, std::uint64_t wparam,
                std::int64_t lparam);

// A lost link drops the pending requests, the windows' and the background one: a window that
// waits for an answer gets it as a failed job would give it, so that no window waits for an
// answer that will never come.
void fail_pending_request(AppState& state);
