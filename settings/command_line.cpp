#include "settings/command_line.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include "settings/registry_settings.h"
#include "state/dde_names.h"

namespace {

constexpr std::string_view BLANKS = " \t\n\v\f\r";
constexpr std::size_t MAX_FILE_NAME = LOG_FILE_NAME_SIZE - 1;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Exactly `width` decimal digits, at most `max`.
std::optional<int> fixed_digits(std::string_view text, std::size_t width, int max) {
    if (text.size() != width) return std::nullopt;
    for (const char c : text) {
        if (!is_ascii_digit(c)) return std::nullopt;
    }
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value > max) return std::nullopt;
    return value;
}

// Where a name of at most MAX_FILE_NAME bytes must end so as not to split a UTF-8
// sequence: back over at most three continuation bytes.
std::size_t file_name_length(std::string_view token) {
    if (token.size() <= MAX_FILE_NAME) return token.size();
    std::size_t length = MAX_FILE_NAME;
    for (int back = 0; back < 3 && length > 0 && (static_cast<unsigned char>(token[length]) & 0xC0) == 0x80; ++back)
        --length;
    return length;
}

// What the line asks for; applied to the state only once the whole line has proved valid.
struct CommandLine {
    std::int64_t interval_sum = -1;  // seconds, less one: -1 is "not given"
    std::int32_t port = -1;
    std::int32_t format = -1;
    bool store = false;
    std::string_view file_name;
    bool has_file_name = false;
};

bool parse_option(std::string_view token, CommandLine& line) {
    if (token.size() < 2) return false;
    const char letter = token[1] >= 'A' && token[1] <= 'Z' ? static_cast<char>(token[1] - 'A' + 'a') : token[1];
    const std::string_view argument = token.substr(2);
    std::optional<int> value;
    switch (letter) {
    case 'h':
        if (!(value = fixed_digits(argument, 2, 99))) return false;
        line.interval_sum += std::int64_t{*value} * 3600;
        break;
    case 'm':
        if (!(value = fixed_digits(argument, 2, 59))) return false;
        line.interval_sum += std::int64_t{*value} * 60;
        break;
    case 's':
        if (!(value = fixed_digits(argument, 2, 59))) return false;
        line.interval_sum += *value;
        break;
    case 'f':
        if (!(value = fixed_digits(argument, 1, 1))) return false;
        line.format = *value;
        return true;
    case 'p':
        if (!(value = fixed_digits(argument, 1, 9))) return false;
        line.port = *value;
        return true;
    case 'd':
        if (!argument.empty()) return false;
        line.store = true;
        return true;
    default: return false;
    }
    // The interval is stored as sum + 1 in 32 bits; a longer one is an error, not a wrap.
    return line.interval_sum + 1 <= std::int64_t{std::numeric_limits<std::uint32_t>::max()};
}

}  // namespace

bool is_dde_argument(std::string_view text) {
    if (!text.starts_with(DDE_TOPIC_PREFIX)) return false;
    std::string_view number = text.substr(DDE_TOPIC_PREFIX.size());
    // A serial number of 0x80000000 or more is in the topic as a negative number.
    if (number.starts_with('-')) {
        number.remove_prefix(1);
        if (number.empty()) return false;
    }
    for (const char c : number) {
        if (!is_ascii_digit(c)) return false;
    }
    return true;
}

int parse_command_line(AppState& state, std::string_view text) {
    CommandLine line;
    std::size_t position = text.find_first_not_of(BLANKS);
    while (position != std::string_view::npos) {
        const std::size_t end = text.find_first_of(BLANKS, position);
        const std::string_view token = text.substr(position, end == std::string_view::npos ? end : end - position);
        position = text.find_first_not_of(BLANKS, end);
        if (token.front() == '-') {
            if (!parse_option(token, line)) return 0;
        } else {
            line.file_name = token.substr(0, file_name_length(token));
            line.has_file_name = true;
        }
    }

    {
        std::lock_guard lock(state.lock);
        if (line.has_file_name) {
            std::memset(state.log_file_name, 0, sizeof state.log_file_name);
            std::memcpy(state.log_file_name, line.file_name.data(), line.file_name.size());
            state.log_enabled = 1;
        }
        if (line.interval_sum >= 0) state.log_interval_s = static_cast<std::uint32_t>(line.interval_sum + 1);
        if (line.port > 0) state.port_number = line.port;
        if (line.format >= 0) state.log_format = line.format;
    }
    if (line.store) save_settings(state, SETTINGS_ALL);
    return 1;
}
