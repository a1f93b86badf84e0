/*
 * Ends a run, stopping and joining the communication thread before the log file closes and the
 * shared state is cleared under its lock.
 */
#include "app/shutdown.h"

#include "logging/log_file.h"

bool end_run(AppState& state, CommunicationThread& communication) {
    communication.stop_and_join();
    const bool closed = close_log_file(state);
    std::lock_guard lock(state.lock);
    state.log_event.reset();
    state.main_window = NO_WINDOW;
    return closed;
}
