#pragma once
// The rules of an up-down control (a pair of arrows beside a number field), apart from its
// window: how far one step goes while an arrow is held, and where a step lands.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// After an arrow has been held `seconds`, each step moves by `increment`.
struct UpDownAcceleration {
    int seconds;
    int increment;
};

// The increment of the last entry whose seconds have passed; the first entry's before any
// has (1 for an empty table).
int up_down_increment(const std::vector<UpDownAcceleration>& table, std::int64_t held_ms);

// The number a decimal field shows: digits only, at most 32 bits; none otherwise.
std::optional<std::uint32_t> up_down_field_number(std::string_view text);

// One step of `increment` up (`up`) or down from `current`, kept within minimum..maximum:
// the arrows stop at the ends, they do not wrap.
std::int32_t up_down_step(std::int32_t current, bool up, int increment, std::int32_t minimum, std::int32_t maximum);
