#include "link/jobs.h"

#include <cstdio>
#include <string>

#include "link/command_protocol.h"
#include "platform/window.h"
#include "state/messages.h"
#include "state/reading_presentation.h"
#include "state/requests.h"

namespace {
constexpr std::uint32_t HISTORY_REFRESH_CYCLES = 400;
constexpr auto RESTART_PAUSE = std::chrono::milliseconds(4000);

void clear_request(AppState& state) {
    std::lock_guard lock(state.lock);
    state.request_code = 0;
}

// The window may close and withdraw its request on the user-interface thread at any time.
WindowHandle requesting_window(AppState& state) {
    std::lock_guard lock(state.lock);
    return state.request_window;
}

bool initialise(SerialPort& port, AppState& state, JobSchedule& schedule) {
    {
        std::lock_guard lock(state.lock);
        state.device_status = STATUS_WAITING;
        state.pressure = NO_VALUE;
    }
    show_reading(state, STATUS_WAITING, nullptr);
    bool ok = send_restart(port);
    // The instrument restarts; its answers are not worth asking for until it has.
    if (ok && !state.stop.sleep_for(RESTART_PAUSE)) ok = false;
    schedule.history_cycle_counter = HISTORY_REFRESH_CYCLES;
    clear_request(state);
    return ok;
}

bool read_page(SerialPort& port, AppState& state, int page) {
    if (read_memory_page(port, page, state.memory_page)) {
        finish_job(state, MSG_MEMORY_PAGE, 0, 0);
        return true;
    }
    finish_job(state, MSG_MEMORY_PAGE, static_cast<std::uint32_t>(NO_VALUE), NO_VALUE);
    return false;
}

struct RecordingParameters {
    std::uint16_t interval = 0;
    std::uint16_t state = 0;
    std::uint16_t write_position = 0;
};

bool read_recording_parameters(SerialPort& port, RecordingParameters& p) {
    return read_recording_interval(port, p.interval) && read_recording_state(port, p.state) &&
           read_write_position(port, p.write_position);
}

bool memory_info(SerialPort& port, AppState& state, std::uint16_t argument) {
    const std::uint32_t answer = argument == 0 ? MSG_MEMORY_INFO : MSG_MEMORY_INFO_AFTER_READ;
    // Compared with the same reading of the computer's clock that lent the instrument's time
    // its year and milliseconds: a later reading would count the answer's ~25 ms on the line
    // against the instrument and let one 900 s ahead pass.
    const SystemTime computer_time = local_time_now();
    SystemTime instrument_time = computer_time;
    const bool clock_read = read_clock(port, instrument_time);
    if (clock_read && clocks_agree(instrument_time, computer_time)) {
        RecordingParameters p;
        const bool ok = read_recording_parameters(port, p);
        const std::uint32_t info = (p.state & MEMORY_WRAPPED) ? 0x10000000u + p.write_position
                                                              : static_cast<std::uint32_t>(p.write_position) << 16;
        finish_job(state, answer, ok ? 1 : 0, ok ? info : 0);
        return ok;
    }
    windows().set_item_text(requesting_window(state), ITEM_DIALOG_STATUS, SYNC_CLOCKS_FIRST_TEXT);
    finish_job(state, answer, 0, 0);
    return clock_read;
}

bool erase(SerialPort& port, AppState& state) {
    const bool ok = erase_memory(port);
    finish_job(state, MSG_MEMORY_ERASED, ok ? 1 : 0, 0);
    return ok;
}

bool show_recording_parameters(SerialPort& port, AppState& state) {
    RecordingParameters p;
    if (!read_recording_parameters(port, p)) return false;
    WindowSystem& ui = windows();
    const WindowHandle window = requesting_window(state);
    ui.set_item_number(window, ITEM_RECORDING_INTERVAL, p.interval);
    const int mode_button = !(p.state & RECORDING_ON)         ? ITEM_MODE_OFF
                            : (p.state & RECORDING_CONTINUOUS) ? ITEM_MODE_CONTINUOUS
                                                               : ITEM_MODE_BLOCKING;
    ui.check_button(window, mode_button, true);
    for (int item : {ITEM_RECORDING_INTERVAL, ITEM_RECORDING_INTERVAL_SPIN, ITEM_MODE_OFF, ITEM_MODE_BLOCKING,
                     ITEM_MODE_CONTINUOUS, ITEM_OK})
        ui.enable_item(window, item, true);
    std::string status;
    if (p.state & MEMORY_DATA_ERROR) {
        status = "Wystąpił nieusuwalny błąd danych - skasuj pamięć";
    } else {
        const long filled = (p.state & MEMORY_WRAPPED) ? MEMORY_RECORDS : p.write_position;
        status = "Pamięć rejestrująca wypełniona w " + std::to_string(filled * 100 / MEMORY_RECORDS) + "%";
    }
    ui.set_item_text(window, ITEM_DIALOG_STATUS, status);
    clear_request(state);
    return true;
}

bool write_recording_parameters(SerialPort& port, AppState& state, std::uint16_t argument) {
    const std::uint16_t interval = argument & 0x3FFF;
    const std::uint16_t mode = static_cast<std::uint16_t>(argument >> 14);
    const bool ok = write_recording_interval(port, interval) && write_recording_mode(port, mode);
    finish_job(state, MSG_RECORDING_WRITTEN, ok ? 1 : 0, 0);
    return ok;
}

bool sync_clocks(SerialPort& port, AppState& state) {
    const SystemTime now = local_time_now();
    // The seconds are zeroed first so that no minute can roll over while the other registers
    // are being set; the real second goes in last.
    const std::pair<std::uint16_t, std::uint16_t> steps[] = {
        {RTC_SECOND, 0},           {RTC_DAY, now.day},       {RTC_MONTH, now.month},
        {RTC_MINUTE, now.minute},  {RTC_HOUR, now.hour},     {RTC_SECOND, now.second}};
    bool ok = true;
    for (const auto& [reg, value] : steps)
        if (!(ok = set_clock_register(port, reg, value))) break;
    finish_job(state, MSG_CLOCKS_SYNCED, ok ? 1 : 0, 0);
    return ok;
}

bool refresh_history(SerialPort& port, AppState& state) {
    std::uint8_t count;
    std::array<std::uint8_t, HISTORY_CAPACITY> history;
    {
        std::lock_guard lock(state.lock);
        count = state.history_count;
        history = state.history;
    }
    WindowSystem& ui = windows();
    const WindowHandle window = state.main_window;
    ui.list_set_redraw(window, ITEM_HISTORY_LIST, false);
    const int selection = ui.list_get_selection(window, ITEM_HISTORY_LIST);
    const int top = ui.list_get_top_index(window, ITEM_HISTORY_LIST);
    ui.list_reset(window, ITEM_HISTORY_LIST);
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        const int minutes = history[static_cast<std::size_t>(i)];
        std::uint32_t value = 0;
        if (!(ok = read_history_point(port, minutes, value))) break;
        std::string pressure = "????? hPa";
        if (value != 0) pressure = format_pressure(static_cast<std::int32_t>(value), {.with_unit = true});
        char line[64];
        std::snprintf(line, sizeof line, "%03d min. : %s", minutes, pressure.c_str());
        const int index = ui.list_add_string(window, ITEM_HISTORY_LIST, line);
        ui.list_set_item_data(window, ITEM_HISTORY_LIST, index, i);
    }
    if (count == 0) ui.list_insert_string(window, ITEM_HISTORY_LIST, 0, " ");
    if (selection != -1) ui.list_set_selection(window, ITEM_HISTORY_LIST, selection);
    if (top != -1) ui.list_set_top_index(window, ITEM_HISTORY_LIST, top);
    ui.list_set_redraw(window, ITEM_HISTORY_LIST, true);
    clear_request(state);
    return ok;
}
}  // namespace

void finish_job(AppState& state, std::uint32_t message, std::uint64_t wparam, std::int64_t lparam) {
    WindowHandle window;
    {
        std::lock_guard lock(state.lock);
        window = state.request_window;
        state.request_code = 0;
    }
    if (window != NO_WINDOW && message != 0) windows().post_message(window, {message, wparam, lparam, {}});
}

void fail_pending_request(AppState& state) {
    std::uint32_t code;
    WindowHandle window;
    {
        std::lock_guard lock(state.lock);
        code = state.request_code;
        window = state.request_window;
        state.request_code = 0;
    }
    WindowMessage answer{0, 0, 0, {}};
    switch (code >> 16) {
    case JOB_READ_MEMORY_PAGE: answer = {MSG_MEMORY_PAGE, static_cast<std::uint32_t>(NO_VALUE), NO_VALUE, {}}; break;
    case JOB_MEMORY_INFO: answer.id = (code & 0xFFFF) == 0 ? MSG_MEMORY_INFO : MSG_MEMORY_INFO_AFTER_READ; break;
    case JOB_ERASE_MEMORY: answer.id = MSG_MEMORY_ERASED; break;
    case JOB_WRITE_RECORDING_PARAMETERS: answer.id = MSG_RECORDING_WRITTEN; break;
    case JOB_SYNC_CLOCKS: answer.id = MSG_CLOCKS_SYNCED; break;
    default: break;  // the jobs that answer with no message, and codes that start no job
    }
    if (window != NO_WINDOW && answer.id != 0) windows().post_message(window, answer);
}

bool run_job(SerialPort& port, AppState& state, JobSchedule& schedule) {
    std::uint32_t code;
    {
        std::lock_guard lock(state.lock);
        code = state.request_code;
    }
    ++schedule.history_cycle_counter;
    if ((code >> 16) == 0 && schedule.history_cycle_counter > HISTORY_REFRESH_CYCLES) {
        code = request_code_for(JOB_REFRESH_HISTORY);
        schedule.history_cycle_counter = 0;
    }
    const std::uint16_t argument = static_cast<std::uint16_t>(code & 0xFFFF);
    switch (code >> 16) {
    case JOB_INITIALISE: return initialise(port, state, schedule);
    case JOB_READ_MEMORY_PAGE: return read_page(port, state, argument);
    case JOB_MEMORY_INFO: return memory_info(port, state, argument);
    case JOB_ERASE_MEMORY: return erase(port, state);
    case JOB_SHOW_RECORDING_PARAMETERS: return show_recording_parameters(port, state);
    case JOB_WRITE_RECORDING_PARAMETERS: return write_recording_parameters(port, state, argument);
    case JOB_SYNC_CLOCKS: return sync_clocks(port, state);
    case JOB_REFRESH_HISTORY: return refresh_history(port, state);
    case 0: return true;
    default: {
        // An unknown job is dropped; compared first, so that a request placed meanwhile survives.
        std::lock_guard lock(state.lock);
        if (state.request_code == code) state.request_code = 0;
        return true;
    }
    }
}
