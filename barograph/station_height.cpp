/*
 * Keeps a station height for each instrument serial as a four-byte little-endian value under the
 * settings key, and parses what a user types into a whole-metre height, no height or a refusal.
 * Loading and parsing both hold heights to the STATION_HEIGHT range.
 */
#include "barograph/station_height.h"

#include <cmath>
#include <string>

#include "barograph/sea_level.h"
#include "platform/registry.h"
#include "settings/registry_settings.h"
#include "state/app_state.h"

namespace {
std::string value_name(std::uint32_t serial) { return "Station Height " + std::to_string(serial); }

std::int32_t from_bytes(const unsigned char* bytes) {
    std::uint32_t value = 0;
    // Little-endian: bytes {0x1C, 0x02, 0, 0} give 0x021C, which is 540 m; the cast turns stored
    // negatives back into signed metres.
    for (int i = 3; i >= 0; --i) value = value << 8 | bytes[i];
    return static_cast<std::int32_t>(value);
}
}  // namespace

std::optional<int> load_station_height(std::uint32_t serial) {
    RegistryKey key;
    if (registry_open_key(SETTINGS_KEY, key) != REGISTRY_OK) return std::nullopt;
    unsigned char bytes[4];
    std::size_t length = 0;
    // A missing value, a failed read or a value of another length is no height.
    if (registry_query_value(key, value_name(serial), bytes, sizeof bytes, length) != REGISTRY_OK || length != 4)
        return std::nullopt;
    const std::int32_t height = from_bytes(bytes);
    // A height out of range (edited by hand) is no height rather than a nonsense reduction.
    if (height < STATION_HEIGHT_MIN_M || height > STATION_HEIGHT_MAX_M) return std::nullopt;
    return height;
}

bool save_station_height(std::uint32_t serial, std::optional<int> height) {
    RegistryKey key;
    if (registry_open_key(SETTINGS_KEY, key) != REGISTRY_OK) return false;
    // No height is stored as NO_VALUE, written in the byte order that from_bytes reads back.
    const auto value = static_cast<std::uint32_t>(height ? *height : NO_VALUE);
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return registry_set_value(key, value_name(serial), REGISTRY_DWORD, bytes, sizeof bytes) == REGISTRY_OK;
}

HeightEntry parse_station_height(std::string_view text, std::string_view decimal_separator) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (text.empty()) return {HeightEntry::NONE, 0};
    // The Unicode minus sign, in UTF-8, is taken as well as '-' and '+'.
    constexpr std::string_view MINUS_SIGN = "\u2212";
    bool negative = false;
    if (text.substr(0, MINUS_SIGN.size()) == MINUS_SIGN) {
        negative = true;
        text.remove_prefix(MINUS_SIGN.size());
    } else if (text.front() == '-' || text.front() == '+') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Whole metres, then the decimals: at most a few digits each, so nothing overflows.
    double value = 0;
    std::size_t whole = 0;
    for (; whole < text.size() && text[whole] >= '0' && text[whole] <= '9'; ++whole) value = value * 10 + (text[whole] - '0');
    std::string_view rest = text.substr(whole);
    std::size_t decimals = 0;
    // Only the given separator starts decimals; with an empty one, any fraction is refused.
    if (!rest.empty() && !decimal_separator.empty() && rest.substr(0, decimal_separator.size()) == decimal_separator) {
        rest.remove_prefix(decimal_separator.size());
        double scale = 0.1;
        for (; decimals < rest.size() && rest[decimals] >= '0' && rest[decimals] <= '9'; ++decimals, scale /= 10)
            value += (rest[decimals] - '0') * scale;
        rest.remove_prefix(decimals);
    }
    // Refused: leftover text such as "1e3", no digits at all such as "-", more than five whole
    // digits or more than three decimals.
    if (!rest.empty() || whole + decimals == 0 || whole > 5 || decimals > 3) return {HeightEntry::REFUSED, 0};
    if (negative) value = -value;
    // The range is checked before rounding, so "-450.4" is refused; "540,5" with the separator ","
    // is 540.5, and lround takes it half away from zero to 541.
    if (value < STATION_HEIGHT_MIN_M || value > STATION_HEIGHT_MAX_M) return {HeightEntry::REFUSED, 0};
    return {HeightEntry::METRES, static_cast<int>(std::lround(value))};
}

// The refusal names the range with a Unicode minus and shows an example using the same separator
// the parser accepts.
std::string station_height_refusal(std::string_view decimal_separator) {
    return "Wysokość stacji to liczba metrów od \u2212" + std::to_string(-STATION_HEIGHT_MIN_M) + " do " +
           std::to_string(STATION_HEIGHT_MAX_M) + " (np. 540 albo 540" + std::string(decimal_separator) +
           "5); puste pole usuwa wysokość.";
}
