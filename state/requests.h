#pragma once
// Requests of the windows to the communication thread. A window places a request as the
// pair (request_code, request_window) under the state lock; the thread carries it out in
// its next cycle and posts the answer to that window. Closing a dialog with Cancel
// withdraws whatever request still waits, whichever window placed it.

#include <cstdint>

#include "state/app_state.h"

constexpr std::uint32_t JOB_INITIALISE = 1;
constexpr std::uint32_t JOB_READ_MEMORY_PAGE = 2;
constexpr std::uint32_t JOB_MEMORY_INFO = 3;
constexpr std::uint32_t JOB_ERASE_MEMORY = 4;
constexpr std::uint32_t JOB_SHOW_RECORDING_PARAMETERS = 5;
constexpr std::uint32_t JOB_WRITE_RECORDING_PARAMETERS = 6;
constexpr std::uint32_t JOB_SYNC_CLOCKS = 7;
constexpr std::uint32_t JOB_REFRESH_HISTORY = 8;

// The request code word: the job in the high 16 bits, its argument in the low 16 bits.
constexpr std::uint32_t request_code_for(std::uint32_t job, std::uint16_t argument = 0) {
    return job << 16 | argument;
}

// Asks the communication thread for a job: the pair is written under the state lock.
void place_request(AppState& state, std::uint32_t code, WindowHandle window);

// Under the state lock: no request code, no window waiting for an answer.
void cancel_request(AppState& state);
