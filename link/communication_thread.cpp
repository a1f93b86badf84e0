#include "link/communication_thread.h"

#include <cstdio>
#include <string>

#include "link/command_protocol.h"
#include "link/following.h"
#include "link/jobs.h"
#include "link/ports.h"
#include "platform/window.h"
#include "state/job_views.h"
#include "state/menus.h"
#include "state/messages.h"
#include "state/program_start.h"
#include "state/reading_presentation.h"

namespace {
// Connections in a row in which the device the stable name leads to gave no identification
// (an instrument that is off, or a stale answer in the line) before the port's own device is
// tried as well. Sooner, a moment's silence would send the program to the device that the
// other adapter may hold now.
constexpr int FOLLOWING_SILENCES = 3;

// What the thread keeps of its own between cycles and connections.
struct Connection {
    SerialPort port;
    std::int32_t port_number = NO_VALUE;
    std::uint32_t status = 0;      // last status word read
    SystemTime instrument_time{};  // last clock read: day..second from the instrument
    MenuStatus menus;
    JobSchedule jobs;
    // The device the remembered stable name led to when it held another instrument: not
    // asked again until the name leads to another node.
    DeviceNode refused;
    DeviceNode followed;   // the device the stable name led to at the last connection
    int silences = 0;      // connections in a row it gave no identification
    std::string told;  // the last move told, so that a link lost and found again is not told twice
};

struct Identity {
    std::uint32_t serial_number = 0;
    std::string identification;  // UTF-8
};

WindowHandle main_window_of(AppState& state) {
    std::lock_guard lock(state.lock);
    return state.main_window;
}

// Reads the serial number and the identification text of the instrument on the port.
bool read_identity(SerialPort& port, Identity& identity) {
    std::string id;
    if (!read_serial_number(port, identity.serial_number) || !read_identification(port, id)) return false;
    // Both words 0 is no serial number. 0x7FFFFFFF is one like any other: the message that
    // announces it says apart whether there is a serial number at all.
    if (identity.serial_number == 0) return false;
    identity.identification = identification_text(id);
    return true;
}

bool open_and_identify(AppState& state, Connection& c, const std::string& device, Identity& identity) {
    c.port.open(device);
    c.port.set_stop_signal(&state.stop);
    if (c.port.is_open() && read_identity(c.port, identity)) return true;
    c.port.close();
    return false;
}

// Said once for each move, on stderr and to the main window, which shows it where it hides
// nothing: the status line keeps saying what the instrument's status is.
void tell_move(AppState& state, Connection& c, std::uint32_t serial_number, const std::string& from,
               const std::string& to) {
    std::string text = following_text(serial_number, from, to);
    if (text == c.told) return;
    report_problem(text);
    c.told = text;
    windows().post_message(main_window_of(state), {MSG_INSTRUMENT_MOVED, 0, 0, std::move(text)});
}

// The instrument on the port identified there: remembered with the device's stable name, so
// that it is found again when the adapter comes back as another device. The window that
// owns the settings stores it; a save may wait on the disk, which this thread must not.
void remember(AppState& state, std::int32_t port_number, const std::string& device, std::uint32_t serial_number) {
    RememberedInstrument before;
    {
        std::lock_guard lock(state.lock);
        before = state.remembered;
    }
    const RememberedInstrument after = remembered_after(before, port_number, device, serial_number);
    if (after == before) return;
    {
        std::lock_guard lock(state.lock);
        state.remembered = after;
    }
    windows().post_message(main_window_of(state), {MSG_INSTRUMENT_REMEMBERED, 0, 0, {}});
}

// Opens the port's device and identifies the instrument on it. When the instrument remembered
// for the port has its adapter on another device now (its stable name leads elsewhere), that
// device is tried first, so that a device the other adapter got in a swap is never written to.
// An instrument found there with another serial number is not taken, and the port's device
// is tried instead; one that does not answer is asked again at the next connections first.
bool connect(AppState& state, Connection& c, Identity& identity) {
    RememberedInstrument remembered;
    {
        std::lock_guard lock(state.lock);
        c.port_number = state.port_number;
        remembered = state.remembered;
    }
    windows().set_item_text(main_window_of(state), ITEM_IDENTIFICATION, "");
    const std::string configured = port_device_path(c.port_number);
    const std::string elsewhere = followed_device(remembered, c.port_number, configured);
    if (const DeviceNode node = device_node(elsewhere); !elsewhere.empty() && node != c.refused) {
        if (node != c.followed) {
            c.followed = node;
            c.silences = 0;
        }
        if (open_and_identify(state, c, elsewhere, identity)) {
            c.silences = 0;
            if (identity.serial_number == remembered.serial_number) {
                tell_move(state, c, identity.serial_number, shown_device(configured), elsewhere);
                return true;
            }
            c.port.close();
            c.refused = c.followed;
        } else if (++c.silences < FOLLOWING_SILENCES) {
            return false;
        }
    }
    if (!open_and_identify(state, c, configured, identity)) return false;
    // Back where the port leads: a later move is news again.
    c.told.clear();
    remember(state, c.port_number, configured, identity.serial_number);
    return true;
}

// One poll cycle; false once the port has been closed (a failure or a new port number).
bool poll_cycle(AppState& state, Connection& c, CycleReading& reading) {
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
        reading.serial = state.instrument_serial;
        if (state.port_number != c.port_number) c.port.close();
    }
    reading.pressure = pressure;
    reading.status = c.status;
    reading.instrument_time = c.instrument_time;
    reading.taken_ms = utc_now_ms();
    show_reading(state, reading);
    windows().post_message(main_window, {MSG_CYCLE_DONE, 0, 0, {}});
    return c.port.is_open();
}

CycleReading report_loss(AppState& state, Connection& c, bool was_identified) {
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
    CycleReading reading;
    reading.status = STATUS_NO_LINK;
    reading.taken_ms = utc_now_ms();
    show_reading(state, reading);
    if (was_identified)
        windows().post_message(main_window, instrument_message(std::nullopt));
    update_menus(main_window, STATUS_NO_LINK, c.menus);
    return reading;
}

}  // namespace

void communication_thread(AppState& state, const MakeCycleObserver& make_observer) {
    CycleReading waiting;
    waiting.taken_ms = utc_now_ms();
    show_reading(state, waiting);
    Connection c;
    const std::unique_ptr<CycleObserver> observer = make_observer ? make_observer(state) : nullptr;
    const auto cycle_ended = [&observer](const CycleReading& reading) {
        if (observer) observer->cycle_ended(reading);
    };
    while (!state.stop.requested()) {
        Identity identity;
        const bool identified = connect(state, c, identity);
        if (identified) {
            {
                std::lock_guard lock(state.lock);
                state.instrument_serial = identity.serial_number;
            }
            const WindowHandle main_window = main_window_of(state);
            job_views().instrument_identified(main_window, identity.identification, identity.serial_number);
            windows().post_message(main_window, instrument_message(identity.serial_number));
            bool polling = true;
            while (polling) {
                CycleReading reading;
                polling = poll_cycle(state, c, reading);
                cycle_ended(reading);
                if (!state.stop.sleep_for(POLL_PAUSE)) return;
            }
        }
        cycle_ended(report_loss(state, c, identified));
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
