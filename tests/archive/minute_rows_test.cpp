// The rules of the rows apart from the file: the minute's figures, the meeting of two rows of
// one minute, and minutes gathered into longer steps.
#include "archive/minute_rows.h"

#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_rows.h"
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

// A clock set back in the middle of a minute: the minute it left ends whole as it stood, the
// earlier minute is gathered again from the next reading on, and nothing read is lost.
TEST(MinuteRows, AClockSetBackEndsTheMinuteAndLosesNoReading) {
    MinuteGatherer gatherer;
    EXPECT_FALSE(gatherer.add(7, 500, 10100));
    EXPECT_EQ(gatherer.add(7, 501, 10120), (ArchivedRow{7, {500, 10100, 10100, 10100, 1, RowSource::LIVE}}));
    EXPECT_FALSE(gatherer.add(7, 501, 10122));
    EXPECT_EQ(gatherer.add(7, 500, 10090), (ArchivedRow{7, {501, 10121, 10120, 10122, 2, RowSource::LIVE}}));
    EXPECT_FALSE(gatherer.finish_unless(500));
    EXPECT_EQ(gatherer.current(), (ArchivedRow{7, {500, 10090, 10090, 10090, 1, RowSource::LIVE}}));
    // Whoever keeps the rows combines the two of minute 500 into one of both readings.
    EXPECT_EQ(merged_row(MinuteRow{500, 10100, 10100, 10100, 1, RowSource::LIVE}, gatherer.finish()->row),
              (MinuteRow{500, 10095, 10090, 10100, 2, RowSource::LIVE}));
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

// Steps counted from an origin that is not a multiple of the step, on both sides of it and of
// the epoch: a minute before the origin belongs to the step that began before it.
TEST(MinuteRows, StepsGatherTheirMinutesFromTheirOrigin) {
    StepGatherer gatherer(7, 15);
    for (const MinuteRow& minute : std::vector<MinuteRow>{
             {-9, 10100, 10090, 10110, 2, RowSource::MEMORY},
             {-8, 10000, 9990, 10010, 1, RowSource::MEMORY},
             {6, 10001, 10001, 10003, 3, RowSource::LIVE},
             {7, 10200, 10200, 10200, 1, RowSource::MEMORY},
             {21, 10203, 10195, 10203, 1, RowSource::MEMORY},
             {22, 10300, 10300, 10300, 4, RowSource::LIVE},
         })
        gatherer.add(minute);
    EXPECT_EQ(gatherer.finish(), (std::vector<MinuteRow>{
                                     {-23, 10100, 10090, 10110, 2, RowSource::MEMORY},
                                     {-8, 10001, 9990, 10010, 4, RowSource::LIVE},  // 10000.5 rounded up; live as one was
                                     {7, 10202, 10195, 10203, 2, RowSource::MEMORY},  // 10201.5
                                     {22, 10300, 10300, 10300, 4, RowSource::LIVE},
                                 }));
    EXPECT_TRUE(gatherer.finish().empty()) << "a finished gatherer starts again empty";
}

}  // namespace
