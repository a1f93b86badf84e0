/*
 * Reads vt310d's arguments into DaemonOptions and lays them over the stored settings.
 * parse_daemon_options walks the arguments in order; each option takes its value after an '=' or
 * from the next argument, checks it with number_in or tenths_in, and stops at the first refusal
 * with error set. A repeated option replaces the earlier one, and the checks that span options run
 * after the loop. apply_daemon_options then writes the options into AppState under its lock, and
 * apply_alarm_options returns a copy of the stored alarm settings with each given alarm changed.
 */
#include "tools/vt310d/daemon_options.h"

#include <charconv>
#include <mutex>
#include <string_view>

#include "link/ports.h"

const char* const DAEMON_USAGE =
    "Usage: vt310d [options]\n"
    "Owns the VT-310's serial port without a desktop: polls the instrument, writes the log\n"
    "file and publishes the reading, with the settings the desktop program stored. Options\n"
    "change them for this run only; nothing is stored.\n"
    "\n"
    "  --port N             serial port COMn (1-1024)\n"
    "  --log FILE           log to FILE (logging on)\n"
    "  --interval S         log every S seconds (1-359999)\n"
    "  --format text|list   log line format: locale text with a tab, or a comma list\n"
    "  --no-log             do not log to a file\n"
    "  --alarm-storm W,C|off   a fall of W hPa in 3 h warns, of C hPa is critical (3.0,6.0)\n"
    "  --alarm-rise HPA|off    a rise of HPA in 3 h warns (6.0)\n"
    "  --alarm-stopped MIN|off no good reading for MIN minutes warns (10)\n"
    "  --alarm-high HPA|off    a pressure above HPA warns (off)\n"
    "  --alarm-low HPA|off     a pressure below HPA warns (off)\n"
    "  --no-alarms          watch for no alarm\n"
    "  --on-alarm CMD       run CMD at each alarm's onset, raise and end, with the alarm in\n"
    "                       its environment; CMD is split at spaces, never run by a shell\n"
    "  --help, --version\n"
    "\n"
    "Exit codes: 0 stopped by SIGTERM, SIGINT or SIGHUP; 1 start failed; 2 bad options.\n";

namespace {

std::optional<std::uint32_t> number_in(std::string_view text, std::uint32_t low, std::uint32_t high) {
    std::uint32_t value = 0;
    // from_chars takes no sign, space or '+' for an unsigned type. The end check refuses trailing
    // characters, as in "12x", and a value past uint32 fails with result_out_of_range.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
    return value;
}

// Tenths of hPa from "6", "6.0" or "6.4" (one decimal at most, a point), within the bounds.
std::optional<std::int32_t> tenths_in(std::string_view text, std::int32_t low, std::int32_t high) {
    std::int32_t tenths = 0;
    // With no point, both substr calls below see the whole text.
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    // ".5" is refused because there is no whole part.
    if (whole.empty()) return std::nullopt;
    // Capping the whole part at high/10 refuses large numbers before multiplying. For "6.4", units
    // 6 gives 60, and the decimal adds 4 to make 64.
    const auto units = number_in(whole, 0, static_cast<std::uint32_t>(high / 10));
    if (!units) return std::nullopt;
    tenths = static_cast<std::int32_t>(*units) * 10;
    if (point != std::string_view::npos) {
        const std::string_view decimal = text.substr(point + 1);
        // Exactly one digit may follow the point: "6." and "6.45" are refused.
        if (decimal.size() != 1 || decimal[0] < '0' || decimal[0] > '9') return std::nullopt;
        tenths += decimal[0] - '0';
    }
    // Still needed after the cap: with high 500, "50.5" passes the whole-part check (50) but 505
    // is refused, and "0.0" falls below a low of 1.
    if (tenths < low || tenths > high) return std::nullopt;
    return tenths;
}

// The bounds of what the options take: a change in three hours up to 50 hPa, a pressure a
// barometer on the ground can read, up to a day without readings.
constexpr std::int32_t CHANGE_MAX_TENTHS = 500;
// In tenths: 100.0 to 1200.0 hPa.
constexpr std::int32_t PRESSURE_MIN_TENTHS = 1000, PRESSURE_MAX_TENTHS = 12000;
constexpr std::uint32_t STOPPED_MAX_MINUTES = 1440;

// The value of one alarm option, or why it is refused.
std::string read_alarm(const std::string& name, const std::string& value, DaemonOptions::Alarm& alarm) {
    // The alarm is reset so that a repeated option replaces an earlier one completely, including
    // an earlier "off".
    alarm = {};
    alarm.given = true;
    if (value == "off") {
        alarm.off = true;
        return {};
    }
    const auto quoted = " not \"" + value + "\"";
    if (name == "--alarm-storm") {
        const std::size_t comma = value.find(',');
        // "3.0,6.0" gives 30 and 60. Without a comma the whole text is the warning's, critical
        // stays empty, and the option is refused.
        const auto warning = tenths_in(std::string_view(value).substr(0, comma), 1, CHANGE_MAX_TENTHS);
        const auto critical = comma == std::string::npos
                                  ? std::nullopt
                                  : tenths_in(std::string_view(value).substr(comma + 1), 1, CHANGE_MAX_TENTHS);
        if (!warning || !critical)
            return name + " wants the warning's and the critical fall in hPa, 0.1 to 50.0 (as 3.0,6.0), or off," + quoted;
        // Equal levels are allowed; "6,3" is refused because 60 > 30.
        if (*warning > *critical) return name + " wants the warning's fall no larger than the critical one," + quoted;
        alarm.first = *warning;
        alarm.second = *critical;
    } else if (name == "--alarm-rise") {
        const auto rise = tenths_in(value, 1, CHANGE_MAX_TENTHS);
        if (!rise) return name + " wants a rise in hPa, 0.1 to 50.0, or off," + quoted;
        alarm.first = *rise;
    } else if (name == "--alarm-stopped") {
        const auto minutes = number_in(value, 1, STOPPED_MAX_MINUTES);
        if (!minutes) return name + " wants minutes, 1 to " + std::to_string(STOPPED_MAX_MINUTES) + ", or off," + quoted;
        alarm.first = static_cast<std::int32_t>(*minutes);
    } else {
        const auto pressure = tenths_in(value, PRESSURE_MIN_TENTHS, PRESSURE_MAX_TENTHS);
        if (!pressure) return name + " wants a pressure in hPa, 100.0 to 1200.0, or off," + quoted;
        alarm.first = *pressure;
    }
    return {};
}

}  // namespace

std::vector<std::string> alarm_command_words(const std::string& command) {
    std::vector<std::string> words;
    std::size_t at = 0;
    // "  mail\t-s x" gives "mail", "-s", "x". When the last word runs to the end, end is npos:
    // substr takes the rest, and the next search from npos ends the loop.
    while ((at = command.find_first_not_of(" \t", at)) != std::string::npos) {
        const std::size_t end = command.find_first_of(" \t", at);
        words.push_back(command.substr(at, end - at));
        at = end;
    }
    return words;
}

DaemonOptions parse_daemon_options(const std::vector<std::string>& args) {
    DaemonOptions options;
    // Returns a copy with error set; the fields read before the refusal stay filled, so callers
    // must check error first.
    auto refuse = [&options](std::string why) {
        options.error = std::move(why);
        return options;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Only an argument that begins with "--" is split, at its first '=': "--log=a=b" gives the
        // file "a=b".
        if (const std::size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const bool alarm_option = name == "--alarm-storm" || name == "--alarm-rise" || name == "--alarm-stopped" ||
                                  name == "--alarm-high" || name == "--alarm-low";
        const bool takes_value = name == "--port" || name == "--log" || name == "--interval" || name == "--format" ||
                                 name == "--on-alarm" || alarm_option;
        if (takes_value && !value) {
            if (i + 1 >= args.size()) return refuse(name + " needs a value");
            // The next argument is taken even if it looks like an option: "--on-alarm --help" runs
            // a program named "--help".
            value = args[++i];
        } else if (!takes_value && value) {
            return refuse(name + " takes no value");
        }
        if (name == "--help") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else if (name == "--no-log") {
            options.no_log = true;
        } else if (name == "--no-alarms") {
            options.no_alarms = true;
        } else if (alarm_option) {
            DaemonOptions::Alarm& alarm = name == "--alarm-storm"     ? options.storm
                                          : name == "--alarm-rise"    ? options.rise
                                          : name == "--alarm-stopped" ? options.stopped
                                          : name == "--alarm-high"    ? options.high
                                                                      : options.low;
            if (std::string why = read_alarm(name, *value, alarm); !why.empty()) return refuse(std::move(why));
        } else if (name == "--on-alarm") {
            const std::vector<std::string> words = alarm_command_words(*value);
            if (words.empty()) return refuse("--on-alarm wants a command");
            // The text is stored as given; the split here only refuses a command of spaces alone.
            options.on_alarm = *value;
        } else if (name == "--port") {
            const auto port = number_in(*value, 1, PORT_LIST_LAST);
            if (!port)
                return refuse("--port wants a port number from 1 to " + std::to_string(PORT_LIST_LAST) + ", not \"" +
                              *value + "\"");
            options.port = static_cast<std::int32_t>(*port);
        } else if (name == "--log") {
            // The settings hold a path of at most 259 bytes: a longer one would name another file.
            if (value->empty() || value->size() >= LOG_FILE_NAME_SIZE)
                return refuse("--log wants a file name of 1 to " + std::to_string(LOG_FILE_NAME_SIZE - 1) + " bytes");
            options.log = *value;
        } else if (name == "--interval") {
            // A refused value leaves interval_s empty, but the refusal returns at once.
            options.interval_s = number_in(*value, 1, DAEMON_INTERVAL_MAX);
            if (!options.interval_s)
                return refuse("--interval wants seconds from 1 to " + std::to_string(DAEMON_INTERVAL_MAX) + ", not \"" +
                              *value + "\"");
        } else if (name == "--format") {
            if (*value == "text")
                options.format = LogFormat::TEXT;
            else if (*value == "list")
                options.format = LogFormat::LIST;
            else
                return refuse("--format wants text or list, not \"" + *value + "\"");
        } else {
            return refuse("unknown option \"" + args[i] + "\"");
        }
    }
    // Checked after the loop, so the order of the two options does not matter.
    if (options.no_log && options.log) return refuse("--log and --no-log exclude each other");
    if (options.no_alarms && options.on_alarm) return refuse("--on-alarm and --no-alarms exclude each other");
    // Compares only values given on this line; a stored high or low is not checked here. Equal
    // values are refused.
    if (options.high.given && options.low.given && !options.high.off && !options.low.off &&
        options.high.first <= options.low.first)
        return refuse("--alarm-high wants a pressure above --alarm-low's");
    return options;
}

void apply_daemon_options(const DaemonOptions& options, AppState& state) {
    // The whole override is made under the state's lock, so other threads see either none of it or
    // all of it.
    std::lock_guard lock(state.lock);
    if (options.port) state.port_number = *options.port;
    // --log also turns logging on. --no-log, applied after it, could not undo that, since parsing
    // refuses the two together.
    if (options.log) {
        set_log_file_name(state, *options.log);
        state.log_enabled = true;
    }
    if (options.no_log) state.log_enabled = false;
    if (options.interval_s) state.log_interval_s = *options.interval_s;
    if (options.format) state.log_format = *options.format;
}

// settings is taken by value, so the stored settings change only if the caller stores the result.
AlarmSettings apply_alarm_options(const DaemonOptions& options, AlarmSettings settings) {
    if (options.storm.given) {
        settings.storm = !options.storm.off;
        // "off" clears only the flag; the stored thresholds are kept for a later run.
        if (settings.storm) {
            settings.storm_warning_tenths = options.storm.first;
            settings.storm_critical_tenths = options.storm.second;
        }
    }
    if (options.rise.given) {
        settings.rapid_rise = !options.rise.off;
        if (settings.rapid_rise) settings.rise_tenths = options.rise.first;
    }
    if (options.stopped.given) {
        settings.data_stopped = !options.stopped.off;
        if (settings.data_stopped) settings.stopped_minutes = options.stopped.first;
    }
    // High and low have no flag of their own: an empty optional means off.
    if (options.high.given) settings.high_tenths = options.high.off ? std::nullopt : std::optional(options.high.first);
    if (options.low.given) settings.low_tenths = options.low.off ? std::nullopt : std::optional(options.low.first);
    return settings;
}
