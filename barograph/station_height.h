#pragma once
// The station's height above sea level, kept per instrument in the program's settings, beside
// its other values: "Station Height <serial>" (DWORD, whole metres as a signed number;
// 0x7FFFFFFF: none). Written only where the settings exist: a barograph run before the
// program was ever set up must not make the program think it was.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

std::optional<int> load_station_height(std::uint32_t serial);
// Stores the height, or that there is none. False when the settings do not exist or the
// value could not be written: the window then keeps the height for this run only.
bool save_station_height(std::uint32_t serial, std::optional<int> height);

// What the user typed into the height field, read with the locale's decimal separator.
struct HeightEntry {
    enum Kind { NONE, METRES, REFUSED } kind = NONE;
    int metres = 0;  // METRES: rounded to whole metres, as the height is kept
    friend bool operator==(const HeightEntry&, const HeightEntry&) = default;
};
// Empty (or blanks): NONE, the height is removed. A number of metres, with a sign ('-', '+' or
// the minus sign) and decimals after `decimal_separator`, within the heights a user may
// enter: METRES. Anything else (another separator, a number out of range, letters): REFUSED,
// never a guess.
HeightEntry parse_station_height(std::string_view text, std::string_view decimal_separator);
// Why a refused height was refused, for the window: the range and the form it takes.
std::string station_height_refusal(std::string_view decimal_separator);
