#pragma once
// The computer's local time as a calendar record, and file times for comparing two of them.

#include <cstdint>
#include <optional>

// A calendar time with the fields of the Windows SYSTEMTIME record; month 0 marks "no time".
struct SystemTime {
    std::uint16_t year = 0;
    std::uint16_t month = 0;        // 1..12
    std::uint16_t day_of_week = 0;  // 0 Sunday .. 6
    std::uint16_t day = 0;          // 1..31
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t milliseconds = 0;
};

SystemTime local_time_now();
// The local calendar time of a second since 1970 (UTC), milliseconds 0.
SystemTime local_time_at(std::int64_t utc_s);

// 100 ns units since 1601-01-01 00:00 of the same calendar the fields are in. Empty when a
// field is out of range (month 13, 31 February, hour 24...), as SystemTimeToFileTime fails.
std::optional<std::int64_t> file_time(const SystemTime& time);
