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
    "  --help, --version\n"
    "\n"
    "Exit codes: 0 stopped by SIGTERM, SIGINT or SIGHUP; 1 start failed; 2 bad options.\n";

namespace {

std::optional<std::uint32_t> number_in(std::string_view text, std::uint32_t low, std::uint32_t high) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
    return value;
}

}  // namespace

DaemonOptions parse_daemon_options(const std::vector<std::string>& args) {
    DaemonOptions options;
    auto refuse = [&options](std::string why) {
        options.error = std::move(why);
        return options;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        if (const std::size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const bool takes_value = name == "--port" || name == "--log" || name == "--interval" || name == "--format";
        if (takes_value && !value) {
            if (i + 1 >= args.size()) return refuse(name + " needs a value");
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
    if (options.no_log && options.log) return refuse("--log and --no-log exclude each other");
    return options;
}

void apply_daemon_options(const DaemonOptions& options, AppState& state) {
    std::lock_guard lock(state.lock);
    if (options.port) state.port_number = *options.port;
    if (options.log) {
        set_log_file_name(state, *options.log);
        state.log_enabled = true;
    }
    if (options.no_log) state.log_enabled = false;
    if (options.interval_s) state.log_interval_s = *options.interval_s;
    if (options.format) state.log_format = *options.format;
}
