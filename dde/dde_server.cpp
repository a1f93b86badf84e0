/*
 * Publishes the latest reading over DDE from one file-scope Server record. dde_start creates the
 * service, topic and four item handles and registers the name. dde_callback answers connects,
 * requests and advise transactions by comparing incoming handles with those. Requested values are
 * copied from the shared state under its lock and turned into text. A nonzero instance means the
 * service is running, and dde_stop resets it to 0, so dde_start refuses to run again until
 * dde_stop has been called.
 */
#include "dde/dde_server.h"

#include <array>
#include <mutex>

#include "platform/codepage.h"
#include "platform/window.h"
#include "state/dde_names.h"
#include "state/messages.h"
#include "state/published_record.h"
#include "state/reading.h"
#include "state/reading_presentation.h"

namespace {
// The array positions are what item_text relies on: 0 is the bare pressure, 1 the pressure with
// its unit, 2 the status line and 3 the record.
constexpr std::array<const char*, 4> ITEM_NAMES = {DDE_ITEM_RESULT, DDE_ITEM_READING, DDE_ITEM_STATUS, DDE_ITEM_RECORD};
constexpr int ITEM_RECORD = 3;
constexpr std::size_t STATUS_TEXT_MAX = 99;  // the status line is read into 100 bytes

struct Server {
    DdeInstance instance = 0;
    DdeString service = 0;
    DdeString topic = 0;
    std::array<DdeString, ITEM_NAMES.size()> items = {};
    AppState* state = nullptr;
};
Server server;

// Gives the item's position in ITEM_NAMES, or -1 when nothing matches; zero handles are skipped,
// so before dde_start or after dde_stop every item gives -1.
int item_index(DdeString item) {
    for (std::size_t i = 0; i < server.items.size(); ++i)
        if (server.items[i] && dde_cmp_string_handles(item, server.items[i]) == 0) return static_cast<int>(i);
    return -1;
}

// The reading of the cycle just ended as the record item carries it, with the instrument's
// clock where the cycle read one and the second it was taken.
PublishedRecord record_of(const CycleReading& reading) {
    // The clock and the time stay empty unless the cycle supplied them: a month of 0 leaves the
    // clock out, and taken_ms of 2500 becomes taken 2.
    PublishedRecord record{reading.serial, reading.pressure, reading.status, good_reading(reading), {}, {}};
    if (reading.instrument_time.month != 0) record.clock = reading.instrument_time;
    if (reading.taken_ms > 0) record.taken = reading.taken_ms / 1000;
    return record;
}

// The item's value in Windows-1250, as the client receives it without its NUL: each made
// from the reading the status line shows, never read back from a window.
std::string item_text(int index) {
    // The reading is copied under the lock so the slower formatting runs without holding it.
    CycleReading reading;
    {
        std::lock_guard lock(server.state->lock);
        reading = server.state->reading;
    }
    if (index == ITEM_RECORD) return published_record_text(record_of(reading));
    if (index == 2) {
        std::string status = utf8_to_windows1250(status_text(reading.status));
        if (status.size() > STATUS_TEXT_MAX) status.resize(STATUS_TEXT_MAX);
        return status;
    }
    // Items 0 and 1 share this path and differ only in with_unit.
    return utf8_to_windows1250(format_pressure(reading.pressure, {.with_unit = index == 1}));
}

bool valid_request(std::uint32_t format, DdeString topic, DdeString item) {
    return format == CF_TEXT && dde_cmp_string_handles(topic, server.topic) == 0 && item_index(item) >= 0;
}

// A zero handle is treated as a wildcard that matches our own name.
bool empty_or(DdeString handle, DdeString own) { return handle == 0 || dde_cmp_string_handles(handle, own) == 0; }
}  // namespace

std::string dde_topic_name(std::uint32_t serial_number) {
    // Cast to signed: 0x80000000 gives "-2147483648".
    return std::string(DDE_TOPIC_PREFIX) + std::to_string(static_cast<std::int32_t>(serial_number));
}

int dde_start(AppState& state, std::optional<std::uint32_t> serial_number) {
    server.state = &state;
    // With no serial number nothing is registered but 1 is still returned, which
    // dde_follow_instrument reports as STOPPED.
    if (!serial_number) return 1;
    // Callers must call dde_stop first; dde_follow_instrument does.
    if (server.instance != 0) return 0;
    if (dde_initialize(server.instance, dde_callback,
                       APPCLASS_STANDARD | CBF_FAIL_EXECUTES | CBF_FAIL_POKES | CBF_SKIP_REGISTRATIONS |
                           CBF_SKIP_UNREGISTRATIONS) != DMLERR_NO_ERROR) {
        server.instance = 0;
        return 0;
    }
    server.service = dde_create_string_handle(server.instance, DDE_SERVICE_NAME);
    server.topic = dde_create_string_handle(server.instance, dde_topic_name(*serial_number));
    for (std::size_t i = 0; i < ITEM_NAMES.size(); ++i)
        server.items[i] = dde_create_string_handle(server.instance, ITEM_NAMES[i]);
    return dde_name_service(server.instance, server.service, DNS_REGISTER) != 0 ? 1 : 0;
}

std::string dde_start_failure() {
    // With no instance, dde_initialize itself failed, so there is no registration error to ask
    // for.
    return server.instance ? dde_registration_failure(server.instance) : std::string("no event loop to serve its sockets");
}

int dde_stop() {
    if (server.instance == 0) return 1;
    dde_name_service(server.instance, server.service, DNS_UNREGISTER);
    for (DdeString& item : server.items) {
        dde_free_string_handle(server.instance, item);
        item = 0;
    }
    dde_free_string_handle(server.instance, server.topic);
    dde_free_string_handle(server.instance, server.service);
    // The handles are zeroed so later comparisons cannot match freed handles.
    server.topic = server.service = 0;
    const bool result = dde_uninitialize(server.instance);
    server.instance = 0;
    return result ? 1 : 0;
}

void dde_advise_all() {
    if (server.instance == 0) return;
    // Each post makes the layer call back with XTYP_ADVREQ for that item on every open link.
    for (DdeString item : server.items) dde_post_advise(server.instance, server.topic, item);
}

DdeFollow dde_follow_instrument(AppState& state, const WindowMessage& message) {
    switch (message.id) {
    case MSG_CYCLE_DONE:
        dde_advise_all();
        return DdeFollow::NOTHING;
    case MSG_INSTRUMENT_IDENTIFIED: {
        // The running service must end first, or dde_start would return 0.
        dde_stop();
        const std::optional<std::uint32_t> serial_number = instrument_serial_number(message);
        if (!dde_start(state, serial_number)) return DdeFollow::START_FAILED;
        return serial_number ? DdeFollow::STARTED : DdeFollow::STOPPED;
    }
    default: return DdeFollow::NOTHING;
    }
}

DdeData dde_callback(std::uint32_t type, std::uint32_t format, DdeConversation, DdeString hsz1, DdeString hsz2,
                     DdeData, std::uintptr_t, std::uintptr_t) {
    switch (type) {
    case XTYP_CONNECT:
        // hsz1 holds the topic and hsz2 the service; both must match.
        return dde_cmp_string_handles(hsz2, server.service) == 0 && dde_cmp_string_handles(hsz1, server.topic) == 0;
    case XTYP_WILDCONNECT: {
        if (!empty_or(hsz1, server.topic) || !empty_or(hsz2, server.service)) return 0;
        // The zero pair ends the list of service and topic pairs.
        const DdeStringPair pairs[2] = {{server.service, server.topic}, {0, 0}};
        return dde_create_data_handle(server.instance, pairs, sizeof pairs, 0, 0, format, 0);
    }
    case XTYP_REQUEST:
    case XTYP_ADVREQ: {
        if (!valid_request(format, hsz1, hsz2) || !server.state) return 0;
        const std::string text = item_text(item_index(hsz2));
        // The length counts the terminating NUL that c_str supplies.
        return dde_create_data_handle(server.instance, text.c_str(), text.size() + 1, 0, hsz2, CF_TEXT, 0);
    }
    // An accepted link gets the current value at once from the layer, to that link alone.
    case XTYP_ADVSTART: return valid_request(format, hsz1, hsz2);
    case XTYP_ADVSTOP: return valid_request(format, hsz1, hsz2);
    default: return 0;
    }
}
