#include "link/jobs.h"

#include <ctime>
#include <optional>
#include <vector>

#include "link/command_protocol.h"
#include "platform/local_time.h"
#include "platform/window.h"
#include "state/job_views.h"
#include "state/messages.h"
#include "state/reading_presentation.h"
#include "state/requests.h"

namespace {
constexpr std::uint32_t HISTORY_REFRESH_CYCLES = 400;
constexpr auto RESTART_PAUSE = std::chrono::milliseconds(4000);

bool initialise(SerialPort& port, AppState& state, JobSchedule& schedule, const PendingRequest& taken) {
    CycleReading waiting;
    {
        std::lock_guard lock(state.lock);
        state.device_status = STATUS_WAITING;
        state.pressure = NO_VALUE;
        waiting.serial = state.instrument_serial;
    }
    waiting.taken_ms = utc_now_ms();
    show_reading(state, waiting);
    bool ok = send_restart(port);
    // The instrument restarts; its answers are not worth asking for until it has.
    if (ok && !state.stop.sleep_for(RESTART_PAUSE)) ok = false;
    schedule.history_cycle_counter = HISTORY_REFRESH_CYCLES;
    finish_request(state, taken);
    return ok;
}

bool read_page(SerialPort& port, AppState& state, const PendingRequest& taken, int page) {
    const bool ok = read_memory_page(port, page, state.memory_page);
    const PageAnswer answer = encode_page_answer(ok);
    finish_job(state, taken, MSG_MEMORY_PAGE, answer.wparam, answer.lparam);
    return ok;
}

bool read_recording_parameters(SerialPort& port, RecordingParametersRead& p) {
    return read_recording_interval(port, p.interval) && read_recording_state(port, p.state) &&
           read_write_position(port, p.write_position);
}

bool memory_info(SerialPort& port, AppState& state, const PendingRequest& taken, std::uint16_t argument) {
    const std::uint32_t answer = argument == 0 ? MSG_MEMORY_INFO : MSG_MEMORY_INFO_AFTER_READ;
    // Compared with the same reading of the computer's clock that lent the instrument's time
    // its year: a later reading would count the answer's ~25 ms on the line against the
    // instrument and let one 900 s ahead pass.
    const std::int64_t utc_s = std::time(nullptr);
    const SystemTime computer_time = local_time_at(utc_s);
    SystemTime instrument_time = computer_time;
    const bool clock_read = read_clock(port, instrument_time);
    if (clock_read && clocks_agree(instrument_time, computer_time)) {
        RecordingParametersRead p;
        const bool ok = read_recording_parameters(port, p);
        if (ok) {
            // The clocks as measured, not merely agreed: the readout files each record by the
            // offset between them, as back-fill does.
            std::lock_guard lock(state.lock);
            state.readout_clocks = {instrument_time, computer_time, utc_s, p.interval, p.state, p.write_position};
        }
        const std::int64_t info =
            encode_memory_info(memory_info_from(p.write_position, (p.state & MEMORY_WRAPPED) != 0, MEMORY_RECORDS));
        finish_job(state, taken, answer, ok ? 1 : 0, ok ? info : 0);
        return ok;
    }
    job_views().clocks_apart(answer_window(state, taken));
    finish_job(state, taken, answer, 0, 0);
    return clock_read;
}

bool memory_survey(SerialPort& port, AppState& state, const PendingRequest& taken) {
    // Both readings of the computer's clock from one instant: the offset is measured in them.
    MemorySurvey survey;
    survey.utc_s = std::time(nullptr);
    survey.computer_time = local_time_at(survey.utc_s);
    survey.instrument_time = survey.computer_time;
    RecordingParametersRead p;
    const bool ok = read_clock(port, survey.instrument_time) && read_recording_parameters(port, p);
    if (ok) {
        survey.interval = p.interval;
        survey.state = p.state;
        survey.write_position = p.write_position;
        std::lock_guard lock(state.lock);
        state.memory_survey = survey;
    }
    finish_job(state, taken, MSG_MEMORY_SURVEY, ok ? 1 : 0, 0);
    return ok;
}

bool erase(SerialPort& port, AppState& state, const PendingRequest& taken) {
    std::optional<std::uint32_t> meant;
    {
        std::lock_guard lock(state.lock);
        meant.swap(state.erase_serial);
    }
    // Asked right before the erase: an instrument swapped since the user confirmed (even one
    // swapped on a live line, between two polls) keeps its records.
    std::uint32_t on_line = 0;
    if (!read_serial_number(port, on_line)) return false;
    if (meant != on_line) {
        finish_job(state, taken, MSG_MEMORY_ERASED, ERASE_REFUSED_OTHER_INSTRUMENT, on_line);
        return true;
    }
    const bool ok = erase_memory(port);
    finish_job(state, taken, MSG_MEMORY_ERASED, ok ? ERASE_DONE : ERASE_FAILED, 0);
    return ok;
}

bool show_recording_parameters(SerialPort& port, AppState& state, const PendingRequest& taken) {
    RecordingParametersRead p;
    if (!read_recording_parameters(port, p)) return false;
    job_views().recording_parameters_read(answer_window(state, taken), p);
    finish_request(state, taken);
    return true;
}

bool write_recording_parameters(SerialPort& port, AppState& state, const PendingRequest& taken,
                                std::uint16_t argument) {
    const RecordingArgument recording = decode_recording_argument(argument);
    const bool ok = write_recording_interval(port, recording.interval) && write_recording_mode(port, recording.mode);
    finish_job(state, taken, MSG_RECORDING_WRITTEN, ok ? 1 : 0, 0);
    return ok;
}

bool sync_clocks(SerialPort& port, AppState& state, const PendingRequest& taken) {
    const SystemTime now = local_time_now();
    // The seconds are zeroed first so that no minute can roll over while the other registers
    // are being set; the real second goes in last.
    const std::pair<std::uint16_t, std::uint16_t> steps[] = {
        {RTC_SECOND, 0},           {RTC_DAY, now.day},       {RTC_MONTH, now.month},
        {RTC_MINUTE, now.minute},  {RTC_HOUR, now.hour},     {RTC_SECOND, now.second}};
    bool ok = true;
    for (const auto& [reg, value] : steps)
        if (!(ok = set_clock_register(port, reg, value))) break;
    finish_job(state, taken, MSG_CLOCKS_SYNCED, ok ? 1 : 0, 0);
    return ok;
}

bool refresh_history(SerialPort& port, AppState& state, const PendingRequest& taken) {
    std::uint8_t count;
    std::array<std::uint8_t, HISTORY_CAPACITY> history;
    {
        std::lock_guard lock(state.lock);
        count = state.history_count;
        history = state.history;
    }
    std::vector<HistoryPointRead> points;
    points.reserve(count);
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        const int minutes = history[static_cast<std::size_t>(i)];
        std::uint32_t value = 0;
        if (!(ok = read_history_point(port, minutes, value))) break;
        points.push_back({i, minutes, value});
    }
    job_views().history_read(state.main_window, points, count);
    finish_request(state, taken);
    return ok;
}

// A background job that failed leaves the link up when the line is still in step: a status
// asked after it answers in its form. A bad page or a survey the instrument refuses is then
// back-fill's to handle, never a reason to drop the link and identify the instrument again.
bool line_in_step(SerialPort& port) {
    std::uint32_t status = 0;
    return read_status(port, status);
}

bool run_taken(SerialPort& port, AppState& state, JobSchedule& schedule, const PendingRequest& taken,
               const JobRequest& request) {
    switch (request.job) {
    case JOB_INITIALISE: return initialise(port, state, schedule, taken);
    case JOB_READ_MEMORY_PAGE: return read_page(port, state, taken, request.argument);
    case JOB_MEMORY_INFO: return memory_info(port, state, taken, request.argument);
    case JOB_ERASE_MEMORY: return erase(port, state, taken);
    case JOB_SHOW_RECORDING_PARAMETERS: return show_recording_parameters(port, state, taken);
    case JOB_WRITE_RECORDING_PARAMETERS: return write_recording_parameters(port, state, taken, request.argument);
    case JOB_SYNC_CLOCKS: return sync_clocks(port, state, taken);
    case JOB_REFRESH_HISTORY: return refresh_history(port, state, taken);
    case JOB_MEMORY_SURVEY: return memory_survey(port, state, taken);
    case 0: return true;
    default:
        // An unknown job is dropped; compared first, so that a request placed meanwhile survives.
        finish_request(state, taken);
        return true;
    }
}

// Answers a request the loss step drops as its job answers a failure.
void fail_taken(AppState& state, const PendingRequest& pending) {
    if (pending.code == 0) return;
    const WindowHandle window = finish_request(state, pending);
    const JobRequest request = decode_job_request(pending.code);
    WindowMessage answer{0, 0, 0, {}};
    switch (request.job) {
    case JOB_READ_MEMORY_PAGE: {
        const PageAnswer failed = encode_page_answer(false);
        answer = {MSG_MEMORY_PAGE, failed.wparam, failed.lparam, {}};
        break;
    }
    case JOB_MEMORY_INFO: answer.id = request.argument == 0 ? MSG_MEMORY_INFO : MSG_MEMORY_INFO_AFTER_READ; break;
    case JOB_ERASE_MEMORY: answer.id = MSG_MEMORY_ERASED; break;
    case JOB_WRITE_RECORDING_PARAMETERS: answer.id = MSG_RECORDING_WRITTEN; break;
    case JOB_SYNC_CLOCKS: answer.id = MSG_CLOCKS_SYNCED; break;
    case JOB_MEMORY_SURVEY: answer.id = MSG_MEMORY_SURVEY; break;
    default: break;  // the jobs that answer with no message, and codes that start no job
    }
    if (window != NO_WINDOW && answer.id != 0) windows().post_message(window, answer);
}
}  // namespace

void finish_job(AppState& state, const PendingRequest& taken, std::uint32_t message, std::uint64_t wparam,
                std::int64_t lparam) {
    const WindowHandle window = finish_request(state, taken);
    if (window != NO_WINDOW && message != 0) windows().post_message(window, {message, wparam, lparam, {}});
}

void fail_pending_request(AppState& state) {
    fail_taken(state, pending_request(state));
    fail_taken(state, pending_background_request(state));
}

bool run_job(SerialPort& port, AppState& state, JobSchedule& schedule) {
    PendingRequest taken = take_request(state);
    ++schedule.history_cycle_counter;
    if (decode_job_request(taken.code).job == 0 && schedule.history_cycle_counter > HISTORY_REFRESH_CYCLES) {
        // Nobody's request: nothing to clear and no one to answer when it is done.
        taken = {request_code_for(JOB_REFRESH_HISTORY), NO_WINDOW, 0, false};
        schedule.history_cycle_counter = 0;
    }
    const JobRequest request = decode_job_request(taken.code);
    const bool ok = run_taken(port, state, schedule, taken, request);
    return ok || (taken.background && request.job != 0 && line_in_step(port));
}
