/*
 * Computes a span's extremes, mean and change from rows oldest first, splits the rows into local
 * days for the same figures per day, and writes both as locale-free text: CSV rows or comment
 * lines. Every figure is written from tenths by integer arithmetic, so no locale can change the
 * decimal point.
 */
#include "barograph/span_statistics.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "barograph/barograph_csv.h"
#include "platform/civil_time.h"

namespace {
// Tenths as "1013.2", "-0.5" or, signed, "+3.2"; by integers alone.
std::string tenths_text(std::int64_t tenths, bool sign = false) {
    const std::int64_t magnitude = std::llabs(tenths);
    // Example: -5 gives "-0.5", 32 with sign gives "+3.2", and 0 gives "0.0" with no sign.
    std::string out = tenths < 0 ? "-" : sign && tenths > 0 ? "+" : "";
    out += std::to_string(magnitude / 10);
    out += '.';
    out += static_cast<char>('0' + magnitude % 10);
    return out;
}

std::int64_t rounded(double tenths) { return static_cast<std::int64_t>(std::llround(tenths)); }

// Days are counted in local civil time, so rows group by the local date rather than by UTC.
std::int64_t local_day(std::int64_t minute) { return floor_div(local_civil_seconds(minute * 60), 86400); }

std::string with_comments(const std::vector<std::string>& comments) {
    std::string out;
    for (const std::string& line : comments) out += "# " + line + "\r\n";
    return out;
}
}  // namespace

std::optional<SpanStatistics> span_statistics(const std::vector<MinuteRow>& rows) {
    if (rows.empty()) return std::nullopt;
    SpanStatistics s;
    // Seeding with the first row and replacing only on a strictly greater or smaller value keeps
    // the first minute that reached each extreme.
    s.highest = {rows.front().maximum, rows.front().minute};
    s.lowest = {rows.front().minimum, rows.front().minute};
    double sum = 0;
    for (const MinuteRow& row : rows) {
        if (row.maximum > s.highest.tenths) s.highest = {row.maximum, row.minute};
        if (row.minimum < s.lowest.tenths) s.lowest = {row.minimum, row.minute};
        sum += row.mean;
    }
    s.rows = rows.size();
    s.mean = sum / static_cast<double>(rows.size());
    s.first = {rows.front().mean, rows.front().minute};
    s.last = {rows.back().mean, rows.back().minute};
    return s;
}

std::vector<DayStatistics> day_statistics(const std::vector<MinuteRow>& rows) {
    std::vector<DayStatistics> days;
    std::size_t from = 0;
    // Rows are oldest first, so each local day is one consecutive stretch; each stretch holds at
    // least one row, so span_statistics always returns a value for it.
    while (from < rows.size()) {
        const std::int64_t day = local_day(rows[from].minute);
        std::size_t to = from + 1;
        while (to < rows.size() && local_day(rows[to].minute) == day) ++to;
        const SystemTime date = civil_fields(day * 86400);
        days.push_back({date.year, date.month, date.day,
                        *span_statistics(std::vector<MinuteRow>(rows.begin() + static_cast<std::ptrdiff_t>(from),
                                                                rows.begin() + static_cast<std::ptrdiff_t>(to)))});
        from = to;
    }
    return days;
}

std::string day_table_csv(const std::vector<DayStatistics>& days, const std::vector<std::string>& comments) {
    // Comment lines come first, each ended with CR LF like the header and the rows.
    std::string out = with_comments(comments) + DAY_TABLE_CSV_HEADER + "\r\n";
    for (const DayStatistics& d : days) {
        char date[16];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", d.year, d.month, d.day);
        const SpanStatistics& s = d.statistics;
        // The mean is rounded to whole tenths for the table: 10132.46 becomes 10132, written as
        // 1013.2.
        out += std::string(date) + ',' + tenths_text(s.lowest.tenths) + ',' + iso_local_minute(s.lowest.minute) + ',' +
               tenths_text(s.highest.tenths) + ',' + iso_local_minute(s.highest.minute) + ',' + tenths_text(rounded(s.mean)) +
               ',' + tenths_text(s.change(), true) + "\r\n";
    }
    return out;
}

std::vector<std::string> span_statistics_comments(const SpanStatistics& s) {
    return {
        "highest: " + tenths_text(s.highest.tenths) + " hPa at " + iso_local_minute(s.highest.minute),
        "lowest: " + tenths_text(s.lowest.tenths) + " hPa at " + iso_local_minute(s.lowest.minute),
        "mean: " + tenths_text(rounded(s.mean)) + " hPa",
        "change: " + tenths_text(s.change(), true) + " hPa from " + iso_local_minute(s.first.minute) + " to " +
            iso_local_minute(s.last.minute),
    };
}
