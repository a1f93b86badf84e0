// The barograph's curve for the page: the rows binned per pixel column, split where the desktop
// splits them, the one axis rule, and the archive's troubles told in a sentence.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "archive/archive_database.h"
#include "archive/archive_reader.h"
#include "tests/barograph/archive_table.h"
#include "tests/support/temp_folder.h"
#include "tests/web/json_reading.h"
#include "tests/web/web_fixtures.h"

using namespace web_test;

namespace {

// The 3 hours up to END: live rows, a gap of half an hour, live rows again, then the
// instrument's memory with no gap before it.
constexpr std::int64_t END = NOW_MINUTE + 1;
constexpr std::int64_t START = END - 180;

void fill_gap_and_change(TableRows& archive) {
    std::vector<MinuteRow>& rows = archive.table[SERIAL];
    for (std::int64_t m = START; m < START + 60; ++m) rows.push_back(row(m, 10130));
    for (std::int64_t m = START + 90; m < START + 120; ++m) rows.push_back(row(m, 10140));
    for (std::int64_t m = START + 120; m < END; ++m) rows.push_back(row(m, 10150, RowSource::MEMORY));
    archive.table[99] = {row(START, 9000)};  // another instrument, not asked for
}

Json columns_of(ArchiveRows* archive, const QueryArgs& args, HeightOf height_of = nullptr,
                std::optional<std::uint32_t> live = SERIAL) {
    const auto query = parse_columns_query(args, NOW_S);
    EXPECT_TRUE(std::holds_alternative<ColumnsQuery>(query));
    const WebAnswer answer = columns_answer(archive, std::get<ColumnsQuery>(query), live, height_of, NOW_S);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.content_type, "application/json");
    const auto json = read_json(answer.body);
    EXPECT_TRUE(json) << answer.body;
    return json.value_or(Json{});
}

std::optional<int> height_540(std::uint32_t) { return 540; }

}  // namespace

// A gap stays open: the run after it starts at its own first row. A change of source is joined:
// the memory run starts at the live run's last point.
TEST(Columns, AGapStaysOpenAndAChangeOfSourceIsJoined) {
    TableRows archive;
    fill_gap_and_change(archive);
    const Json c = columns_of(&archive, {{"span", "3h"}, {"width", "180"}});
    EXPECT_EQ(c["serial"].number, SERIAL);
    EXPECT_EQ(c["start_minute"].number, START);
    EXPECT_EQ(c["row_minutes"].number, 1);
    ASSERT_EQ(c["runs"].size(), 3u);
    const Json& first = c["runs"][0]["columns"];
    const Json& second = c["runs"][1]["columns"];
    const Json& memory = c["runs"][2]["columns"];
    EXPECT_EQ(c["runs"][0]["source"].text, "live");
    EXPECT_EQ(c["runs"][1]["source"].text, "live");
    EXPECT_EQ(c["runs"][2]["source"].text, "memory");
    // A minute a pixel column: x at each minute's middle, counted from the left edge.
    ASSERT_EQ(first.size(), 60u);
    EXPECT_DOUBLE_EQ(first[0][0].number, 0.5);
    EXPECT_DOUBLE_EQ(first[59][0].number, 59.5);
    ASSERT_EQ(second.size(), 30u);
    EXPECT_DOUBLE_EQ(second[0][0].number, 90.5) << "the gap is not bridged";
    EXPECT_DOUBLE_EQ(second[0][1].number, 1014.0);
    ASSERT_EQ(memory.size(), 61u);
    EXPECT_DOUBLE_EQ(memory[0][0].number, 119.5) << "the memory run starts at the live run's last point";
    EXPECT_DOUBLE_EQ(memory[0][1].number, 1014.0);
    EXPECT_DOUBLE_EQ(memory[1][1].number, 1015.0);
    EXPECT_DOUBLE_EQ(memory[60][0].number, 179.5);
}

// Several rows to a column: the mean of their means, the lowest minimum, the highest maximum,
// in the unit asked; and in QNH with the station's height.
TEST(Columns, RowsBinnedPerColumnInTheUnitAndQuantityAsked) {
    TableRows archive;
    archive.table[SERIAL] = {row(START, 10130), {START + 1, 10134, 10120, 10150, 60, RowSource::LIVE}, row(START + 2, 10140)};
    const Json hpa = columns_of(&archive, {{"span", "3h"}, {"width", "90"}});  // two minutes a column
    ASSERT_EQ(hpa["runs"].size(), 1u);
    const Json& columns = hpa["runs"][0]["columns"];
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_DOUBLE_EQ(columns[0][0].number, 0.25);
    EXPECT_DOUBLE_EQ(columns[0][1].number, 1013.2);
    EXPECT_DOUBLE_EQ(columns[0][2].number, 1012.0);
    EXPECT_DOUBLE_EQ(columns[0][3].number, 1015.0);
    EXPECT_DOUBLE_EQ(columns[1][1].number, 1014.0);

    const Json mmhg = columns_of(&archive, {{"span", "3h"}, {"width", "90"}, {"unit", "mmHg"}});
    EXPECT_EQ(mmhg["unit"].text, "mmHg");
    EXPECT_NEAR(mmhg["runs"][0]["columns"][1][1].number, 1014.0 / HPA_PER_MMHG, 0.01);
    EXPECT_NEAR(mmhg["statistics"]["highest"]["value"].number, 1015.0 / HPA_PER_MMHG, 0.1);

    TableRows high;
    high.table[SERIAL] = {row(START, 9500), row(START + 1, 9500)};
    const Json qnh = columns_of(&high, {{"span", "3h"}, {"quantity", "qnh"}}, height_540);
    EXPECT_EQ(qnh["quantity"].text, "qnh");
    EXPECT_EQ(qnh["height_m"].number, 540);
    EXPECT_DOUBLE_EQ(qnh["runs"][0]["columns"][0][1].number, 1013.2);
    // Without a height the curve stays station pressure, and says so.
    const Json unknown = columns_of(&high, {{"span", "3h"}, {"quantity", "qnh"}});
    EXPECT_EQ(unknown["quantity"].text, "station");
    EXPECT_DOUBLE_EQ(unknown["runs"][0]["columns"][0][1].number, 950.0);
}

// A steady day is not drawn as a storm: the axis spans at least 10 hPa (in the unit shown) with
// 5 to 10 round labels around the data.
TEST(Columns, ASteadyPressureGetsAnAxisOfAtLeastTenHectopascals) {
    TableRows archive;
    for (std::int64_t m = START; m < END; ++m) archive.table[SERIAL].push_back({m, 10132, 10131, 10133, 60, RowSource::LIVE});
    for (const auto& [unit, least] : {std::pair{"hPa", 10.0}, {"mmHg", 10.0 / HPA_PER_MMHG}, {"inHg", 10.0 / HPA_PER_INHG}}) {
        const Json c = columns_of(&archive, {{"span", "3h"}, {"unit", unit}});
        const Json& axis = c["axis"];
        EXPECT_GE(axis["high"].number - axis["low"].number, least - 1e-9) << unit;
        EXPECT_GE(axis["labels"].size(), 5u) << unit;
        EXPECT_LE(axis["labels"].size(), 10u) << unit;
        const double value = c["runs"][0]["columns"][0][1].number;
        EXPECT_LT(axis["low"].number, value) << unit;
        EXPECT_GT(axis["high"].number, value) << unit;
    }
    const Json statistics = columns_of(&archive, {{"span", "3h"}})["statistics"];
    EXPECT_DOUBLE_EQ(statistics["highest"]["value"].number, 1013.3);
    EXPECT_DOUBLE_EQ(statistics["lowest"]["value"].number, 1013.1);
    EXPECT_EQ(statistics["rows"].number, 180);
    EXPECT_DOUBLE_EQ(statistics["change"].number, 0.0);
}

// A year is read as hours: some 8 760 rows, not half a million minutes.
TEST(Columns, AYearIsReadAsHours) {
    TableRows archive;
    for (std::int64_t m = END - 3 * 1440; m < END; ++m) archive.table[SERIAL].push_back(row(m, 10100));
    const Json c = columns_of(&archive, {{"span", "1y"}, {"width", "365"}});
    EXPECT_EQ(c["row_minutes"].number, 60);
    EXPECT_EQ(c["span"].text, "1y");
    EXPECT_EQ(c["statistics"]["rows"].number, 73);  // 3 days of hours, the present one begun
}

// The span's alarm episodes come with the curve; no rows in the span gives a note.
TEST(Columns, EpisodesAndANoteWithoutRows) {
    TableRows archive;
    archive.table[SERIAL] = {row(START - 5000, 10100)};
    AlarmEpisode storm;
    storm.serial = SERIAL;
    storm.onset = START + 10;
    storm.level = AlarmLevel::CRITICAL;
    storm.figure = -63;
    archive.episode_table[SERIAL] = {storm};
    const Json c = columns_of(&archive, {{"span", "3h"}});
    EXPECT_EQ(c["runs"].size(), 0u);
    EXPECT_TRUE(c["statistics"].is_null());
    EXPECT_NE(c["note"].text, "");
    EXPECT_EQ(c["problem"].text, "");
    ASSERT_EQ(c["episodes"].size(), 1u);
    EXPECT_EQ(c["episodes"][0]["level"].text, "critical");
    EXPECT_TRUE(c["episodes"][0]["end"].is_null());
}

// Missing, damaged or absent: always a 200 with a sentence, never an error page or a crash.
TEST(Columns, AnArchiveThatCannotBeReadGivesASentence) {
    TempFolder folder;
    const std::string good = folder.file("archive.sqlite");
    {
        std::string problem, moved_to;
        auto database = ArchiveDatabase::open(good, problem, moved_to);
        ASSERT_TRUE(database) << problem;
        ASSERT_EQ(database->write({{SERIAL, row(START + 5, 10132)}}), ArchiveWrite::WRITTEN);
    }
    const Json read = columns_of(open_archive_reader(good).get(), {{"span", "3h"}}, nullptr, std::nullopt);
    EXPECT_EQ(read["problem"].text, "");
    EXPECT_EQ(read["serial"].number, SERIAL) << "the archive's instrument when none is live";
    EXPECT_EQ(read["runs"].size(), 1u);

    const std::string garbage = folder.file("garbage.sqlite");
    std::ofstream(garbage, std::ios::binary) << std::string(4096, '\x5a');
    const Json damaged = columns_of(open_archive_reader(garbage).get(), {{"span", "3h"}});
    EXPECT_NE(damaged["problem"].text, "");
    EXPECT_EQ(damaged["runs"].size(), 0u);

    const Json missing = columns_of(open_archive_reader(folder.file("none.sqlite")).get(), {{"span", "3h"}}, nullptr, std::nullopt);
    EXPECT_NE(missing["note"].text + missing["problem"].text, "");
    EXPECT_TRUE(missing["serial"].is_null());

    const Json absent = columns_of(nullptr, {{"span", "3h"}});
    EXPECT_NE(absent["problem"].text, "");
    EXPECT_EQ(absent["axis"]["labels"].size() >= 5, true);
    const auto damaged_reader = open_archive_reader(garbage);
    for (ArchiveRows* archive : {static_cast<ArchiveRows*>(nullptr), damaged_reader.get()}) {
        const WebAnswer rows = minutes_answer(archive, std::get<MinutesQuery>(parse_minutes_query({}, NOW_S, false)), SERIAL);
        EXPECT_EQ(rows.status, 200);
        ASSERT_TRUE(read_json(rows.body)) << rows.body;
        EXPECT_NE((*read_json(rows.body))["problem"].text, "");
        const WebAnswer events = events_answer(archive, std::get<EventsQuery>(parse_events_query({}, NOW_S)), SERIAL);
        EXPECT_EQ(events.status, 200);
        ASSERT_TRUE(read_json(events.body)) << events.body;
        EXPECT_NE((*read_json(events.body))["problem"].text, "");
    }
}

// 28 days of minutes binned for a wide page in well under the page's budget. The bound is
// generous for the sanitizers' builds; what it catches is work that grows with rows × columns.
TEST(Columns, FourWeeksOfMinutesAreQuick) {
    TableRows archive;
    std::vector<MinuteRow>& rows = archive.table[SERIAL];
    for (std::int64_t m = END - 28 * 1440; m < END; ++m)
        rows.push_back(row(m, 10130 + static_cast<std::int32_t>((m % 600) / 10), m % 5000 < 2500 ? RowSource::LIVE : RowSource::MEMORY));
    const auto query = std::get<ColumnsQuery>(parse_columns_query({{"span", "28d"}, {"width", "1000"}}, NOW_S));
    const auto began = std::chrono::steady_clock::now();
    const WebAnswer answer = columns_answer(&archive, query, SERIAL, nullptr, NOW_S);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    std::cout << "28 days of minutes to 1000 columns: " << took.count() << " ms, " << answer.body.size() << " bytes\n";
    EXPECT_LT(took.count(), 500);
    EXPECT_LT(answer.body.size(), 200u * 1024);
}
