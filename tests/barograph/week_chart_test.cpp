// The weekly chart's layout without Qt: the pressure axis of a steady and of a stormy week,
// the day lines with their names, the week's extremes with their times, QNH, the tendency at
// the week's end, and the date a week ends on.
#include <gtest/gtest.h>

#include <cmath>

#include "barograph/week_chart.h"
#include "weather/tendency.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/scoped_zone.h"

namespace {
constexpr const char* WARSAW = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr std::uint32_t SERIAL = 4242;

// A week at `tenths` with one high and one low minute.
std::vector<MinuteRow> week_rows(std::int64_t start, std::int32_t tenths, std::int64_t high_at, std::int64_t low_at) {
    std::vector<MinuteRow> rows;
    for (std::int64_t m = start; m < start + WEEK_MINUTES; ++m) {
        MinuteRow row{m, tenths, tenths - 1, tenths + 1, 12, RowSource::LIVE};
        if (m == high_at) row = {m, 10210, 10205, 10214, 12, RowSource::LIVE};
        if (m == low_at) row = {m, 10035, 10032, 10039, 12, RowSource::LIVE};
        rows.push_back(row);
    }
    return rows;
}
}  // namespace

TEST(WeekChart, TheAxisSpansTenHectopascalsAtLeastInRoundStepsCentredOnTheData) {
    const struct {
        double low, high;
    } cases[] = {{1013.1, 1013.3}, {1013.2, 1013.2}, {1000.0, 1009.9}, {1012.95, 1013.05}, {985.0, 1031.0}, {940.0, 1052.5}, {0.4, 3.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << " – " << c.high);
        const WeekAxis axis = week_axis(c.low, c.high);
        EXPECT_GE(axis.high - axis.low, 10.0 - 1e-9);
        EXPECT_LE(axis.low, c.low);
        EXPECT_GE(axis.high, c.high);
        const long labels = std::lround((axis.high - axis.low) / axis.step) + 1;
        EXPECT_GE(labels, 5);
        EXPECT_LE(labels, 10);
        // A round step, and every label a whole number of steps.
        const double mantissa = axis.step / std::pow(10.0, std::floor(std::log10(axis.step) + 1e-9));
        EXPECT_TRUE(std::abs(mantissa - 1) < 1e-6 || std::abs(mantissa - 2) < 1e-6 || std::abs(mantissa - 5) < 1e-6) << axis.step;
        EXPECT_NEAR(axis.low / axis.step, std::round(axis.low / axis.step), 1e-6);
        // A steady week sits in the middle, not at an edge.
        if (c.high - c.low < 10) {
            EXPECT_LE(std::abs((axis.low + axis.high) / 2 - (c.low + c.high) / 2), axis.step);
        }
    }
}

TEST(WeekChart, NamesItsDaysAndTheWeeksExtremesWithTheirLocalTimes) {
    ScopedZone zone(WARSAW);
    ScopedLocale locale("pl_PL.UTF-8");
    const std::int64_t start = utc_minute(2026, 12, 6, 23, 0);  // Monday 7 December, 00:00
    const std::int64_t end = start + WEEK_MINUTES;
    std::vector<MinuteRow> rows = week_rows(start, 10132, utc_minute(2026, 12, 9, 13, 32), utc_minute(2026, 12, 11, 2, 10));
    // Rows around the week are not its own.
    rows.insert(rows.begin(), MinuteRow{start - 5, 9000, 9000, 9000, 1, RowSource::LIVE});
    rows.push_back({end, 11000, 11000, 11000, 1, RowSource::LIVE});

    const WeekChart chart = week_chart(SERIAL, rows, end, WeekQuantity::STATION, 120);
    EXPECT_EQ(chart.rows.size(), static_cast<std::size_t>(WEEK_MINUTES));
    ASSERT_EQ(chart.days.size(), 7u);
    const char* names[] = {"poniedziałek", "wtorek", "środa", "czwartek", "piątek", "sobota", "niedziela"};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(chart.days[i].weekday, names[i]);
        EXPECT_EQ(chart.days[i].minute, start + static_cast<std::int64_t>(i) * 1440);
    }
    EXPECT_EQ(chart.days[2].date, "9.12.2026");
    EXPECT_EQ(chart.hours.size(), 7u * 23);
    EXPECT_EQ(chart.highest_text, "Najwyższe: 1021,4 hPa, śr. 9.12.2026 14:32");
    EXPECT_EQ(chart.lowest_text, "Najniższe: 1003,2 hPa, pt. 11.12.2026 03:10");
    EXPECT_EQ(chart.instrument, "Przyrząd VT-310 nr 4242");
    EXPECT_NE(chart.station.find("120 m n.p.m."), std::string::npos) << chart.station;
    EXPECT_NE(chart.station.find("na poziomie stacji"), std::string::npos) << chart.station;
    EXPECT_EQ(chart.axis_labels.front(), "1000");
    EXPECT_EQ(chart.axis_labels.back(), "1025");
    EXPECT_EQ(week_file_name(chart), "barograf-tydzien-4242-2026-12-13.pdf");

    // A week that starts at noon names the half day before its first midnight too.
    const WeekChart noon = week_chart(SERIAL, rows, end + 720, WeekQuantity::STATION, std::nullopt);
    ASSERT_EQ(noon.days.size(), 8u);
    EXPECT_EQ(noon.days.front().minute, start + 720);
    EXPECT_EQ(noon.days.front().weekday, "poniedziałek");
    EXPECT_NE(noon.station.find("nie podano"), std::string::npos) << noon.station;
}

TEST(WeekChart, QnhIsDrawnWithAHeightAndTheTendencyIsOfStationPressure) {
    ScopedZone zone(WARSAW);
    ScopedLocale locale("pl_PL.UTF-8");
    const std::int64_t end = utc_minute(2026, 12, 13, 23, 0);
    // 950.0 hPa, falling 2.0 hPa evenly over the last three hours (the last ten minutes level).
    std::vector<MinuteRow> rows;
    for (std::int64_t m = end - WEEK_MINUTES; m < end; ++m) {
        const std::int64_t into = m - (end - 1 - TENDENCY_MINUTES);
        const auto tenths = static_cast<std::int32_t>(9500 - (into > 0 ? std::lround(20.0 * static_cast<double>(std::min<std::int64_t>(into, 170)) / 170) : 0));
        rows.push_back({m, tenths, tenths, tenths, 12, RowSource::LIVE});
    }
    const WeekChart qnh = week_chart(SERIAL, rows, end, WeekQuantity::QNH, 540);
    EXPECT_EQ(qnh.quantity, WeekQuantity::QNH);
    EXPECT_EQ(qnh.rows.front().mean, 10132);  // 950.0 hPa at 540 m
    EXPECT_NE(qnh.station.find("QNH"), std::string::npos) << qnh.station;
    EXPECT_EQ(qnh.highest->tenths, 10132);
    const WeekChart station = week_chart(SERIAL, rows, end, WeekQuantity::STATION, 540);
    EXPECT_EQ(station.highest->tenths, 9500);
    for (const WeekChart* chart : {&qnh, &station})
        EXPECT_NE(chart->tendency_text.find("−2,0 hPa w 3 h"), std::string::npos) << chart->tendency_text;
    // QNH without a height would be a guess: station pressure is drawn and said.
    EXPECT_EQ(week_chart(SERIAL, rows, end, WeekQuantity::QNH, std::nullopt).quantity, WeekQuantity::STATION);
    // A week ending in a gap says it has no tendency rather than inventing one.
    rows.resize(rows.size() - 300);
    EXPECT_NE(week_chart(SERIAL, rows, end, WeekQuantity::STATION, 540).tendency_text.find("brak danych"), std::string::npos);
}

TEST(WeekChart, AWeekEndsAtTheLocalMidnightAfterTheDayNamed) {
    ScopedZone zone(WARSAW);
    const struct {
        const char* date;
        std::optional<std::int64_t> end;
    } cases[] = {
        {"2026-12-13", utc_minute(2026, 12, 13, 23, 0)},
        {"2026-03-28", utc_minute(2026, 3, 28, 23, 0)},  // summer time starts the night after
        {"2026-10-24", utc_minute(2026, 10, 24, 22, 0)},  // and ends the night after
        {"2024-02-29", utc_minute(2024, 2, 29, 23, 0)},
        {"2026-02-29", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-1-05", std::nullopt},
        {"13.12.2026", std::nullopt},
        {"2026-12-13x", std::nullopt},
        {"", std::nullopt},
        {"1969-12-31", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(week_end_of_date(c.date), c.end) << c.date;
}
