#include "logging/log_settings.h"

#include <charconv>
#include <mutex>
#include <utility>

#include <unistd.h>

#include "logging/log_file.h"
#include "platform/codepage.h"
#include "settings/registry_settings.h"
#include "settings/settings_saver.h"

namespace {

std::string two_digits_at_least(std::uint32_t value) {
    std::string text = std::to_string(value);
    if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
    return text;
}

// A field of digits only; signs, spaces and an empty field are refused.
std::optional<std::uint64_t> parse_field(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

LogIntervalTexts log_interval_texts(std::uint32_t interval_s) {
    return {two_digits_at_least(interval_s / 3600), two_digits_at_least(interval_s % 3600 / 60),
            two_digits_at_least(interval_s % 60)};
}

std::optional<std::uint32_t> parse_log_interval(std::string_view hours, std::string_view minutes,
                                                std::string_view seconds) {
    const auto h = parse_field(hours);
    const auto m = parse_field(minutes);
    const auto s = parse_field(seconds);
    if (!h || !m || !s || *m > 59 || *s > 59) return std::nullopt;
    // Checked before multiplying: a long run of digits must not wrap into a valid interval.
    constexpr std::uint64_t LIMIT = 0xFFFFFFFFu;
    if (*h > LIMIT / 3600) return std::nullopt;
    const std::uint64_t total = *h * 3600 + *m * 60 + *s;
    if (total == 0 || total > LIMIT) return std::nullopt;
    return static_cast<std::uint32_t>(total);
}

SaveFileRequest log_file_save_request(WindowHandle owner, std::string initial_path, LogFormat format) {
    return {owner,
            "Wybierz plik logu",
            {{"Lista CSV (*.csv)", "*.csv"}, {"Plik tekstowy (*.txt)", "*.txt"}, {"Wszystkie pliki (*.*)", "*.*"}},
            std::move(initial_path),
            format == LogFormat::LIST ? LOG_FILTER_CSV : LOG_FILTER_TXT};
}

std::string with_filter_extension(std::string_view path, int filter_index) {
    const std::size_t slash = path.rfind('/');
    const std::string_view own_name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::string result(path);
    if (own_name.find('.') == std::string_view::npos) {
        if (filter_index == LOG_FILTER_CSV) result += ".csv";
        else if (filter_index == LOG_FILTER_TXT) result += ".txt";
    }
    return result;
}

std::string log_file_with_extension(std::string_view path, int filter_index) {
    return std::string(utf8_prefix(with_filter_extension(path, filter_index), LOG_FILE_NAME_SIZE - 1));
}

bool apply_log_settings(AppState& state, const LogSettingsValues& values, bool has_owner, bool defaults) {
    int old_file;
    {
        std::lock_guard lock(state.lock);
        state.log_enabled = values.enabled;
        state.log_interval_s = values.interval_s;
        state.log_format = values.format;
        set_log_file_name(state, values.file_name);
        // The file may have been renamed or logging turned off: the next open starts anew.
        // Taken with the name, so the writer never sees the new name with the old file.
        old_file = take_log_file(state);
    }
    close_log_descriptor(old_file);
    if (!values.enabled) {
        if (state.log_event) state.log_event->reset();
    } else {
        // Without an owner the dialog was opened by open_log_file (or the registration), which
        // opens the file itself once the dialog has ended.
        if (!has_owner) return true;
        if (open_log_file(state, false) == 0) return false;
        if (state.log_event) state.log_event->set();
    }
    if (defaults) save_settings_later(state, SETTINGS_LOG);
    return true;
}
