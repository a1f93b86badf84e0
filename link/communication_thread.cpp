#include "link/communication_thread.h"

#include <string>

#include "link/command_protocol.h"
#include "link/jobs.h"
#include "link/ports.h"
#include "platform/codepage.h"
#include "platform/window.h"
#include "state/job_views.h"
#include "state/menus.h"
#include "state/messages.h"
#include "state/reading_presentation.h"

namespace {
// What the thread keeps of its own between cycles and connections.
struct Connection {
    SerialPort port;
    std::int32_t port_number = NO_VALUE;
    std::uint32_t status = 0;      // last status word read
    SystemTime instrument_time{};  // last clock read: day..second from the instrument
    MenuStatus menus;
    JobSchedule jobs;
};

WindowHandle main_window_of(AppState& state) {
    std::lock_guard lock(state.lock);
    return state.main_window;
}

// Reads the serial number and the identification text; on success hands both to the views
// and returns the serial number.
bool identify(AppState& state, SerialPort& port, std::uint32_t& serial_number) {
    std::uint16_t high = 0, low = 0;
    std::string id;
    if (!read_serial_word(port, 0, high) || !read_serial_word(port, 1, low) || !read_identification(port, id))
        return false;
    serial_number = static_cast<std::uint32_t>(high) << 16 | low;
    // Both words 0 is no serial number. 0x7FFFFFFF is one like any other: the message that
    // announces it says apart whether there is a serial number at all.
    if (serial_number == 0) return false;
    {
        std::lock_guard lock(state.lock);
        state.instrument_serial = serial_number;
    }
    // The text between "id:" and the character before the line's CR LF, in the instrument's
    // Windows-1250.
    job_views().instrument_identified(main_window_of(state), windows1250_to_utf8(id.substr(3, id.size() - 6)),
                                      serial_number);
    return true;
}

// One poll cycle; false once the port has been closed (a failure or a new port number).
bool poll_cycle(AppState& state, Connection& c) {
    std::int32_t pressure = NO_VALUE;
    bool ok = read_status(c.port, c.status);
    // A status above 7 means the instrument cannot measure: its pressure is not asked for.
    if (ok && c.status <= 7) ok = read_pressure(c.port, pressure);
    if (ok) {
        SystemTime time = local_time_now();
        ok = read_clock(c.port, time);
        if (ok) c.instrument_time = time;
    }
    const WindowHandle main_window = main_window_of(state);
    if (ok && run_job(c.port, state, c.jobs)) update_menus(main_window, c.status, c.menus);
    else c.port.close();
    {
        std::lock_guard lock(state.lock);
        state.device_status = c.status;
        state.pressure = pressure;
        if (state.port_number != c.port_number) c.port.close();
    }
    show_reading(state, c.status, &c.instrument_time);
    windows().post_message(main_window, {MSG_CYCLE_DONE, 0, 0, {}});
    return c.port.is_open();
}

void report_loss(AppState& state, Connection& c, bool was_identified) {
    c.port.close();
    const WindowHandle main_window = main_window_of(state);
    windows().set_item_text(main_window, ITEM_IDENTIFICATION, "");
    fail_pending_request(state);
    {
        std::lock_guard lock(state.lock);
        state.pressure = NO_VALUE;
        state.device_status = STATUS_NO_LINK;
        state.instrument_serial.reset();
    }
    const SystemTime no_time{};
    show_reading(state, STATUS_NO_LINK, &no_time);
    if (was_identified)
        windows().post_message(main_window, instrument_message(std::nullopt));
    update_menus(main_window, STATUS_NO_LINK, c.menus);
}

}  // namespace

void communication_thread(AppState& state, const MakeCycleObserver& make_observer) {
    show_reading(state, STATUS_WAITING, nullptr);
    Connection c;
    const std::unique_ptr<CycleObserver> observer = make_observer ? make_observer(state) : nullptr;
    const auto cycle_ended = [&observer] {
        if (observer) observer->cycle_ended();
    };
    while (!state.stop.requested()) {
        {
            std::lock_guard lock(state.lock);
            c.port_number = state.port_number;
        }
        c.port = open_port(c.port_number);
        c.port.set_stop_signal(&state.stop);
        windows().set_item_text(main_window_of(state), ITEM_IDENTIFICATION, "");
        std::uint32_t serial_number = 0;
        const bool identified = c.port.is_open() && identify(state, c.port, serial_number);
        if (identified) {
            windows().post_message(main_window_of(state), instrument_message(serial_number));
            bool polling = true;
            while (polling) {
                polling = poll_cycle(state, c);
                cycle_ended();
                if (!state.stop.sleep_for(POLL_PAUSE)) return;
            }
        }
        report_loss(state, c, identified);
        cycle_ended();
        if (!state.stop.sleep_for(RECONNECT_PAUSE)) return;
    }
}

CommunicationThread::~CommunicationThread() { stop_and_join(); }

void CommunicationThread::start(AppState& state, MakeCycleObserver make_observer) {
    state_ = &state;
    ended_.reset();
    thread_ = std::thread([this, &state, make_observer = std::move(make_observer)] {
        communication_thread(state, make_observer);
        ended_.set();
    });
}

void CommunicationThread::request_stop() {
    if (state_) state_->stop.request();
}

bool CommunicationThread::wait_ended(std::chrono::milliseconds wait) {
    return !thread_.joinable() || ended_.wait_for(wait);
}

void CommunicationThread::stop_and_join() {
    if (!thread_.joinable()) return;
    request_stop();
    thread_.join();
}
