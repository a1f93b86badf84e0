#include "app/shutdown.h"

#include <unistd.h>

void end_run(AppState& state, CommunicationThread& communication) {
    communication.stop_and_join();
    std::lock_guard lock(state.lock);
    if (state.log_file >= 0) {
        fdatasync(state.log_file);
        close(state.log_file);
        state.log_file = -1;
    }
    state.log_event.reset();
    state.main_window = NO_WINDOW;
}
