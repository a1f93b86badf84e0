// The view's rules: following the newest minute, scrolling and zooming back in time and
// where that stops; the gaps in the curve; the minute being measured merged with the archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "barograph/barograph_view.h"
#include "tests/archive/row_printing.h"
#include "tests/support/scoped_zone.h"

namespace {
constexpr std::int64_t NOW = 29'000'000;
constexpr std::int64_t DAY = 1440;

MinuteRow live(std::int64_t minute, std::int32_t mean = 10000) { return {minute, mean, mean, mean, 1, RowSource::LIVE}; }
MinuteRow memory(std::int64_t minute, std::int32_t mean = 10000) { return {minute, mean, mean, mean, 1, RowSource::MEMORY}; }
}  // namespace

TEST(BarographView, KeysScrollZoomAndStopAtTheEnds) {
    const std::int64_t oldest = NOW - 10 * DAY;
    struct Step {
        const char* what;
        std::vector<ViewKey> keys;
        BarographView expected;
    };
    const std::vector<Step> steps = {
        {"a quarter of 24 h back", {ViewKey::OLDER}, {1, false, NOW + 1 - 360}},
        {"back and forward again follows", {ViewKey::OLDER, ViewKey::NEWER}, {1, true, 0}},
        {"forward past the newest follows", {ViewKey::NEWER, ViewKey::NEWER}, {1, true, 0}},
        {"zoom in while following keeps following", {ViewKey::ZOOM_IN}, {0, true, 0}},
        {"zoom in past 3 h stays 3 h", {ViewKey::ZOOM_IN, ViewKey::ZOOM_IN}, {0, true, 0}},
        {"zoom out past 28 days is the year", {ViewKey::SPAN_28D, ViewKey::ZOOM_OUT}, {4, true, 0}},
        {"zoom out past the year stays the year", {ViewKey::SPAN_1Y, ViewKey::ZOOM_OUT}, {4, true, 0}},
        // 24 h ending 6 h back has its middle 18 h back; 3 h around it end 16.5 h back.
        {"zoom in back in time keeps the middle", {ViewKey::OLDER, ViewKey::ZOOM_IN}, {0, false, NOW + 1 - 360 - 720 + 90}},
        {"home of the keys: End follows again", {ViewKey::OLDER, ViewKey::OLDER, ViewKey::NEWEST}, {1, true, 0}},
        // 7 days back twice would pass the oldest row, 10 days ago: the left edge stops on it.
        {"back in time stops at the oldest row",
         {ViewKey::SPAN_7D, ViewKey::OLDER, ViewKey::OLDER, ViewKey::OLDER, ViewKey::OLDER, ViewKey::OLDER},
         {2, false, oldest + 7 * DAY}},
        {"a span longer than the archive cannot leave the newest", {ViewKey::SPAN_28D, ViewKey::OLDER}, {3, true, 0}},
    };
    for (const Step& step : steps) {
        BarographView view;
        for (ViewKey key : step.keys) view = view_after_key(view, key, NOW, oldest);
        EXPECT_EQ(view, step.expected) << step.what;
    }
    // Without rows there is nowhere to scroll to.
    EXPECT_EQ(view_after_key({}, ViewKey::OLDER, NOW, std::nullopt), (BarographView{1, true, 0}));
    // The newest minute is the last shown, and the view moves with it.
    EXPECT_EQ(view_end({}, NOW), NOW + 1);
    EXPECT_EQ(view_start({0, true, 0}, NOW + 5), NOW + 6 - 180);
}

TEST(BarographView, GapsInTheCurve) {
    struct Case {
        const char* what;
        std::vector<MinuteRow> rows;
        std::vector<bool> gaps;  // before each row
    };
    const std::vector<Case> cases = {
        {"live minutes in a row", {live(0), live(1), live(2)}, {false, false, false}},
        {"one live minute missing is bridged", {live(0), live(2)}, {false, false}},
        {"two live minutes missing break the curve", {live(0), live(3), live(4)}, {false, true, false}},
        {"memory every 10 min", {memory(0), memory(10), memory(20), memory(30)}, {false, false, false, false}},
        {"a memory record missing", {memory(0), memory(10), memory(30), memory(40)}, {false, false, true, false}},
        {"15 min is within 1.5 intervals", {memory(0), memory(10), memory(25), memory(35)}, {false, false, false, false}},
        {"memory then live at the interval", {memory(0), memory(10), memory(20), live(30), live(31)},
         {false, false, false, false, false}},
        {"live then memory after a long pause", {live(0), live(1), memory(100), memory(110)}, {false, false, true, false}},
        {"a lone record far away", {memory(0), memory(10), memory(20), memory(100), memory(200), memory(210)},
         {false, false, false, true, true, false}},
    };
    for (const Case& c : cases)
        for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(gap_before(c.rows, i), c.gaps[i]) << c.what << ", row " << i;
}

TEST(LiveMinutes, TheMinuteGrowsAndTheArchiveTakesOver) {
    LiveMinutes minutes;
    EXPECT_FALSE(minutes.current());
    minutes.add(10130, NOW - 1);
    minutes.add(10134, NOW - 1);
    minutes.add(10121, NOW);
    minutes.add(10125, NOW);
    minutes.add(10126, NOW);
    EXPECT_EQ(minutes.current(), (MinuteRow{NOW, 10124, 10121, 10126, 3, RowSource::LIVE}));

    // The archive does not hold NOW - 1 yet: the live minute fills in, after the older rows.
    const std::vector<MinuteRow> archive = {live(NOW - 3), live(NOW - 2)};
    std::vector<MinuteRow> rows = minutes.merged(archive, NOW - 10, NOW + 1);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2], (MinuteRow{NOW - 1, 10132, 10130, 10134, 2, RowSource::LIVE}));
    EXPECT_EQ(rows[3].minute, NOW);
    EXPECT_EQ(minutes.kept(), 1u);

    // Once it does, its row is the one shown (it may hold another program's readings too) and
    // the live copy is forgotten; the minute being measured stays the live one.
    const MinuteRow written{NOW - 1, 10131, 10129, 10134, 4, RowSource::LIVE};
    rows = minutes.merged({live(NOW - 2), written, live(NOW, 9999)}, NOW - 10, NOW + 1);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], written);
    EXPECT_EQ(rows[2].mean, 10124);
    EXPECT_EQ(minutes.kept(), 0u);
    // Merged again into the rows of an earlier reading: those are gone, the same rows come.
    std::vector<MinuteRow> reused = {live(NOW - 50), live(NOW - 49), live(NOW - 48), live(NOW - 47)};
    minutes.merge_into({live(NOW - 2), written, live(NOW, 9999)}, NOW - 10, NOW + 1, reused);
    EXPECT_EQ(reused, rows);

    // Outside the asked span nothing is added.
    EXPECT_EQ(minutes.merged({}, NOW - 10, NOW).size(), 0u);
}

TEST(LiveMinutes, AClockSetBackKeepsEveryReadingInItsMinute) {
    LiveMinutes minutes;
    minutes.add(10100, NOW - 1);
    minutes.add(10120, NOW);
    minutes.add(10090, NOW - 1);  // the clock set back into the minute before
    EXPECT_EQ(minutes.current(), (MinuteRow{NOW - 1, 10095, 10090, 10100, 2, RowSource::LIVE}));
    EXPECT_EQ(minutes.merged({}, NOW - 10, NOW + 1),
              (std::vector<MinuteRow>{{NOW - 1, 10095, 10090, 10100, 2, RowSource::LIVE},
                                      {NOW, 10120, 10120, 10120, 1, RowSource::LIVE}}));
}

// The time axis's marks keep to the local wall clock: whole steps, midnights named, the first
// mark dated so that a span within one day names its day, and no mark twice or out of order
// where summer time starts or ends.
TEST(TimeTicks, LocalWallClockAcrossMidnightsAndSummerTime) {
    ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const auto local_hours = [](const std::vector<TimeTick>& ticks) {
        std::vector<int> hours;
        for (const TimeTick& t : ticks) {
            const std::time_t seconds = static_cast<std::time_t>(t.minute * 60);
            std::tm local{};
            localtime_r(&seconds, &local);
            hours.push_back(local.tm_hour * 100 + local.tm_min);
        }
        return hours;
    };

    // 3 hours within a winter morning, every 30 minutes: 10:00 local is 09:00 UTC.
    auto ticks = time_ticks(utc_minute(2026, 12, 13, 8, 50), utc_minute(2026, 12, 13, 11, 50), 30);
    EXPECT_EQ(local_hours(ticks), (std::vector<int>{1000, 1030, 1100, 1130, 1200, 1230}));
    EXPECT_TRUE(ticks.front().dated);
    EXPECT_FALSE(ticks[1].dated);

    // Across midnight every 3 hours: the midnight is marked and dated.
    ticks = time_ticks(utc_minute(2026, 12, 12, 19, 30), utc_minute(2026, 12, 13, 5, 0), 180);
    EXPECT_EQ(local_hours(ticks), (std::vector<int>{2100, 0, 300}));
    EXPECT_TRUE(ticks[1].midnight && ticks[1].dated);
    EXPECT_FALSE(ticks[2].dated);

    // The spring night loses 02:00; the autumn night has 02:00 twice but marks it once.
    ticks = time_ticks(utc_minute(2026, 3, 28, 23, 0), utc_minute(2026, 3, 29, 4, 0), 60);
    EXPECT_EQ(local_hours(ticks), (std::vector<int>{0, 100, 300, 400, 500}));
    ticks = time_ticks(utc_minute(2026, 10, 24, 22, 0), utc_minute(2026, 10, 25, 4, 0), 60);
    EXPECT_EQ(local_hours(ticks), (std::vector<int>{0, 100, 200, 300, 400}));
    for (std::size_t i = 1; i < ticks.size(); ++i) EXPECT_LT(ticks[i - 1].minute, ticks[i].minute);

    // Days and weeks fall on local midnights, each dated.
    ticks = time_ticks(utc_minute(2026, 3, 27, 12, 0), utc_minute(2026, 3, 31, 12, 0), 1440);
    ASSERT_EQ(ticks.size(), 4u);
    EXPECT_EQ(ticks[0].minute, utc_minute(2026, 3, 27, 23, 0));
    EXPECT_EQ(ticks[2].minute, utc_minute(2026, 3, 29, 22, 0));  // summer time from the 29th
    for (const TimeTick& t : ticks) EXPECT_TRUE(t.midnight && t.dated);
    ticks = time_ticks(utc_minute(2026, 12, 1, 12, 0), utc_minute(2026, 12, 29, 12, 0), 10080);
    ASSERT_EQ(ticks.size(), 4u);
    EXPECT_EQ(ticks[1].minute - ticks[0].minute, 10080);
}

// The spring night: with a step of two hours planned to just fit the labels, 02:00 becomes
// 03:00 and stands an hour before 04:00. No two labels of a row touch; every tick keeps its
// line; dates (the first tick's and the midnight's) obey the same rule.
TEST(TimeTicks, LabelsNeverStandOnEachOther) {
    ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const std::int64_t start = utc_minute(2026, 3, 28, 12, 0), end = utc_minute(2026, 3, 29, 12, 0);
    const double time_width = 50, date_width = 80, minutes_per_pixel = 120.0 / time_width;
    const std::vector<TimeTick> ticks = time_ticks(start, end, 120);
    const std::vector<AxisLabel> labels = time_axis_labels(ticks, start, minutes_per_pixel, 60, time_width, date_width, false);
    for (int row : {0, 1}) {
        std::optional<double> right;
        for (const AxisLabel& label : labels) {
            if (label.row != row) continue;
            if (right) {
                EXPECT_GE(label.left, *right) << "row " << row << " at minute " << label.minute;
            }
            right = label.right;
        }
    }
    // 03:00 (01:00 UTC) is named, 04:00 an hour later is not; 06:00 is again.
    const auto named = [&](std::int64_t minute) {
        return std::any_of(labels.begin(), labels.end(), [&](const AxisLabel& l) { return l.row == 0 && l.minute == minute; });
    };
    EXPECT_TRUE(named(utc_minute(2026, 3, 29, 1, 0)));
    EXPECT_FALSE(named(utc_minute(2026, 3, 29, 2, 0)));
    EXPECT_TRUE(named(utc_minute(2026, 3, 29, 4, 0)));
    // Every other time label stands where it was planned.
    EXPECT_EQ(std::count_if(labels.begin(), labels.end(), [](const AxisLabel& l) { return l.row == 0; }),
              static_cast<std::ptrdiff_t>(ticks.size() - 1));

    // Weeks of dates alone: the same rule in their one row.
    const std::vector<TimeTick> days = time_ticks(start - 2 * 1440, end, 1440);
    const auto dates = time_axis_labels(days, start - 2 * 1440, 1440.0 / 70, 60, time_width, date_width, true);
    for (std::size_t i = 1; i < dates.size(); ++i) EXPECT_GE(dates[i].left, dates[i - 1].right);
    EXPECT_LT(dates.size(), days.size()) << "70 px a day cannot hold every 80 px date";
}
