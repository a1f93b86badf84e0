// A span's statistics and its table of days: extremes at the first minute that reached them,
// days cut at local midnight (not UTC's), and the files to the byte.
#include <gtest/gtest.h>

#include "barograph/barograph_csv.h"
#include "barograph/span_statistics.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/scoped_zone.h"

namespace {
MinuteRow row(std::int64_t minute, std::int32_t mean, std::int32_t low, std::int32_t high) {
    return {minute, mean, low, high, 12, RowSource::LIVE};
}
}  // namespace

TEST(SpanStatistics, ExtremesTheirTimesMeanAndChange) {
    EXPECT_EQ(span_statistics({}), std::nullopt);
    const std::int64_t t = utc_minute(2026, 12, 13, 10, 0);
    // The highest is reached twice (the first counts); the lowest is a minimum, not a mean.
    const std::vector<MinuteRow> rows = {row(t, 10130, 10128, 10131), row(t + 1, 10140, 10139, 10150),
                                         row(t + 5, 10120, 10101, 10125), row(t + 9, 10145, 10140, 10150)};
    const auto s = span_statistics(rows);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->highest, (PressureAt{10150, t + 1}));
    EXPECT_EQ(s->lowest, (PressureAt{10101, t + 5}));
    EXPECT_DOUBLE_EQ(s->mean, 10133.75);
    EXPECT_EQ(s->first, (PressureAt{10130, t}));
    EXPECT_EQ(s->last, (PressureAt{10145, t + 9}));
    EXPECT_EQ(s->change(), 15);
    EXPECT_EQ(s->rows, 4u);
}

TEST(SpanStatistics, DaysAreLocalAndSavedLikeTheCurve) {
    ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    ScopedLocale locale("pl_PL.UTF-8");  // a comma locale changes nothing in the file
    // 23:30 and 00:30 local on the night summer time ends (25 hours that day), then the next evening.
    const std::vector<MinuteRow> rows = {
        row(utc_minute(2026, 10, 24, 21, 30), 10100, 10090, 10110),  // 24th 23:30 CEST
        row(utc_minute(2026, 10, 24, 22, 30), 10080, 10070, 10085),  // 25th 00:30 CEST
        row(utc_minute(2026, 10, 25, 1, 30), 10060, 10055, 10065),   // 25th 02:30 CET, the hour again
        row(utc_minute(2026, 10, 25, 22, 50), 10020, 9985, 10030),   // 25th 23:50 CET
    };
    const std::vector<DayStatistics> days = day_statistics(rows);
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].day, 24);
    EXPECT_EQ(days[0].statistics.rows, 1u);
    EXPECT_EQ(days[1].day, 25);
    EXPECT_EQ(days[1].statistics.rows, 3u);
    EXPECT_EQ(day_table_csv(days, {"instrument: 7"}),
              "# instrument: 7\r\n"
              "date,min_hPa,min_time,max_hPa,max_time,mean_hPa,change_hPa\r\n"
              "2026-10-24,1009.0,2026-10-24T23:30:00+02:00,1011.0,2026-10-24T23:30:00+02:00,1010.0,0.0\r\n"
              "2026-10-25,998.5,2026-10-25T23:50:00+01:00,1008.5,2026-10-25T00:30:00+02:00,1005.3,-6.0\r\n");
    EXPECT_EQ(barograph_csv({rows[0]}, span_statistics_comments(*span_statistics(rows))),
              "# highest: 1011.0 hPa at 2026-10-24T23:30:00+02:00\r\n"
              "# lowest: 998.5 hPa at 2026-10-25T23:50:00+01:00\r\n"
              "# mean: 1006.5 hPa\r\n"
              "# change: -8.0 hPa from 2026-10-24T23:30:00+02:00 to 2026-10-25T23:50:00+01:00\r\n"
              "time,mean_hPa,min_hPa,max_hPa,count,source\r\n"
              "2026-10-24T23:30:00+02:00,1010.0,1009.0,1011.0,12,live\r\n");
}
