#pragma once
// The end of a run: the worker threads are stopped and joined first, so that nothing can
// touch the state lock, the log file or the log event while they are closed.

#include "link/communication_thread.h"
#include "state/app_state.h"

// Stops and joins the communication thread (which joins the log writer), then, under the
// state lock, flushes and closes the log file, drops the log event and forgets the main
// window. Safe when communication never started.
void end_run(AppState& state, CommunicationThread& communication);
