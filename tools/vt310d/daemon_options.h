#pragma once
// vt310d's command line. Every option overrides, for this run only, a setting the desktop
// program stores; none is ever stored.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "weather/alarm_settings.h"

// Exit codes: an orderly end after a termination signal, a start that failed, bad options.
constexpr int DAEMON_STOPPED = 0;
constexpr int DAEMON_START_FAILED = 1;
constexpr int DAEMON_BAD_OPTIONS = 2;

// The longest interval the log settings can hold: 99 h 59 min 59 s.
constexpr std::uint32_t DAEMON_INTERVAL_MAX = 99 * 3600 + 59 * 60 + 59;

struct DaemonOptions {
    std::optional<std::int32_t> port;         // --port N
    std::optional<std::string> log;           // --log FILE (turns logging on)
    std::optional<std::uint32_t> interval_s;  // --interval S
    std::optional<LogFormat> format;          // --format text|list
    bool no_log = false;                      // --no-log
    // The alarms, each over its stored value: a threshold (tenths of hPa; minutes for data
    // stopped), or off. --alarm-storm takes the warning's and the critical level's.
    struct Alarm {
        bool given = false;
        bool off = false;
        std::int32_t first = 0, second = 0;
    };
    Alarm storm, rise, stopped, high, low;  // --alarm-storm, --alarm-rise, --alarm-stopped, --alarm-high, --alarm-low
    bool no_alarms = false;                 // --no-alarms: no watcher runs
    std::optional<std::string> on_alarm;    // --on-alarm CMD
    bool help = false;
    bool version = false;
    std::string error;  // why the line was refused; empty when it was taken
};

// Reads the arguments after the program's name. Both "--option value" and "--option=value".
DaemonOptions parse_daemon_options(const std::vector<std::string>& args);

// Lays the options over the settings in `state`.
void apply_daemon_options(const DaemonOptions& options, AppState& state);
// Lays the alarm options over the stored alarm settings.
AlarmSettings apply_alarm_options(const DaemonOptions& options, AlarmSettings settings);

// --on-alarm's command: split at spaces and tabs into the program and its arguments, with no
// shell, quoting or expansion; empty when it names nothing.
std::vector<std::string> alarm_command_words(const std::string& command);

extern const char* const DAEMON_USAGE;
