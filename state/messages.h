#pragma once
// The numbers by which the rooms of the program talk to its windows: the private messages
// that the worker threads post, the pressure display's own messages, and the controls whose
// text or state the core writes. Windows and workers both include this; the window
// interface below them knows only handles, numbers and texts.

#include <cstdint>
#include <optional>

#include "platform/window.h"

// Private messages of the program, posted by the worker threads to the windows. Their numbers
// overlap the display's below (1026 to 1028): a private message is posted to a window, a
// display message is sent to the display control alone, so the two never meet; name them,
// never their numbers.
constexpr std::uint32_t MSG_MEMORY_INFO = 1026;
constexpr std::uint32_t MSG_MEMORY_PAGE = 1027;
constexpr std::uint32_t MSG_MEMORY_ERASED = 1028;
constexpr std::uint32_t MSG_RECORDING_WRITTEN = 1029;
constexpr std::uint32_t MSG_CLOCKS_SYNCED = 1030;
constexpr std::uint32_t MSG_MEMORY_INFO_AFTER_READ = 1031;
constexpr std::uint32_t MSG_START_COMMUNICATION = 1032;
constexpr std::uint32_t MSG_CYCLE_DONE = 1033;
constexpr std::uint32_t MSG_INSTRUMENT_IDENTIFIED = 1034;
// MSG_ARCHIVE_PROBLEM: the archive could not be written, or its damaged file was moved aside;
// text: the line the user reads.
constexpr std::uint32_t MSG_ARCHIVE_PROBLEM = 1035;
// The remembered instrument (AppState::remembered) changed: the window that owns the settings
// stores it. The communication thread cannot: a save may wait on a slow disk.
constexpr std::uint32_t MSG_INSTRUMENT_REMEMBERED = 1036;
// MSG_SETTINGS_PROBLEM: a save made off the window thread left settings of the user's
// unstored; text: the warning box's text.
constexpr std::uint32_t MSG_SETTINGS_PROBLEM = 1037;
// MSG_MEMORY_SURVEY: the memory survey job ended; wparam 1 with AppState::memory_survey
// filled in, 0 when the instrument did not answer.
constexpr std::uint32_t MSG_MEMORY_SURVEY = 1041;
// What back-fill read of the archive at its start, off the window's thread; wparam the
// question's ticket.
constexpr std::uint32_t MSG_BACKFILL_ARCHIVE_READ = 1052;
// MSG_INSTRUMENT_MOVED: the instrument remembered for the port was found on another device;
// text: the move, "VT-310 12345678: /dev/ttyUSB0 → /dev/ttyUSB1". Posted once for each move.
constexpr std::uint32_t MSG_INSTRUMENT_MOVED = 1061;
// MSG_CYCLE_RECORDED: records of ended cycles wait for the front-end's thread (station/).
constexpr std::uint32_t MSG_CYCLE_RECORDED = 1062;
// MSG_ALARM: the alarm watcher's events wait for the front-end's thread (station/).
constexpr std::uint32_t MSG_ALARM = 1063;
// MSG_ARCHIVE_LOOKED_UP: a read of the archive started by a window (memory/erase_check) is done.
constexpr std::uint32_t MSG_ARCHIVE_LOOKED_UP = 1045;

// MSG_INSTRUMENT_IDENTIFIED says an instrument was identified (wparam its serial number,
// lparam 1) or that the identified one is gone (wparam NO_VALUE, lparam 0). Every 32-bit
// number is a possible serial number, 0x7FFFFFFF too, so lparam alone tells the two apart.
inline WindowMessage instrument_message(std::optional<std::uint32_t> serial_number) {
    return serial_number ? WindowMessage{MSG_INSTRUMENT_IDENTIFIED, *serial_number, 1, {}}
                         : WindowMessage{MSG_INSTRUMENT_IDENTIFIED, 0x7FFFFFFF, 0, {}};
}
inline std::optional<std::uint32_t> instrument_serial_number(const WindowMessage& message) {
    if (message.lparam == 0) return std::nullopt;
    return static_cast<std::uint32_t>(message.wparam);
}

// Messages of the pressure display control; always sent, never posted.
constexpr std::uint32_t DISPLAY_SET_TEXT = 1025;   // wparam: format, text: the text
constexpr std::uint32_t DISPLAY_SET_COLOR = 1026;  // wparam: 0 text, 1 background; lparam: colour
constexpr std::uint32_t DISPLAY_SET_FONT = 1027;   // wparam: size | style << 16; text: face
constexpr std::uint32_t DISPLAY_GET_COLOR = 1028;  // wparam: 0 text, 1 background; returns colour

// Controls of the main window that the core writes.
constexpr int ITEM_IDENTIFICATION = 1001;  // instrument identification line
constexpr int ITEM_STATUS = 1002;          // status line under the display
constexpr int ITEM_LOG_STATUS = 1003;      // log status line
constexpr int ITEM_READING_TIME = 1004;    // date and time of the reading, two lines
constexpr int ITEM_HISTORY_LIST = 1005;    // list of history points

// Controls of the recording parameters window that the jobs fill.
constexpr int ITEM_RECORDING_INTERVAL = 1101;
constexpr int ITEM_RECORDING_INTERVAL_SPIN = 1102;
constexpr int ITEM_MODE_OFF = 1103;
constexpr int ITEM_MODE_BLOCKING = 1104;
constexpr int ITEM_MODE_CONTINUOUS = 1105;
constexpr int ITEM_OK = 1;
// The status line of the memory readout and recording parameters windows.
constexpr int ITEM_DIALOG_STATUS = 1106;
