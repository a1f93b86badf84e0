// The three-hour tendency against synthetic series drawn from the words of the code table:
// each series is the pressure at t - 3 h, t - 1.5 h and t with straight lines between (and a
// ripple where the table says "unsteadily"), sampled every minute as the archive keeps it.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "weather/tendency.h"

namespace {
constexpr std::int64_t NOW = 29'000'000;  // a minute in 2025

// Hectopascals at the three levels, held for the ten minutes that end at each, with straight
// lines between; `ripple` (hPa) wobbles those lines.
std::vector<MinuteRow> series(double start, double middle, double end, double ripple = 0, int every = 1,
                              RowSource source = RowSource::LIVE) {
    std::vector<MinuteRow> rows;
    for (std::int64_t m = NOW - 200; m <= NOW; m += every) {
        const double t = static_cast<double>(m - (NOW - 180));
        double hpa = t <= 0    ? start
                     : t < 81  ? start + (middle - start) * t / 81 + ripple * std::sin(t * 0.7)
                     : t <= 90 ? middle
                     : t < 171 ? middle + (end - middle) * (t - 90) / 81 + ripple * std::sin(t * 0.7)
                               : end;
        const auto tenths = static_cast<std::int32_t>(std::lround(hpa * 10));
        rows.push_back({m, tenths, tenths - 1, tenths + 1, 1, source});
    }
    return rows;
}

struct Case {
    const char* words;
    std::vector<MinuteRow> rows;
    int code;
    std::int32_t amount;  // tenths
};
}  // namespace

TEST(Tendency, EachCodeFromTheWordsOfTheTable) {
    const std::vector<Case> cases = {
        {"0 rising then falling, ending higher", series(1000.0, 1003.0, 1001.0), 0, 10},
        {"0 rising then falling, ending the same", series(1000.0, 1002.0, 1000.0), 0, 0},
        {"1 rising then steady", series(1000.0, 1002.0, 1002.1), 1, 21},
        {"1 rising then rising more slowly", series(1000.0, 1002.0, 1002.6), 1, 26},
        {"2 rising steadily", series(1000.0, 1001.0, 1002.0), 2, 20},
        {"2 rising unsteadily", series(1000.0, 1001.0, 1002.0, 0.3), 2, 20},
        {"2 both halves within the steady band, yet higher", series(1000.0, 1000.1, 1000.2), 2, 2},
        {"3 steady then rising", series(1000.0, 1000.0, 1002.0), 3, 20},
        {"3 falling then rising, ending higher", series(1000.0, 999.0, 1001.5), 3, 15},
        {"3 rising then rising more quickly", series(1000.0, 1000.3, 1002.0), 3, 20},
        {"4 steady", series(1000.0, 1000.0, 1000.0), 4, 0},
        {"4 steady with a wobble", series(1000.0, 1000.1, 1000.0, 0.05), 4, 0},
        {"5 falling then rising, ending lower", series(1000.0, 997.0, 999.0), 5, 10},
        {"5 falling then rising, ending the same", series(1000.0, 998.0, 1000.0), 5, 0},
        {"6 falling then steady", series(1000.0, 998.0, 997.9), 6, 21},
        {"6 falling then falling more slowly", series(1000.0, 998.0, 997.4), 6, 26},
        {"7 falling steadily", series(1000.0, 999.0, 998.0), 7, 20},
        {"7 falling unsteadily", series(1000.0, 999.0, 998.0, 0.3), 7, 20},
        {"8 steady then falling", series(1000.0, 1000.0, 998.0), 8, 20},
        {"8 rising then falling, ending lower", series(1000.0, 1001.0, 998.5), 8, 15},
        {"8 falling then falling more quickly", series(1000.0, 999.7, 998.0), 8, 20},
        {"7 memory records every 10 minutes", series(1000.0, 999.0, 998.0, 0, 10, RowSource::MEMORY), 7, 20},
    };
    for (const Case& c : cases) {
        const auto tendency = three_hour_tendency(c.rows, NOW);
        ASSERT_TRUE(tendency) << c.words;
        EXPECT_EQ(tendency->code, c.code) << c.words;
        EXPECT_EQ(tendency->amount, c.amount) << c.words;
        EXPECT_FALSE(tendency_description(c.code).empty());
    }
}

// The edges of "steady" and of "more quickly": a half-change of 0.1 hPa is still steady,
// 0.2 is not; a second half twice the first is the same pace, more than twice is faster.
TEST(Tendency, Thresholds) {
    struct Row {
        double first, second;
        std::int32_t whole;
        int code;
    };
    for (const Row& r : std::vector<Row>{{1.0, -1.0, 0, 4},   // both within 0.1 hPa: steady, no change
                                         {1.0, 1.0, 2, 2},    // ... yet 0.2 higher: an even slow rise
                                         {2.0, 0.0, 2, 1},    // rising 0.2, then steady
                                         {10.0, 20.0, 30, 2}, // twice as fast: still one pace
                                         {10.0, 21.0, 31, 3}, // more than twice: more quickly
                                         {10.0, 5.0, 15, 2},  // half as fast: still one pace
                                         {10.0, 4.0, 14, 1},  // less than half: more slowly
                                         {-10.0, -21.0, -31, 8},
                                         {-10.0, -4.0, -14, 6}}) {
        EXPECT_EQ(tendency_code(r.first, r.second, r.whole), r.code) << r.first << " " << r.second;
    }
}

// Without rows at each of the three levels the archive does not hold the three hours.
TEST(Tendency, NotEnoughData) {
    std::vector<MinuteRow> full = series(1000.0, 1001.0, 1002.0);
    EXPECT_FALSE(three_hour_tendency({}, NOW));
    const auto without = [&](std::int64_t first, std::int64_t last) {
        std::vector<MinuteRow> rows;
        for (const MinuteRow& r : full)
            if (r.minute < first || r.minute > last) rows.push_back(r);
        return rows;
    };
    EXPECT_FALSE(three_hour_tendency(without(NOW - 200, NOW - 170), NOW)) << "the archive starts less than 3 h ago";
    EXPECT_FALSE(three_hour_tendency(without(NOW - 99, NOW - 90), NOW)) << "a gap over the middle level";
    EXPECT_FALSE(three_hour_tendency(without(NOW - 9, NOW), NOW)) << "nothing in the last ten minutes";
    // One row in each window is enough, and the rows may end a few minutes before now.
    EXPECT_TRUE(three_hour_tendency(without(NOW - 8, NOW), NOW));
}

// Across a gap or after a restart the nearest window within the margin serves, and the span
// used is told; beyond the margin the answer is none, with the end that lacks rows named.
TEST(Tendency, NearestWindowsWithinTheMargin) {
    const std::vector<MinuteRow> full = series(1000.0, 999.0, 997.0);
    const auto only = [&](std::int64_t first, std::int64_t last) {
        std::vector<MinuteRow> rows;
        for (const MinuteRow& r : full)
            if (r.minute >= first && r.minute <= last) rows.push_back(r);
        return rows;
    };
    struct Row {
        const char* what;
        std::vector<MinuteRow> rows;
        std::optional<std::int64_t> from, to;  // none: no tendency
        const char* why;
    };
    const std::vector<Row> cases = {
        {"the whole three hours: the exact windows", full, NOW - 180, NOW, ""},
        {"nothing in the last 25 minutes: the newest rows end the span", only(NOW - 200, NOW - 25), NOW - 180,
         NOW - 25, ""},
        {"nothing in the last 31 minutes", only(NOW - 200, NOW - 31), std::nullopt, std::nullopt,
         "brak pomiarów z ostatnich 30 min"},
        {"the archive starts 2 h 40 min ago: the start moves forward", only(NOW - 160, NOW), NOW - 151, NOW, ""},
        {"the archive starts 2 h 20 min ago", only(NOW - 140, NOW), std::nullopt, std::nullopt,
         "brak pomiarów sprzed 3 h"},
        {"nothing anywhere", {}, std::nullopt, std::nullopt, "brak pomiarów sprzed 3 h i z ostatnich 30 min"},
    };
    for (const Row& c : cases) {
        std::string why = "stale";
        const auto span = nearest_three_hour_tendency(c.rows, NOW, &why);
        ASSERT_EQ(span.has_value(), c.from.has_value()) << c.what;
        EXPECT_EQ(why, c.why) << c.what;
        if (!span) continue;
        EXPECT_EQ(span->from, *c.from) << c.what;
        EXPECT_EQ(span->to, *c.to) << c.what;
        EXPECT_LT(span->change, 0) << c.what;
        EXPECT_EQ(span->tendency.amount, -span->change) << c.what;
    }
    // With the three hours held, the same answer as the exact rule.
    const auto exact = three_hour_tendency(full, NOW);
    const auto nearest = nearest_three_hour_tendency(full, NOW);
    ASSERT_TRUE(exact && nearest);
    EXPECT_EQ(nearest->tendency, *exact);
    EXPECT_EQ(nearest->change, -30);
}

// A gap over the middle level takes the nearest window beside it, so the characteristic still
// follows the curve's shape.
TEST(Tendency, AGapOverTheMiddleTakesTheNearestWindow) {
    std::vector<MinuteRow> rows;
    for (const MinuteRow& r : series(1000.0, 1000.0, 998.0))
        if (r.minute < NOW - 105 || r.minute > NOW - 85) rows.push_back(r);
    const auto span = nearest_three_hour_tendency(rows, NOW);
    ASSERT_TRUE(span);
    EXPECT_EQ(span->tendency.code, 8);  // steady, then falling
    EXPECT_EQ(span->tendency.amount, 20);
}

// The forecasters' bands, at their edges: the band, its name for data and its words agree.
TEST(Tendency, BandsAtTheirEdges) {
    struct Case {
        std::int32_t tenths;
        TendencyBand band;
        std::string_view name, words;
    };
    const std::vector<Case> cases = {
        {0, TendencyBand::STEADY, "steady", "bez zmian"},
        {1, TendencyBand::SLOWLY_RISING, "slowly_rising", "powoli rośnie"},
        {-1, TendencyBand::SLOWLY_FALLING, "slowly_falling", "powoli spada"},
        {-15, TendencyBand::SLOWLY_FALLING, "slowly_falling", "powoli spada"},
        {16, TendencyBand::RISING, "rising", "rośnie"},
        {-35, TendencyBand::FALLING, "falling", "spada"},
        {36, TendencyBand::QUICKLY_RISING, "quickly_rising", "szybko rośnie"},
        {-60, TendencyBand::QUICKLY_FALLING, "quickly_falling", "szybko spada"},
        {61, TendencyBand::VERY_RAPIDLY_RISING, "very_rapidly_rising", "bardzo szybko rośnie"},
        {-61, TendencyBand::VERY_RAPIDLY_FALLING, "very_rapidly_falling", "bardzo szybko spada"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tendency_band(c.tenths), c.band) << c.tenths;
        EXPECT_EQ(tendency_band_name(tendency_band(c.tenths)), c.name) << c.tenths;
        EXPECT_EQ(tendency_words(c.tenths), c.words) << c.tenths;
    }
}
