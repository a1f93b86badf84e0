#include "weather/alarm_settings.h"

#include <string>

#include "platform/registry.h"
#include "settings/registry_settings.h"

namespace {

// Each setting is a DWORD of its own beside the program's other values, little-endian as the
// store keeps every DWORD; a flag is 0 or 1.
constexpr std::uint32_t NONE = 0x7FFFFFFF;  // a threshold not set

struct Number {
    const char* name;
    std::int32_t min, max;
};
constexpr Number STORM{"Alarm Storm", 0, 1};
constexpr Number STORM_WARNING{"Alarm Storm Warning", 1, 500};    // tenths of hPa in three hours
constexpr Number STORM_CRITICAL{"Alarm Storm Critical", 1, 500};  // tenths of hPa in three hours
constexpr Number RAPID_RISE{"Alarm Rapid Rise", 0, 1};
constexpr Number RISE{"Alarm Rise", 1, 500};  // tenths of hPa in three hours
constexpr Number DATA_STOPPED{"Alarm Data Stopped", 0, 1};
constexpr Number STOPPED_MINUTES{"Alarm Stopped Minutes", 1, 1440};
constexpr Number HIGH{"Alarm High", 3000, 11000};  // tenths of hPa; NONE: off
constexpr Number LOW{"Alarm Low", 3000, 11000};    // tenths of hPa; NONE: off
constexpr Number HOLD{"Alarm Hold", 1, 1440};      // minutes

// The stored number; none when missing, of another size, NONE, or out of its range.
std::optional<std::int32_t> load(const RegistryKey& key, const Number& number) {
    unsigned char bytes[4];
    std::size_t length = 0;
    if (registry_query_value(key, number.name, bytes, sizeof bytes, length) != REGISTRY_OK || length != 4)
        return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | bytes[i];
    const auto signed_value = static_cast<std::int32_t>(value);
    if (value == NONE || signed_value < number.min || signed_value > number.max) return std::nullopt;
    return signed_value;
}

bool save(const RegistryKey& key, const Number& number, std::uint32_t value) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return registry_set_value(key, number.name, REGISTRY_DWORD, bytes, sizeof bytes) == REGISTRY_OK;
}

}  // namespace

AlarmSettings load_alarm_settings() {
    AlarmSettings settings;
    RegistryKey key;
    if (registry_open_key(SETTINGS_KEY, key) != REGISTRY_OK) return settings;
    const auto flag = [&](const Number& number, bool& field) {
        if (const auto value = load(key, number)) field = *value != 0;
    };
    const auto amount = [&](const Number& number, std::int32_t& field) {
        if (const auto value = load(key, number)) field = *value;
    };
    flag(STORM, settings.storm);
    amount(STORM_WARNING, settings.storm_warning_tenths);
    amount(STORM_CRITICAL, settings.storm_critical_tenths);
    // A critical level below the warning's would raise a critical alarm first: both go back to
    // their defaults rather than one being guessed from the other.
    if (settings.storm_critical_tenths < settings.storm_warning_tenths) {
        settings.storm_warning_tenths = AlarmSettings{}.storm_warning_tenths;
        settings.storm_critical_tenths = AlarmSettings{}.storm_critical_tenths;
    }
    flag(RAPID_RISE, settings.rapid_rise);
    amount(RISE, settings.rise_tenths);
    flag(DATA_STOPPED, settings.data_stopped);
    amount(STOPPED_MINUTES, settings.stopped_minutes);
    settings.high_tenths = load(key, HIGH);
    settings.low_tenths = load(key, LOW);
    amount(HOLD, settings.hold_minutes);
    return settings;
}

bool save_alarm_settings(const AlarmSettings& settings) {
    RegistryKey key;
    if (registry_open_key(SETTINGS_KEY, key) != REGISTRY_OK) return false;
    const auto threshold = [](const std::optional<std::int32_t>& tenths) {
        return tenths ? static_cast<std::uint32_t>(*tenths) : NONE;
    };
    bool saved = save(key, STORM, settings.storm ? 1 : 0);
    saved = save(key, STORM_WARNING, static_cast<std::uint32_t>(settings.storm_warning_tenths)) && saved;
    saved = save(key, STORM_CRITICAL, static_cast<std::uint32_t>(settings.storm_critical_tenths)) && saved;
    saved = save(key, RAPID_RISE, settings.rapid_rise ? 1 : 0) && saved;
    saved = save(key, RISE, static_cast<std::uint32_t>(settings.rise_tenths)) && saved;
    saved = save(key, DATA_STOPPED, settings.data_stopped ? 1 : 0) && saved;
    saved = save(key, STOPPED_MINUTES, static_cast<std::uint32_t>(settings.stopped_minutes)) && saved;
    saved = save(key, HIGH, threshold(settings.high_tenths)) && saved;
    saved = save(key, LOW, threshold(settings.low_tenths)) && saved;
    saved = save(key, HOLD, static_cast<std::uint32_t>(settings.hold_minutes)) && saved;
    return saved;
}
