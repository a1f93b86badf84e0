#pragma once
// The log file: its two line formats, the log status line of the main window, and opening
// the file the user chose (written, opened and asked about as a line file, line_file.h).

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "logging/line_file.h"
#include "platform/local_time.h"
#include "platform/window.h"
#include "state/app_state.h"

// A record, column header included, is at most one line buffer of this many bytes.
constexpr std::size_t LOG_LINE_SIZE = 100;

// One record of the log as its bytes are written, in Windows-1250: the column header first
// when `with_header`, then the date and time, the separator, the pressure without unit
// ("?????" when missing) and CR LF. At most LOG_LINE_SIZE bytes: a longer record loses its end.
std::string log_line(LogFormat format, std::int32_t pressure, const SystemTime& time, bool with_header);

// The log status line of the main window.
void show_log_status(WindowHandle window, bool enabled, std::uint32_t interval_s, std::uint32_t result);
// The same on the state's main window, the result noted as the line's word
// (AppState::shown_log_result) before the line is set.
void show_log_status(AppState& state, bool enabled, std::uint32_t interval_s, std::uint32_t result);

// How long a close waits for a disk that does not answer before it lets the close finish
// behind the caller's back.
constexpr auto LOG_CLOSE_WAIT = std::chrono::milliseconds(500);

// Takes the log file out of the state under the log lock, leaving none open: the
// descriptor, or -1 when none was open. The caller may hold the state lock.
int take_log_file(AppState& state);
// Flushes and closes a log file descriptor taken from the state, waiting at most `wait`:
// false when the flush had not ended by then. Must not be called with a lock held.
bool close_log_descriptor(int fd, std::chrono::milliseconds wait = LOG_CLOSE_WAIT);
// Both: the log file, if one is open, is flushed and closed; false as above.
bool close_log_file(AppState& state);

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
