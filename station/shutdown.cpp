#include "station/shutdown.h"

#include "logging/log_file.h"
#include "settings/settings_saver.h"

namespace {
constexpr std::chrono::milliseconds SETTINGS_SAVE_WAIT{500};
}  // namespace

bool end_run(AppState& state, CommunicationThread& communication) {
    communication.stop_and_join();
    // The windows' last saves; one held by a frozen disk is left to end alone.
    finish_settings_saves(SETTINGS_SAVE_WAIT);
    const bool closed = close_log_file(state);
    std::lock_guard lock(state.lock);
    state.log_event.reset();
    state.main_window = NO_WINDOW;
    return closed;
}
