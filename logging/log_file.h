#pragma once
// The log file: its two line formats, writing a line to it, the log status line of the
// main window, and opening (and locking) the file the user chose.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/local_time.h"
#include "platform/window.h"
#include "state/app_state.h"

// Outcome of one write to the log file; also what show_log_status reports.
using LogResult = std::uint32_t;
constexpr LogResult LOG_OK = 0;
constexpr LogResult LOG_ERR_NOT_OPEN = 0x80000;
constexpr LogResult LOG_ERR_WRITE = 0x100000;
constexpr LogResult LOG_ERR_FLUSH = 0x200000;

// log_format: 0 is the text format (locale date and time, locale decimal separator, TAB
// between the columns); any other value the list format (fixed date and time pictures,
// a point, a comma between the columns).
constexpr std::int32_t LOG_FORMAT_TEXT = 0;
constexpr std::int32_t LOG_FORMAT_LIST = 1;

// A record, column header included, is at most one line buffer of this many bytes.
constexpr std::size_t LOG_LINE_SIZE = 100;

// One record of the log as its bytes are written, in Windows-1250: the column header first
// when `with_header`, then the date and time, the separator, the pressure without unit
// ("?????" when missing) and CR LF. At most LOG_LINE_SIZE bytes: a longer record loses its end.
std::string log_line(std::int32_t format, std::uint32_t status, std::int32_t pressure, const SystemTime& time,
                     bool with_header);

// Writes all of `bytes` to the descriptor and forces them to the disk. LOG_ERR_NOT_OPEN
// for fd < 0; a failed flush outranks a failed write.
LogResult write_log_record(int fd, std::string_view bytes);

// The log status line of the main window.
void show_log_status(WindowHandle window, bool enabled, std::uint32_t interval_s, std::uint32_t result);

// Flushes and closes the log file if one is open. The caller holds the state lock, so no
// writer can be in the middle of a line.
void close_log_file_locked(AppState& state);

// Opens the chosen log file if logging is on and the file is not open yet, asking whether an
// existing file is to be erased or appended to. The file is locked for this program alone.
// When it cannot be opened and may_ask_again, the log settings dialog is shown so that the
// user can choose another file or turn logging off. Returns 1 when logging may go on (file
// open or logging off), 0 when it was given up.
int open_log_file(AppState& state, bool may_ask_again);

// The log settings dialog as open_log_file runs it: returns 1 after OK (settings changed
// in `state`), 0 when cancelled. The desktop program installs the real dialog; until then
// the dialog answers 0. Returns the previous one.
using LogSettingsRunner = std::function<int(AppState&)>;
LogSettingsRunner install_log_settings_dialog(LogSettingsRunner dialog);
