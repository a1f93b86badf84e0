/*
 * Turns the config file and the command line into BridgeOptions. parse_bridge_options splits the
 * arguments, feeds each config-file setting through apply, then applies each command-line setting
 * over the result, so the command line wins. apply checks every value against its range or MQTT's
 * rules before storing it. load_password is a separate step that reads the password file named by
 * either source.
 */
#include "tools/vt310-mqtt/bridge_options.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "platform/config_file.h"
#include "platform/user_folders.h"
#include "tools/vt310-mqtt/publications.h"

const char* const BRIDGE_USAGE =
    "usage: vt310-mqtt [options]\n"
    "\n"
    "Publishes the reading of the VT-310 program's publishing service to an MQTT broker:\n"
    "PREFIX/SERIAL/pressure, PREFIX/SERIAL/display, PREFIX/SERIAL/status and\n"
    "PREFIX/SERIAL/online; and from the program's archive, once a minute,\n"
    "PREFIX/SERIAL/tendency and PREFIX/SERIAL/alarm/KIND (ON or OFF); all retained.\n"
    "\n"
    "  --host HOST            the broker (default localhost)\n"
    "  --port PORT            its port (default 1883)\n"
    "  --user NAME            the user name to log in with\n"
    "  --password-file FILE   the password: the file's first line\n"
    "  --client-id ID         (default vt310-mqtt-HOSTNAME)\n"
    "  --cafile FILE          reach the broker over TLS, checked against this CA certificate\n"
    "  --prefix PREFIX        the first level of the topics (default vt310)\n"
    "  --qos 0|1|2            (default 1)\n"
    "  --ha-discovery         announce each instrument to Home Assistant as a device\n"
    "  --ha-prefix PREFIX     its discovery prefix (default homeassistant)\n"
    "  --serial N             follow only the instrument of this serial number\n"
    "  --interval SECONDS     publish the pressure at most this often, and at once when\n"
    "                         the instrument comes or goes or its status changes\n"
    "                         (default 0: after every poll cycle)\n"
    "  --config FILE          read settings from FILE instead of\n"
    "                         ${XDG_CONFIG_HOME:-~/.config}/vt310/mqtt.conf\n"
    "  --help\n"
    "\n"
    "The config file holds lines \"name = value\" with the names of the options above\n"
    "(\"ha-discovery = yes\"); options on the command line win.\n"
    "\n"
    "exit codes: 0 stopped by a signal, 1 failed, 2 bad options or config file,\n"
    "            3 the broker refused the first connection (user or password)\n";

namespace {
// The longest --interval accepted: one day in seconds.
constexpr int MAX_INTERVAL = 86400;

// Succeeds only when from_chars consumes the whole text and the value fits Number, so "12x", "", "
// 5" and "+5" fail. An out-of-range value fails rather than wrapping, and a minus sign fails for
// unsigned types.
template <typename Number>
bool parse_number(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool parse_flag(std::string_view text, bool& value) {
    // The comma operator stores the flag and then returns true. Any other spelling, including
    // "Yes", leaves value untouched and returns false.
    if (text == "yes" || text == "true" || text == "on" || text == "1") return value = true, true;
    if (text == "no" || text == "false" || text == "off" || text == "0") return value = false, true;
    return false;
}

// Why a prefix cannot begin the bridge's topics, or empty: MQTT's rules for a topic (UTF-8
// the client library takes, no wildcard, at most 65535 bytes), and no empty level at either
// end, which subscribers could not name.
std::string topic_prefix_problem(std::string_view name, std::string_view prefix) {
    const std::string why = mqtt_text_problem(prefix);
    // A length complaint is let through here, because length is judged below by the longest topic
    // the prefix produces, not by the prefix alone.
    if (!why.empty() && why.rfind("is longer", 0) != 0) return std::string(name) + " " + why;
    if (prefix.empty() || prefix.find_first_of("+#") != std::string_view::npos || prefix.front() == '/' ||
        prefix.back() == '/')
        return std::string(name) + " needs a topic without + or #, not starting or ending with /";
    // The whole topic, prefix included, must fit MQTT_TOPIC_LIMIT. The instrument topics are
    // measured for "prefix" and the discovery topics for "ha-prefix".
    const std::size_t longest =
        name == "prefix" ? longest_instrument_topic(prefix.size()) : longest_discovery_topic(prefix.size());
    if (longest > MQTT_TOPIC_LIMIT)
        return std::string(name) + " is too long: its topics would have " + std::to_string(longest) +
               " bytes, and MQTT allows " + std::to_string(MQTT_TOPIC_LIMIT);
    return {};
}

// Applies one setting; an error text when its name or value is not one of ours.
std::string apply(BridgeOptions& options, std::string_view name, std::string_view value) {
    if (name == "host") {
        if (value.empty()) return "host needs a name";
        options.host = value;
    } else if (name == "port") {
        if (!parse_number(value, options.port) || options.port < 1 || options.port > 65535)
            return "port needs a number from 1 to 65535";
    } else if (name == "user") {
        if (const std::string why = mqtt_text_problem(value); !why.empty()) return "user " + why;
        options.user = value;
    } else if (name == "password-file") {
        options.password_file = value;
    } else if (name == "client-id") {
        // The client library refuses such an id when it makes its client.
        if (const std::string why = mqtt_text_problem(value); !why.empty()) return "client-id " + why;
        options.client_id = value;
    } else if (name == "cafile") {
        options.ca_file = value;
    } else if (name == "prefix" || name == "ha-prefix") {
        // Both prefixes share one check, and `name` decides which topic length is measured.
        if (const std::string why = topic_prefix_problem(name, value); !why.empty()) return why;
        (name == "prefix" ? options.prefix : options.ha_prefix) = value;
    } else if (name == "qos") {
        if (!parse_number(value, options.qos) || options.qos < 0 || options.qos > 2) return "qos needs 0, 1 or 2";
    } else if (name == "ha-discovery") {
        if (!parse_flag(value, options.ha_discovery)) return "ha-discovery needs yes or no";
    } else if (name == "serial") {
        std::uint32_t serial = 0;
        // Parsing into a uint32_t rejects negatives and anything above 4294967295 before the value
        // reaches the optional.
        if (!parse_number(value, serial)) return "serial needs a number from 0 to 4294967295";
        options.serial = serial;
    } else if (name == "interval") {
        if (!parse_number(value, options.interval) || options.interval < 0 || options.interval > MAX_INTERVAL)
            return "interval needs a number of seconds from 0 to " + std::to_string(MAX_INTERVAL);
    } else if (name == "password") {
        // A password is refused even in the config file, so it only ever comes from password-file.
        return "the password is read from a file: password-file FILE";
    } else {
        return "unknown setting " + std::string(name);
    }
    return {};
}

}  // namespace

std::string apply_bridge_config(BridgeOptions& options, std::string_view text, const std::string& file) {
    // apply_config_lines splits the text into name and value pairs; each pair goes through the
    // same apply as the command line.
    return apply_config_lines(text, file, [&](std::string_view name, std::string_view value) { return apply(options, name, value); });
}

ParsedOptions parse_bridge_options(const std::vector<std::string>& args, const std::string& default_config) {
    ParsedOptions parsed;
    // --password gets its own message here, before any file is read.
    const SplitArguments split = split_arguments(args, default_config, {"ha-discovery"}, [](std::string_view name) -> std::string {
        return name == "password" ? "the password is never given on the command line: --password-file FILE" : "";
    });
    parsed.help = split.help;
    parsed.error = split.error;
    // With --help or a malformed command line, no config file is read and no setting is applied.
    if (split.help || !split.error.empty()) return parsed;
    // The config file is applied first so that the command-line settings below overwrite it.
    parsed.error = read_config_file(split.config, split.config_named, CONFIG_FILE_LIMIT,
                                    [&](std::string_view name, std::string_view value) { return apply(parsed.options, name, value); });
    for (const auto& [name, value] : split.given) {
        // The first error stops the loop, so it is the one reported.
        if (!parsed.error.empty()) break;
        parsed.error = apply(parsed.options, name, value);
        // A setting the command line names wrongly is reported as an option: "--colour" yields
        // "unknown option --colour".
        if (!parsed.error.empty() && parsed.error.rfind("unknown setting", 0) == 0) parsed.error = "unknown option --" + name;
    }
    return parsed;
}

std::string default_bridge_config_path() {
    const std::string folder = user_config_folder();
    // With no config folder there is no default path, and the empty string is returned.
    return folder.empty() ? std::string() : folder + "/vt310/mqtt.conf";
}

std::string load_password(BridgeOptions& options) {
    // No password file means no password; options.password stays as it was.
    if (options.password_file.empty()) return {};
    std::string text;
    if (const std::string error = read_small_file(options.password_file, PASSWORD_FILE_LIMIT, text); !error.empty())
        return "cannot read the password file " + options.password_file + ": " + error;
    // Only the first line is kept, and a file without a newline is taken whole (find gives npos).
    // A trailing CR from a CRLF ending is dropped, so "secret\r\nmore" gives "secret".
    options.password = text.substr(0, text.find('\n'));
    if (!options.password.empty() && options.password.back() == '\r') options.password.pop_back();
    return {};
}
