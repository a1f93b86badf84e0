#pragma once
// The one application state record, shared by the user-interface thread, the communication
// thread and the log writer. Fields marked "guarded" are read and written only while
// `lock` (the state lock) is held, for as short a time as possible, and never across serial
// or file I/O, sleeps or window calls; the log file has a lock of its own.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/event.h"
#include "platform/local_time.h"
#include "platform/window.h"
#include "state/reading.h"

constexpr std::size_t LOG_FILE_NAME_SIZE = 260;  // a stored path of at most 259 bytes and its NUL
constexpr std::size_t HISTORY_CAPACITY = 180;
constexpr std::size_t MEMORY_PAGE_WORDS = 96;

constexpr std::uint32_t DEFAULT_TEXT_COLOR = 0x0000FFFF;  // yellow, 0x00BBGGRR
constexpr std::uint32_t DEFAULT_BACK_COLOR = 0x00000000;  // black

// The log file's line format, which the memory export follows too: the text format (locale
// date, time and decimal separator, TAB between the columns) or the list (fixed date and time
// pictures, a point, a comma between the columns).
enum class LogFormat { TEXT, LIST };

// The instrument last identified on a port whose device has a stable name (see
// platform/stable_names.h), remembered per user: when that port's device is gone or holds
// another instrument and the stable name leads elsewhere, the instrument is looked for there.
// A serial number of 0 (which no instrument reports) means nothing is remembered.
struct RememberedInstrument {
    std::uint32_t serial_number = 0;
    std::int32_t port_number = 0;  // the COM number it was identified on
    std::string stable_name;       // an entry name of the stable-name folder

    bool empty() const { return serial_number == 0 || stable_name.empty(); }
    bool operator==(const RememberedInstrument&) const = default;
};

// What the memory survey job read: the instrument's clock and the computer's, the second
// apart, and the recording parameters.
struct MemorySurvey {
    SystemTime instrument_time;   // month, day, hour, minute, second
    SystemTime computer_time;     // local, with the year
    std::int64_t utc_s = 0;       // the computer's time in seconds since 1970 UTC
    std::uint16_t interval = 0;   // minutes
    std::uint16_t state = 0;      // the state word: recording, continuous, wrapped
    std::uint16_t write_position = 0;
};

struct AppState {
    // The state lock.
    std::mutex lock;
    // The log lock: guards log_file alone. It is held only to take, swap or clear the
    // descriptor, never across file I/O, so a disk that stops answering holds up no one but
    // the log writer. It may be taken inside the state lock; nothing is taken inside it.
    std::mutex log_lock;
    // Raised at shutdown; every sleep and wait of a worker thread ends on it.
    StopSignal stop;

    std::string log_path;  // guarded; written only by set_log_file_name
    std::array<std::uint16_t, MEMORY_PAGE_WORDS> memory_page = {};  // written by the page job
    std::uint32_t log_interval_s = 0;  // guarded when read by the log writer
    LogFormat log_format = LogFormat::TEXT;
    std::int32_t port_number = 0;  // guarded; NO_VALUE: none chosen
    bool log_enabled = false;      // guarded
    // This copy of the program was started first: only it may store its settings as defaults.
    bool first_instance = false;
    WindowHandle main_window = NO_WINDOW;
    WindowHandle request_window = NO_WINDOW;  // guarded
    std::unique_ptr<ManualResetEvent> log_event;  // empty until communication starts
    int log_file = -1;                            // log lock; file descriptor, -1 when not open
    std::uint32_t device_status = 0;              // guarded
    std::uint32_t request_code = 0;               // guarded; job << 16 | argument
    // guarded; state/requests alone writes these: which placing the slot holds, the placing
    // a closing window withdrew, and the background slot (back-fill's) beside the windows' one
    std::uint64_t request_ticket = 0;
    std::uint64_t cancelled_ticket = ~std::uint64_t{0};
    std::uint64_t last_ticket = 0;
    std::uint32_t background_code = 0;
    WindowHandle background_window = NO_WINDOW;
    std::uint64_t background_ticket = 0;
    std::int32_t pressure = 0;                    // guarded; tenths of hPa or NO_VALUE
    // guarded; the record the display and the status line show (set with them by
    // show_reading): the last cycle's, or the wait the initialisation began; what the
    // publishing service publishes
    CycleReading reading;
    // guarded; the log's result behind the log status line (0 for none), so that a reader of
    // that line judges it by its word, not its text
    std::uint32_t shown_log_result = 0;
    // guarded; the identified instrument's, set by the communication thread when it
    // identifies one and cleared by its loss step
    std::optional<std::uint32_t> instrument_serial;
    MemorySurvey memory_survey;  // guarded; written by the memory survey job before its answer
    // guarded; the clocks and the recording interval as the memory info job last read them
    // (an info refused for the clocks leaves it), written before its answer: the memory
    // readout files its records by them as back-fill does by its survey's
    MemorySurvey readout_clocks;
    // guarded; the instrument an erase in the request slot is meant for (place_erase_request):
    // the erase job asks the instrument on the line for its serial number and erases only
    // that one. Taken by the job, so an erase placed without it erases nothing.
    std::optional<std::uint32_t> erase_serial;
    std::array<std::uint8_t, HISTORY_CAPACITY> history = {};  // guarded; minutes back, 1..180
    std::uint8_t history_count = 0;                           // guarded
    RememberedInstrument remembered;  // guarded; written by the communication thread and at load
    std::array<std::uint32_t, 2> colors = {};  // text, background; user-interface thread only
    WindowHandle display_window = NO_WINDOW;   // user-interface thread only
};

// The log file's name, a UTF-8 path of at most LOG_FILE_NAME_SIZE - 1 bytes. The caller
// holds the state lock where another thread may be writing.
std::string log_file_name(const AppState& state);
// Stores `name` cut to LOG_FILE_NAME_SIZE - 1 bytes, never inside a character: a name the
// stored setting could not hold whole is kept as the setting will hold it.
void set_log_file_name(AppState& state, std::string_view name);

// Fills in the defaults that the program starts with before its settings are loaded.
void set_defaults(AppState& state);

// The log file a new user starts with: the program's own path with ".TXT" when the program's
// folder is the user's own (a build folder, a home install: owned by the user, writable, not
// under /usr or /opt), otherwise the same name in default_log_folder(), so that an installed
// program logs with its defaults and root never logs among the system's programs.
std::string default_log_file_name();
// ${XDG_DATA_HOME:-~/.local/share}/vt310: where a default log file goes when the program's
// folder is not the user's; created when the log file is first opened there. Empty without a
// home.
std::string default_log_folder();
