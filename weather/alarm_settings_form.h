#pragma once
// What the alarms dialog does that needs no window: the settings shown as the dialog's fields
// and read back from them. A figure that cannot be read exactly is refused with a sentence
// that names the field and what it takes, never rounded or guessed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "weather/alarm_settings.h"

// The dialog's fields: each kind's switch and its figures as typed (hPa with one decimal, or
// whole minutes).
struct AlarmSettingsFields {
    bool storm = false;
    std::string storm_warning;
    std::string storm_critical;
    bool rapid_rise = false;
    std::string rise;
    bool data_stopped = false;
    std::string stopped_minutes;
    bool high = false;
    std::string high_text;
    bool low = false;
    std::string low_text;
};

// The fields of `settings`, figures written with `decimal_separator`; high and low empty and
// off while they have no threshold.
AlarmSettingsFields alarm_settings_fields(const AlarmSettings& settings, const std::string& decimal_separator);

enum class AlarmField { STORM_WARNING, STORM_CRITICAL, RISE, STOPPED_MINUTES, HIGH, LOW };

struct AlarmSettingsRead {
    std::optional<AlarmSettings> settings;  // none: refused
    AlarmField field = AlarmField::STORM_WARNING;  // the field refused, for the focus
    std::string refusal;                            // why, in Polish
};

// The settings the fields give, over `before` (what is not in the dialog, as the hold, is
// kept, and a kind switched off keeps its figures unread). High and low switched off have no
// threshold. `decimal_separator` writes the limits in the refusal; either "," or "." is read.
AlarmSettingsRead read_alarm_settings_fields(const AlarmSettingsFields& fields, const AlarmSettings& before,
                                             const std::string& decimal_separator);

// Tenths of hPa written with one decimal at most ("3", "3,5", "3.5", spaces around), or none:
// an empty text, a sign, a second separator, a second decimal, anything but digits.
std::optional<std::int32_t> parse_tenths(std::string_view text);
