// The rules of the rows apart from the file: the minute's figures, the meeting of two rows of
// one minute, and memory records turned into UTC rows.
#include "archive/minute_rows.h"

#include <gtest/gtest.h>

#include "tests/archive/row_printing.h"

namespace {

MinuteRow live(std::int32_t mean, std::int32_t minimum, std::int32_t maximum, std::int32_t count) {
    return {100, mean, minimum, maximum, count, RowSource::LIVE};
}
MinuteRow memory(std::int32_t pressure) { return {100, pressure, pressure, pressure, 1, RowSource::MEMORY}; }

TEST(MinuteRows, MeanRoundsHalfAwayFromZero) {
    struct Case {
        std::int64_t sum, count;
        std::int32_t mean;
    } cases[] = {{20265, 2, 10133}, {20263, 2, 10132}, {30398, 3, 10133}, {-5, 2, -3}, {-4, 3, -1}, {7, 1, 7}};
    for (const Case& c : cases) EXPECT_EQ(rounded_mean(c.sum, c.count), c.mean) << c.sum << "/" << c.count;
}

TEST(MinuteRows, MinutesAreWholeUtcMinutesAlsoBeforeTheEpoch) {
    EXPECT_EQ(utc_minute(0), 0);
    EXPECT_EQ(utc_minute(59'999), 0);
    EXPECT_EQ(utc_minute(60'000), 1);
    EXPECT_EQ(utc_minute(-1), -1);
}

TEST(MinuteRows, AMinuteGathersItsReadingsAndEndsWhenTheClockOrTheInstrumentMoves) {
    MinuteGatherer gatherer;
    EXPECT_FALSE(gatherer.add(7, 500, 10130));
    EXPECT_FALSE(gatherer.add(7, 500, 10135));
    EXPECT_FALSE(gatherer.add(7, 500, 10128));
    EXPECT_FALSE(gatherer.finish_unless(500));
    // The next minute's reading ends the row.
    const auto first = gatherer.add(7, 501, 10140);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (ArchivedRow{7, {500, 10131, 10128, 10135, 3, RowSource::LIVE}}));
    // Another instrument in the same minute ends it too.
    const auto second = gatherer.add(8, 501, 9990);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, (ArchivedRow{7, {501, 10140, 10140, 10140, 1, RowSource::LIVE}}));
    // No more good readings: the clock alone ends it.
    const auto third = gatherer.finish_unless(503);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->serial, 8u);
    EXPECT_FALSE(gatherer.finish());
}

TEST(MinuteRows, WhatAMinuteKeepsWhenTwoRowsMeet) {
    struct Case {
        const char* name;
        std::optional<MinuteRow> stored;
        MinuteRow incoming;
        std::optional<MinuteRow> kept;
    } cases[] = {
        {"a first row is kept", std::nullopt, memory(10100), memory(10100)},
        {"live replaces memory", memory(10100), live(10120, 10110, 10130, 200), live(10120, 10110, 10130, 200)},
        {"memory never replaces live", live(10120, 10110, 10130, 200), memory(10100), std::nullopt},
        {"memory never replaces memory", memory(10100), memory(10101), std::nullopt},
        {"two live rows combine", live(10100, 10090, 10110, 1), live(10130, 10120, 10150, 3),
         live(10123, 10090, 10150, 4)},
    };
    for (const Case& c : cases) EXPECT_EQ(merged_row(c.stored, c.incoming), c.kept) << c.name;
}

TEST(MinuteRows, MemoryRecordsTakeTheReadoutsOffsetToUtc) {
    // 14:05 on the instrument's clock, read out in summer (UTC+2) and in winter (UTC+1).
    const SystemTime t{2026, 7, 0, 15, 14, 5, 0, 0};
    const std::int64_t utc_1405 = 29'735'405;  // 2026-07-15 14:05 UTC, minutes since 1970
    struct Case {
        std::int32_t offset_s;
        std::int64_t minute;
    } cases[] = {{0, utc_1405}, {7200, utc_1405 - 120}, {3600, utc_1405 - 60}, {-12600, utc_1405 + 210}};
    for (const Case& c : cases) {
        const auto rows = memory_minute_rows({{t, 10100}}, c.offset_s);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0], (MinuteRow{c.minute, 10100, 10100, 10100, 1, RowSource::MEMORY})) << c.offset_s;
    }
}

TEST(MinuteRows, MemoryRecordsOfOneMinuteMakeOneRowAndImpossibleDatesNone) {
    const SystemTime a{2026, 3, 0, 1, 10, 0, 0, 0};
    const SystemTime b{2026, 3, 0, 1, 10, 0, 30, 0};
    const SystemTime c{2026, 3, 0, 1, 10, 2, 0, 0};
    const SystemTime february_30{2026, 2, 0, 30, 10, 0, 0, 0};
    const auto rows = memory_minute_rows({{c, 10000}, {a, 10100}, {february_30, 9000}, {b, 10103}}, 0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].mean, 10102);
    EXPECT_EQ(rows[0].minimum, 10100);
    EXPECT_EQ(rows[0].maximum, 10103);
    EXPECT_EQ(rows[0].count, 2);
    EXPECT_EQ(rows[1].minute, rows[0].minute + 2);
}

}  // namespace
