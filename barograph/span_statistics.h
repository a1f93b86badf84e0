#pragma once
// What a span of the curve comes to, without a window: its highest and lowest with their
// times, its mean and its change from start to end, and the same for each local day in it.
// The barograph's panel, its saved files and any other page that shows the curve take them
// from here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_rows.h"

// A pressure at a minute: tenths of hPa (or of the quantity shown) and the UTC minute.
struct PressureAt {
    std::int32_t tenths = 0;
    std::int64_t minute = 0;
    friend bool operator==(const PressureAt&, const PressureAt&) = default;
};

struct SpanStatistics {
    PressureAt highest;  // the highest maximum, at the first minute that reached it
    PressureAt lowest;   // the lowest minimum, at the first minute that reached it
    double mean = 0;     // tenths: the mean of the rows' means, each row counted once
    PressureAt first;    // the first row's mean
    PressureAt last;     // the last row's mean
    std::size_t rows = 0;
    // From the start to the end of the span, in tenths.
    std::int32_t change() const { return last.tenths - first.tenths; }
};

// Of rows oldest first; none without rows.
std::optional<SpanStatistics> span_statistics(const std::vector<MinuteRow>& rows);

// One day of the machine's local calendar.
struct DayStatistics {
    int year = 0, month = 0, day = 0;
    SpanStatistics statistics;
};
// Each local day the rows (oldest first) touch, oldest first; a day of summer time's change
// has its 23 or 25 hours.
std::vector<DayStatistics> day_statistics(const std::vector<MinuteRow>& rows);

inline constexpr const char* DAY_TABLE_CSV_HEADER = "date,min_hPa,min_time,max_hPa,max_time,mean_hPa,change_hPa";
// The table of days as CSV, as the curve's rows are saved: the same in every locale, times in
// ISO 8601 with the zone's offset of their moment, a point before the tenths, CR LF. Comment
// lines (without their "# ") go before the header.
std::string day_table_csv(const std::vector<DayStatistics>& days, const std::vector<std::string>& comments = {});

// The statistics as comment lines of a saved file, locale-free: "highest: 1021.4 hPa at
// 2026-12-13T04:15:00+01:00" and so on.
std::vector<std::string> span_statistics_comments(const SpanStatistics& statistics);
