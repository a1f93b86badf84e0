#pragma once
// The jobs that windows ask of the instrument, carried out one per poll cycle on the
// communication thread. A window places a request as the pair (request_code,
// request_window) under the state lock; the answer travels back as a posted message.

#include <cstdint>

#include "app/app_state.h"
#include "platform/serial_port.h"

constexpr std::uint32_t JOB_INITIALISE = 1;
constexpr std::uint32_t JOB_READ_MEMORY_PAGE = 2;
constexpr std::uint32_t JOB_MEMORY_INFO = 3;
constexpr std::uint32_t JOB_ERASE_MEMORY = 4;
constexpr std::uint32_t JOB_SHOW_RECORDING_PARAMETERS = 5;
constexpr std::uint32_t JOB_WRITE_RECORDING_PARAMETERS = 6;
constexpr std::uint32_t JOB_SYNC_CLOCKS = 7;
constexpr std::uint32_t JOB_REFRESH_HISTORY = 8;

constexpr std::uint32_t request_code_for(std::uint32_t job, std::uint16_t argument = 0) {
    return job << 16 | argument;
}

// Controls of the recording parameters window that the jobs fill.
constexpr int ITEM_RECORDING_INTERVAL = 1101;
constexpr int ITEM_RECORDING_INTERVAL_SPIN = 1102;
constexpr int ITEM_MODE_OFF = 1103;
constexpr int ITEM_MODE_BLOCKING = 1104;
constexpr int ITEM_MODE_CONTINUOUS = 1105;
constexpr int ITEM_OK = 1;
// The status line of the memory readout and recording parameters windows.
constexpr int ITEM_DIALOG_STATUS = 1106;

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

// Asks the communication thread for a job: the pair is written under the state lock.
void place_request(AppState& state, std::uint32_t code, WindowHandle window);
