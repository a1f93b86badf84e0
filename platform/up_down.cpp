/*
 * Computes how far a held arrow steps, parses a field's digits, and applies one step clamped to
 * the control's range. Each function is pure and needs no window.
 */
#include "platform/up_down.h"

#include <algorithm>
#include <charconv>

int up_down_increment(const std::vector<UpDownAcceleration>& table, std::int64_t held_ms) {
    if (table.empty()) return 1;
    int increment = table.front().increment;
    // Entries are taken in table order and the last one passed wins. With {0,1},{2,5},{5,20} and
    // 3000 ms held, the increment is 5.
    for (const UpDownAcceleration& entry : table)
        if (held_ms >= std::int64_t{entry.seconds} * 1000) increment = entry.increment;
    return increment;
}

std::optional<std::uint32_t> up_down_field_number(std::string_view text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::int32_t up_down_step(std::int32_t current, bool up, int increment, std::int32_t minimum, std::int32_t maximum) {
    const std::int64_t moved = std::int64_t{current} + (up ? increment : -increment);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(moved, minimum, maximum));
}
