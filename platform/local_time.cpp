/*
 * Converts between seconds since 1970, the process's local calendar fields and Windows-style file
 * times. local_time_at splits a UTC second through localtime_r. local_time_now adds the current
 * millisecond of the system clock. file_time counts 100 ns ticks from 1601 in whatever calendar
 * the fields hold.
 */
#include "platform/local_time.h"

#include <chrono>
#include <ctime>

SystemTime local_time_at(std::int64_t utc_s) {
    const std::time_t seconds = static_cast<std::time_t>(utc_s);
    std::tm parts{};
    // localtime_r applies the process's time zone. tm_year counts from 1900 and tm_mon from 0, so
    // both are shifted below.
    localtime_r(&seconds, &parts);
    SystemTime t;
    t.year = static_cast<std::uint16_t>(parts.tm_year + 1900);
    t.month = static_cast<std::uint16_t>(parts.tm_mon + 1);
    t.day_of_week = static_cast<std::uint16_t>(parts.tm_wday);
    t.day = static_cast<std::uint16_t>(parts.tm_mday);
    t.hour = static_cast<std::uint16_t>(parts.tm_hour);
    t.minute = static_cast<std::uint16_t>(parts.tm_min);
    t.second = static_cast<std::uint16_t>(parts.tm_sec);
    return t;
}

SystemTime local_time_now() {
    const auto now = std::chrono::system_clock::now();
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    SystemTime t = local_time_at(std::chrono::system_clock::to_time_t(now));
    // Before 1970 the remainder is negative, and it is clamped to 0.
    t.milliseconds = static_cast<std::uint16_t>(millis < 0 ? 0 : millis);
    return t;
}

std::optional<std::int64_t> file_time(const SystemTime& t) {
    using namespace std::chrono;
    if (t.year < 1601 || t.year > 30827 || t.hour > 23 || t.minute > 59 || t.second > 59 ||
        t.milliseconds > 999)
        return std::nullopt;
    const year_month_day date{year{t.year}, month{t.month}, day{t.day}};
    if (!date.ok()) return std::nullopt;
    constexpr sys_days epoch = sys_days{year{1601} / January / 1};
    const std::int64_t days = (sys_days{date} - epoch).count();
    // Example: 1601-01-02 00:00:00.000 is day 1, which gives 86400 s and 864000000000 ticks.
    const std::int64_t seconds = ((days * 24 + t.hour) * 60 + t.minute) * 60 + t.second;
    return (seconds * 1000 + t.milliseconds) * 10000;
}
