#pragma once
// What the log settings dialog does that needs no window: the interval shown as three
// fields and read back from them, the extension a chosen file takes from the chosen filter,
// and what confirming the dialog stores and opens.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/modal_choices.h"
#include "state/app_state.h"

// The three interval fields, each at least two digits ("%02li"); hours are not bounded.
struct LogIntervalTexts {
    std::string hours;
    std::string minutes;
    std::string seconds;
};
LogIntervalTexts log_interval_texts(std::uint32_t interval_s);

// The interval typed into the three fields, in seconds. Refused (nullopt): an empty or
// non-decimal field, minutes or seconds above 59, all three zero, or more seconds than
// 32 bits hold.
std::optional<std::uint32_t> parse_log_interval(std::string_view hours, std::string_view minutes,
                                                std::string_view seconds);

// Filters of the save-file dialog, in the order they are offered.
constexpr int LOG_FILTER_CSV = 0;
constexpr int LOG_FILTER_TXT = 1;
constexpr int LOG_FILTER_ALL = 2;

// The save-file dialog in which a log file or a memory export is chosen: its title, the three
// filters, `initial_path`, and the filter of `format` selected at the start, so that a name typed
// without an extension takes the extension of what the file will hold (tab-separated numbers
// in a ".csv" file are split wrongly by a spreadsheet).
SaveFileRequest log_file_save_request(WindowHandle owner, std::string initial_path, LogFormat format);

// A chosen file whose own name has no dot gets the extension of the selected filter
// (".csv", ".txt", none for "*.*").
std::string with_filter_extension(std::string_view path, int filter_index);
// The same, cut as set_log_file_name cuts it.
std::string log_file_with_extension(std::string_view path, int filter_index);

// The values read from the dialog when it is confirmed.
struct LogSettingsValues {
    bool enabled = false;
    std::uint32_t interval_s = 0;
    LogFormat format = LogFormat::TEXT;
    std::string file_name;
};

// Stores the values (closing the log file, which may have been renamed), pauses or resumes
// the log writer, and with `defaults` saves the log group. With logging on and an owner
// window the file is opened at once; without an owner the caller opens it (open_log_file
// is the one asking). True when the dialog may end with 1; false when the file could not be
// opened, the values staying in force.
bool apply_log_settings(AppState& state, const LogSettingsValues& values, bool has_owner, bool defaults);
