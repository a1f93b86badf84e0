// Civil time: whole UTC minutes before the epoch too, the calendar's days both ways, and the
// local times the changes of time make ambiguous or skip.
#include "platform/civil_time.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_zone.h"

namespace {

std::int64_t utc_of(int year, int month, int day, int hour, int minute) {
    // utc_minute counts whole minutes since the epoch. Multiplying by 60 gives the seconds that
    // the zone functions take.
    return utc_minute(year, month, day, hour, minute) * 60;
}

TEST(CivilTime, MinutesAreWholeUtcMinutesAlsoBeforeTheEpoch) {
    struct Case {
        std::int64_t s, minute;
    } cases[] = {{0, 0}, {59, 0}, {60, 1}, {-1, -1}, {-60, -1}, {-61, -2}};
    for (const Case& c : cases) {
        EXPECT_EQ(utc_minute_of_s(c.s), c.minute) << c.s;
        EXPECT_EQ(utc_minute_of_ms(c.s * 1000), c.minute) << c.s;
    }
    EXPECT_EQ(utc_minute_of_ms(59'999), 0);
    EXPECT_EQ(utc_minute_of_ms(-1), -1);
}

TEST(CivilTime, DaysOfTheCalendarBothWays) {
    struct Case {
        int year, month, day;
        std::int64_t days;
        int weekday;
    } cases[] = {
        {1970, 1, 1, 0, 4},        {1969, 12, 31, -1, 3},   {2000, 2, 29, 11016, 2},
        {2026, 12, 13, 20800, 0},  {1900, 3, 1, -25508, 4}, {1601, 1, 1, -134774, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(days_from_civil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)), c.days);
        const SystemTime t = civil_fields(c.days * 86400 + 3 * 3600 + 4 * 60 + 5);
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(t.month, c.month);
        EXPECT_EQ(t.day, c.day);
        EXPECT_EQ(t.day_of_week, c.weekday);
        EXPECT_EQ(t.hour * 10000 + t.minute * 100 + t.second, 30405);
    }
    EXPECT_TRUE(civil_date_exists(2028, 2, 29));
    // 2100 is divisible by 100 but not by 400, so it is not a leap year.
    EXPECT_FALSE(civil_date_exists(2100, 2, 29));
    EXPECT_FALSE(civil_date_exists(2026, 4, 31));
    EXPECT_FALSE(civil_date_exists(2026, 13, 1));
}

TEST(CivilTime, TheRepeatedHourHasTwoReadingsAndTheSkippedOneItsOffsetBefore) {
    ScopedZone zone("Europe/Warsaw");
    // Local 02:30 in the repeated hour has two readings, earliest first: 00:30 UTC under +2 h and
    // 01:30 UTC under +1 h.
    EXPECT_EQ(local_to_utc_candidates({2026, 10, 0, 25, 2, 30, 0, 0}),
              (std::vector<std::int64_t>{utc_of(2026, 10, 25, 0, 30), utc_of(2026, 10, 25, 1, 30)}));
    // The skipped 02:30 is read with the offset in force before the change, +1 h, which gives
    // 01:30 UTC.
    EXPECT_EQ(local_to_utc_candidates({2026, 3, 0, 29, 2, 30, 0, 0}), (std::vector<std::int64_t>{utc_of(2026, 3, 29, 1, 30)}));
    EXPECT_EQ(local_to_utc_candidates({2026, 7, 0, 1, 12, 0, 0, 0}), (std::vector<std::int64_t>{utc_of(2026, 7, 1, 10, 0)}));
    EXPECT_EQ(zone_offset_at(utc_of(2026, 7, 1, 10, 0)), 7200);
    EXPECT_EQ(zone_offset_at(utc_of(2026, 12, 1, 10, 0)), 3600);
    // 01:30 UTC during the repeated hour shows as local 02:30, the second reading, under +1 h.
    EXPECT_EQ(local_civil_seconds(utc_of(2026, 10, 25, 1, 30)), utc_of(2026, 10, 25, 2, 30));
}

}  // namespace
