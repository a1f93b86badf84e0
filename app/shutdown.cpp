#include "app/shutdown.h"

#include "logging/log_file.h"

void end_run(AppState& state, CommunicationThread& communication) {
    communication.stop_and_join();
    std::lock_guard lock(state.lock);
    close_log_file_locked(state);
    state.log_event.reset();
    state.main_window = NO_WINDOW;
}
