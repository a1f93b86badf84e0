// The year's span: drawn from the archive's minutes gathered into hours, which the archive's
// file gathers itself, read once an hour rather than at every minute.
#include <gtest/gtest.h>

#include <optional>

#include "archive/archive_database.h"
#include "archive/archive_reader.h"
#include "barograph/barograph_view.h"
#include "barograph/barograph_model.h"
#include "tests/barograph/archive_table.h"
#include "platform/locale_format.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/scoped_zone.h"
#include "tests/support/temp_folder.h"

namespace {
constexpr std::uint32_t SERIAL = 4242;
}

// The file's own query and the rule in code give the same hours: a mean rounded half away
// from zero, the extremes, the readings summed, live when any minute was, and a missing hour
// missing.
TEST(YearSpan, TheFileGathersHoursAsTheRuleDoes) {
    TempFolder folder;
    const std::string path = folder.file("archive.sqlite");
    std::string problem, moved;
    auto database = ArchiveDatabase::open(path, problem, moved);
    ASSERT_TRUE(database) << problem;
    const std::int64_t base = 29'000'040;  // a whole hour
    std::vector<ArchivedRow> rows;
    for (std::int64_t m = base; m < base + 60; m += 10) rows.push_back({SERIAL, {m, 10000 + static_cast<std::int32_t>(m - base), 9990, 10070, 1, RowSource::MEMORY}});
    rows.push_back({SERIAL, {base + 61, 10001, 10000, 10003, 12, RowSource::LIVE}});
    rows.push_back({SERIAL, {base + 62, 10002, 9998, 10002, 11, RowSource::LIVE}});
    rows.push_back({SERIAL, {base + 70, 10005, 10004, 10006, 1, RowSource::MEMORY}});  // hour two: mean 10002.67
    rows.push_back({SERIAL, {base + 240, 10100, 10100, 10100, 1, RowSource::MEMORY}});  // hours three and four missing
    rows.push_back({SERIAL + 1, {base + 5, 9000, 9000, 9000, 1, RowSource::LIVE}});     // another instrument
    ASSERT_EQ(database->write(rows), ArchiveWrite::WRITTEN);
    database.reset();

    const auto reader = open_archive_reader(path);
    const std::vector<MinuteRow> hours = reader->hours(SERIAL, base, base + 300);
    EXPECT_EQ(hours, hour_rows(reader->rows(SERIAL, base, base + 300)));
    ASSERT_EQ(hours.size(), 3u);
    EXPECT_EQ(hours[0], (MinuteRow{base, 10025, 9990, 10070, 6, RowSource::MEMORY}));
    EXPECT_EQ(hours[1], (MinuteRow{base + 60, 10003, 9998, 10006, 24, RowSource::LIVE}));
    EXPECT_EQ(hours[2], (MinuteRow{base + 240, 10100, 10100, 10100, 1, RowSource::MEMORY}));
    EXPECT_TRUE(reader->problem().empty());
}

// The year's view: hours, broken where more than two are missing; the minutes since the hour
// before the tendency's three hours read as minutes, so the tendency stays what it was; the
// year's hours read again only when that hour moves on.
TEST(YearSpan, TheViewIsHoursReadOnceAnHour) {
    constexpr std::int64_t NOW = 29'000'040 + 30;  // half past an hour
    TableRows archive;
    archive.table[SERIAL] = steady_minutes(NOW - 40 * 1440, NOW - 30 * 1440, 10100, RowSource::MEMORY, 10);
    const std::vector<MinuteRow> recent = steady_minutes(NOW - 3 * 1440, NOW, 10130);
    archive.table[SERIAL].insert(archive.table[SERIAL].end(), recent.begin(), recent.end());
    std::int64_t seconds = NOW * 60 + 5;
    std::vector<ArchiveQuery> queries;
    std::optional<ArchiveQuery> asked;
    BarographModel model([&](const ArchiveQuery& query) { asked = query; }, [&] { return seconds; });
    const auto serve = [&] {
        while (asked) {
            const ArchiveQuery query = *asked;
            asked.reset();
            queries.push_back(query);
            model.answered(answer_query(&archive, query));
        }
    };
    model.refresh();
    serve();
    const std::optional<Tendency> minutes_tendency = model.tendency();
    ASSERT_TRUE(minutes_tendency);
    model.press(ViewKey::SPAN_1Y);
    serve();
    const BarographPicture& picture = model.picture();
    EXPECT_EQ(picture.row_minutes, 60);
    EXPECT_EQ(picture.end - picture.start, 365 * 1440);
    ASSERT_FALSE(picture.rows.empty());
    for (std::size_t i = 0; i < picture.rows.size(); ++i) {
        EXPECT_EQ(picture.rows[i].minute % 60, 0) << i;
        if (i > 0) {
            EXPECT_GT(picture.rows[i].minute, picture.rows[i - 1].minute) << i;
        }
    }
    // Ten days of records and three of minutes, as the rule gathers them.
    EXPECT_EQ(picture.rows, hour_rows(archive.rows(SERIAL, picture.start, picture.end)));
    EXPECT_EQ(picture.rows.front(), (MinuteRow{NOW - 40 * 1440 - 30, 10100, 10098, 10102, 3, RowSource::MEMORY}));
    std::size_t gaps = 0;
    for (std::size_t i = 1; i < picture.rows.size(); ++i) gaps += gap_before(picture.rows, i, picture.row_minutes);
    EXPECT_EQ(gaps, 1u);
    EXPECT_EQ(model.tendency(), minutes_tendency);
    EXPECT_FALSE(picture.live_minute);
    const auto stats = model.statistics();
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->lowest.tenths, 10098);
    EXPECT_EQ(stats->highest.tenths, 10132);

    // Within the hour, the minute's reading asks for no hours; the next hour asks again.
    ASSERT_GE(queries.size(), 1u);
    EXPECT_GT(queries.back().hours_last, queries.back().hours_first);
    const std::size_t asked_before = queries.size();
    seconds += 60;
    model.refresh();
    serve();
    ASSERT_EQ(queries.size(), asked_before + 1);
    EXPECT_EQ(queries.back().hours_last, queries.back().hours_first) << "the year's hours read again within the hour";
    EXPECT_EQ(model.picture().rows, hour_rows(archive.rows(SERIAL, model.picture().start, model.picture().end)));
    seconds += 3600;
    model.refresh();
    serve();
    EXPECT_GT(queries.back().hours_last, queries.back().hours_first);
}

// The week names its days by weekday and date in the locale's words; the year marks the first
// of each local month.
TEST(YearSpan, TheWeekNamesItsDaysAndTheYearItsMonths) {
    ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    SystemTime monday{};
    monday.year = 2026;
    monday.month = 12;
    monday.day = 14;
    {
        ScopedLocale locale("pl_PL.UTF-8");
        EXPECT_EQ(format_weekday_and_date(monday), "pon., 14.12");
        EXPECT_EQ(format_month_and_year(monday), "12.2026");
    }
    {
        ScopedLocale locale("en_US.UTF-8");
        EXPECT_EQ(format_weekday_and_date(monday), "Mon, 12/14");
    }
    const std::int64_t end = utc_minute(2026, 12, 14, 12, 0);
    const std::vector<TimeTick> months = month_ticks(end - 365 * 1440, end);
    ASSERT_EQ(months.size(), 12u);
    EXPECT_EQ(months.front().minute, utc_minute(2026, 1, 1, 0, 0) - 60);  // local midnight, CET
    EXPECT_EQ(months[6].minute, utc_minute(2026, 7, 1, 0, 0) - 120);      // CEST
    for (const TimeTick& tick : months) EXPECT_TRUE(tick.midnight && tick.dated);
}
