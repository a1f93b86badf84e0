/*
 * Turns vt310-web's settings into WebOptions. parse_web_options stops on help or on an argument
 * error, then feeds each "name = value" of the config file through apply, then applies the command
 * line's options the same way, so those come last and win. The first --listen given on the command
 * line drops the file's addresses. When neither source gives an address, the two loopback defaults
 * are used. Addresses must be numeric (inet_pton), and is_loopback tells whether one can be
 * reached from this machine only.
 */
#include "tools/vt310-web/web_options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "platform/config_file.h"
#include "platform/user_folders.h"

const char* const WEB_USAGE =
    "usage: vt310-web [options]\n"
    "\n"
    "Serves the VT-310 program's reading as a web page: the live pressure pushed as it\n"
    "is read, its tendency and alarms, the barograph from the archive, the archive's\n"
    "rows as JSON or CSV, and metrics for Prometheus at /metrics. Read-only: nothing\n"
    "over HTTP talks to the instrument or changes a setting.\n"
    "\n"
    "  --listen ADDR:PORT     listen there (repeatable; IPv6 as [ADDR]:PORT; default\n"
    "                         127.0.0.1:8310 and [::1]:8310, this machine only)\n"
    "  --archive PATH         the logger's archive (default\n"
    "                         ${XDG_DATA_HOME:-~/.local/share}/vt310/archive.sqlite)\n"
    "  --serial N             follow only the instrument of this serial number\n"
    "  --config FILE          read settings from FILE instead of\n"
    "                         ${XDG_CONFIG_HOME:-~/.config}/vt310/web.conf\n"
    "  --help\n"
    "\n"
    "The config file holds lines \"name = value\" with the names of the options above\n"
    "(\"listen = 0.0.0.0:8310\", once for each address); options on the command line win.\n"
    "\n"
    "exit codes: 0 stopped by a signal, 1 failed (no address to listen on),\n"
    "            2 bad options or config file\n";

namespace {
// The size limit handed to read_config_file for the config file.
constexpr std::size_t CONFIG_FILE_LIMIT = 16384;

// True only when from_chars consumes the whole text, so "12x" and "" fail, as does a value out of
// Number's range.
template <typename Number>
bool parse_number(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Applies one setting, named as in the config file, and returns the reason it is refused or empty
// when taken; each listen adds an address, while archive and serial replace the value held. The
// caller matches the "unknown setting" prefix, so it must stay.
std::string apply(WebOptions& options, std::string_view name, std::string_view value) {
    if (name == "listen") {
        const auto address = parse_listen_address(std::string(value));
        if (!address)
            return "listen needs a numeric address and a port: 127.0.0.1:8310, [::1]:8310, 0.0.0.0:8310 (not " +
                   std::string(value) + ")";
        options.listen.push_back(*address);
    } else if (name == "archive") {
        if (value.empty()) return "archive needs a path";
        options.archive = value;
    } else if (name == "serial") {
        std::uint32_t serial = 0;
        // From_chars into an unsigned 32-bit value refuses a sign and anything above 4294967295; 0
        // is refused here.
        if (!parse_number(value, serial) || serial == 0) return "serial needs a number from 1 to 4294967295";
        options.serial = serial;
    } else {
        return "unknown setting " + std::string(name);
    }
    return {};
}
}  // namespace

// IPv6 hosts get their brackets back so the port's colon stays apart: "[::1]:8310".
std::string ListenAddress::text() const {
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<ListenAddress> parse_listen_address(const std::string& text) {
    // The last colon splits host from port, so an IPv6 address keeps its own colons: "[::1]:8310"
    // gives "[::1]" and "8310". A colon at the start leaves no host.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    ListenAddress address;
    std::string host = text.substr(0, colon);
    if (host.front() == '[') {
        // "[]" is refused; one character between the brackets is the least that goes on to
        // inet_pton.
        if (host.size() < 3 || host.back() != ']') return std::nullopt;
        host = host.substr(1, host.size() - 2);
        address.ipv6 = true;
    }
    unsigned char bytes[16];
    // Only numeric forms parse, so a name such as "localhost" is refused; the bytes are not kept.
    if (inet_pton(address.ipv6 ? AF_INET6 : AF_INET, host.c_str(), bytes) != 1) return std::nullopt;
    // Ports from 0 to 65535 pass, 0 included.
    if (!parse_number(std::string_view(text).substr(colon + 1), address.port) || address.port < 0 || address.port > 65535)
        return std::nullopt;
    address.host = host;
    return address;
}

bool is_loopback(const ListenAddress& address) {
    unsigned char bytes[16] = {};
    if (address.ipv6) {
        if (inet_pton(AF_INET6, address.host.c_str(), bytes) != 1) return false;
        // ::1.
        static const unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        if (std::equal(bytes, bytes + 16, one)) return true;
        // An IPv4 loopback address mapped into IPv6.
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        // ::ffff:127.x.x.x; the remaining three bytes may be anything.
        return std::equal(bytes, bytes + 12, mapped) && bytes[12] == 127;
    }
    // Every 127.x.x.x address counts, not only 127.0.0.1.
    return inet_pton(AF_INET, address.host.c_str(), bytes) == 1 && bytes[0] == 127;
}

std::vector<ListenAddress> default_listen_addresses() {
    return {ListenAddress{"127.0.0.1", 8310, false}, ListenAddress{"::1", 8310, true}};
}

ParsedWebOptions parse_web_options(const std::vector<std::string>& args, const std::string& default_config) {
    ParsedWebOptions parsed;
    const SplitArguments split = split_arguments(args, default_config);
    parsed.help = split.help;
    parsed.error = split.error;
    if (split.help || !split.error.empty()) return parsed;
    parsed.error = read_config_file(split.config, split.config_named, CONFIG_FILE_LIMIT,
                                    [&](std::string_view name, std::string_view value) { return apply(parsed.options, name, value); });
    if (!parsed.error.empty()) return parsed;
    // Clears once, so several --listen options add up instead of each replacing the last.
    bool listen_given = false;
    for (const auto& [name, value] : split.given) {
        // The command line's addresses replace the file's, not add to them.
        if (name == "listen" && !listen_given) {
            parsed.options.listen.clear();
            listen_given = true;
        }
        parsed.error = apply(parsed.options, name, value);
        // The same reason in the command line's words: "unknown option --name".
        if (parsed.error.rfind("unknown setting", 0) == 0) parsed.error = "unknown option --" + name;
        if (!parsed.error.empty()) break;
    }
    // Runs even after a failed option, so the list is never empty.
    if (parsed.options.listen.empty()) parsed.options.listen = default_listen_addresses();
    return parsed;
}

std::string default_web_config_path() {
    const std::string folder = user_config_folder();
    // No config folder gives an empty path.
    return folder.empty() ? std::string() : folder + "/vt310/web.conf";
}
