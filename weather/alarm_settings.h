#pragma once
// Which alarms are on and their thresholds, kept per user in the program's settings beside its
// other values (new values; none of the existing ones moves). What is not stored reads as the
// defaults: storm, rapid rise and data stopped on; high and low off until a threshold is set.
// The desktop program's dialog writes them; vt310d reads them, its options over them.

#include <cstdint>
#include <optional>

struct AlarmSettings {
    bool storm = true;
    std::int32_t storm_warning_tenths = 30;   // a fall of this much in three hours: a warning
    std::int32_t storm_critical_tenths = 60;  // this much: critical
    bool rapid_rise = true;
    std::int32_t rise_tenths = 60;  // a rise of this much in three hours (a warning)
    bool data_stopped = true;
    std::int32_t stopped_minutes = 10;  // no good reading for this long (a warning)
    std::optional<std::int32_t> high_tenths;  // above it: a warning; none: off
    std::optional<std::int32_t> low_tenths;   // below it: a warning; none: off
    // How long a condition must be absent before its episode ends (data stopped ends at the
    // first good reading).
    std::int32_t hold_minutes = 30;
    friend bool operator==(const AlarmSettings&, const AlarmSettings&) = default;
};

// The stored values, the defaults for what is missing or out of range.
AlarmSettings load_alarm_settings();
// False when the settings do not exist or a value could not be written.
bool save_alarm_settings(const AlarmSettings& settings);
// The values: "Alarm Storm", "Alarm Rapid Rise", "Alarm Data Stopped" (DWORD 0 off, 1 on),
// "Alarm Storm Warning", "Alarm Storm Critical", "Alarm Rise" (DWORD, tenths of hPa in three
// hours, 1 to 500), "Alarm Stopped Minutes", "Alarm Hold" (DWORD, minutes, 1 to 1440),
// "Alarm High", "Alarm Low" (DWORD, tenths of hPa, 3000 to 11000; 0x7FFFFFFF: off).
