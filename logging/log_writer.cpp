#include "logging/log_writer.h"

#include <chrono>
#include <mutex>
#include <string>

#include "logging/log_file.h"
#include "platform/local_time.h"

namespace {

// Waits out `interval_s` seconds that count only while the log event is set. The interval is
// re-read after every second, so a shorter one set meanwhile takes effect at once. False
// when the stop came first.
bool wait_interval(AppState& state, std::uint32_t interval_s) {
    std::uint32_t counted = 0;
    do {
        if (state.log_event && !state.log_event->wait(state.stop)) return false;
        if (!state.stop.sleep_for(std::chrono::milliseconds(1000))) return false;
        {
            std::lock_guard lock(state.lock);
            interval_s = state.log_interval_s;
        }
        ++counted;
    } while (counted < interval_s);
    return true;
}

}  // namespace

void log_writer_thread(AppState& state) {
    // The column header heads the first record of every run of the program.
    bool header_due = true;
    for (;;) {
        std::int32_t pressure;
        std::int32_t enabled;
        std::int32_t format;
        std::uint32_t interval_s;
        std::uint32_t status;
        {
            std::lock_guard lock(state.lock);
            pressure = state.pressure;
            enabled = state.log_enabled;
            format = state.log_format;
            interval_s = state.log_interval_s;
            status = state.device_status;
        }

        if (enabled != 0) {
            const std::string record = log_line(format, status, pressure, local_time_now(), header_due);
            LogResult result;
            {
                std::lock_guard lock(state.lock);
                result = write_log_record(state.log_file, record);
            }
            // With no file open nothing was written: the header goes in front of the first
            // line that does reach a file.
            if (result != LOG_ERR_NOT_OPEN) header_due = false;
            show_log_status(state.main_window, true, interval_s, result);
        } else {
            show_log_status(state.main_window, false, 0, LOG_OK);
        }

        if (!wait_interval(state, interval_s)) return;
    }
}
