/*
 * Turns port numbers into the serial port dialog's list entries and back again: port_choices
 * builds the entries, parse_port_name reads the number out of a chosen entry, and
 * apply_port_choice probes a new number with probe_port before storing it under the state lock.
 */
#include "settings/port_choice.h"

#include <algorithm>
#include <charconv>
#include <mutex>

#include "link/ports.h"
#include "settings/registry_settings.h"
#include "settings/settings_saver.h"
#include "state/message_boxes.h"
#include "state/program_start.h"

std::vector<PortChoice> port_choices(const std::vector<std::int32_t>& ports) {
    std::vector<PortChoice> choices;
    choices.reserve(ports.size());
    for (std::int32_t n : ports) choices.push_back({n, port_display_name(n)});
    // Sorted as text, by the name alone: a device path after it must not reorder the list.
    std::stable_sort(choices.begin(), choices.end(), [](const PortChoice& a, const PortChoice& b) {
        // Compared as text, so ports 2, 10 and 33 give COM10, COM2, COM33, since '1' sorts before
        // '2'; a repeated number keeps its input order.
        return "COM" + std::to_string(a.number) < "COM" + std::to_string(b.number);
    });
    return choices;
}

std::optional<std::int32_t> parse_port_name(std::string_view text) {
    constexpr std::string_view PREFIX = "COM";
    if (!text.starts_with(PREFIX)) return std::nullopt;
    text.remove_prefix(PREFIX.size());
    // A digit must follow "COM", so a sign is refused; from_chars stops at the first non-digit, so
    // "COM33 (...)" gives 33, and a number too large for 32 bits gives none.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    (void)end;
    if (error != std::errc()) return std::nullopt;
    return number;
}

std::string current_port_text(std::int32_t number) {
    if (number < 1 || number > PORT_LIST_LAST) return {};
    return "COM" + std::to_string(number);
}

bool probe_port(WindowHandle owner, std::int32_t number) {
    std::string refusal;
    if (test_port(number, refusal)) return true;
    // The box says "in use" whatever the cause; the cause and what to do about it go to
    // stderr and behind the box's details.
    if (!refusal.empty()) report_problem(refusal);
    program_message_box(owner, "Wybrany port szeregowy jest już zajęty.", MB_OK | MB_ICONWARNING, refusal);
    return false;
}

bool apply_port_choice(AppState& state, WindowHandle owner, std::int32_t current,
                       std::optional<std::int32_t> chosen, bool defaults) {
    if (!chosen) return false;
    // Choosing the port already in use neither probes nor stores it, but with defaults it is still
    // saved.
    if (*chosen != current) {
        if (!probe_port(owner, *chosen)) return false;
        std::lock_guard lock(state.lock);
        state.port_number = *chosen;
    }
    if (defaults) save_settings_later(state, SETTINGS_PORT);
    return true;
}
