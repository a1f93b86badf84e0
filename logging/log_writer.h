#pragma once
// The log writer thread: every log_interval_s seconds of running communication it appends
// one record of the current pressure to the log file.

#include "state/app_state.h"

// The thread body. Returns only when state.stop is requested. The communication thread
// starts it, and lets it count seconds only while state.log_event is set.
void log_writer_thread(AppState& state);
