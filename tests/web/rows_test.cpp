// The archive's rows gathered to a step, as JSON and as the CSV a spreadsheet reads, and the
// alarm episodes.
#include <gtest/gtest.h>

#include "platform/civil_time.h"
#include "tests/barograph/archive_table.h"
#include "tests/web/json_reading.h"
#include "tests/web/web_fixtures.h"

using namespace web_test;

namespace {
constexpr std::int64_t FROM = (NOW_MINUTE / 60 - 24) * 60;  // a whole hour, a day ago
}

// A step's row at its first minute: mean of means, lowest minimum, highest maximum, counts
// summed, memory only when every minute was; steps that hold no minute give no row; a step
// reaching across the reads of a long span is still one row.
TEST(Minutes, RowsGatheredToTheStep) {
    TableRows archive;
    archive.table[SERIAL] = {
        {FROM + 0, 10130, 10120, 10140, 60, RowSource::LIVE},
        {FROM + 3, 10135, 10110, 10145, 1, RowSource::MEMORY},
        {FROM + 10, 10100, 10100, 10100, 1, RowSource::MEMORY},
        {FROM + 15, 10103, 10100, 10105, 1, RowSource::MEMORY},
        {FROM + 40, 10000, 10000, 10000, 1, RowSource::LIVE},
    };
    MinutesQuery query;
    query.from_minute = FROM;
    query.to_minute = FROM + 60;
    query.step = 10;
    const auto json = read_json(minutes_answer(&archive, query, SERIAL).body);
    ASSERT_TRUE(json);
    const Json& rows = (*json)["rows"];
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["time"].text, utc_minute_iso(FROM));
    EXPECT_DOUBLE_EQ(rows[0]["mean"].number, 1013.3);  // 1013.25 rounded half away from zero
    EXPECT_DOUBLE_EQ(rows[0]["min"].number, 1011.0);
    EXPECT_DOUBLE_EQ(rows[0]["max"].number, 1014.5);
    EXPECT_EQ(rows[0]["count"].number, 61);
    EXPECT_EQ(rows[0]["source"].text, "live");
    EXPECT_EQ(rows[1]["source"].text, "memory");
    EXPECT_EQ(rows[2]["time"].text, utc_minute_iso(FROM + 40));

    // Daily steps over three weeks, read a week at a time, each day one row.
    TableRows weeks;
    for (std::int64_t m = FROM - 21 * 1440; m < FROM; m += 30) weeks.table[SERIAL].push_back(row(m, 10100));
    query = {SERIAL, FROM - 21 * 1440 + 17, FROM, 1440, false};
    const auto days = read_json(minutes_answer(&weeks, query, std::nullopt).body);
    ASSERT_TRUE(days);
    ASSERT_EQ((*days)["rows"].size(), 21u);
    EXPECT_EQ((*days)["rows"][1]["count"].number, 48 * 60);
    EXPECT_EQ((*days)["rows"][20]["count"].number, 47 * 60) << "the last day is cut at `to`";
    EXPECT_EQ((*days)["rows"][1]["time"].text, utc_minute_iso(FROM - 20 * 1440 + 17));
}

TEST(Minutes, CsvIsTheBarographsSavedDataAsADownload) {
    TableRows archive;
    archive.table[SERIAL] = {row(FROM, 10132), row(FROM + 1, 10133, RowSource::MEMORY)};
    MinutesQuery query;
    query.from_minute = FROM;
    query.to_minute = FROM + 2;
    query.csv = true;
    const WebAnswer answer = minutes_answer(&archive, query, SERIAL);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.content_type.rfind("text/csv", 0), 0u);
    EXPECT_EQ(answer.file_name.rfind("vt310-12345678-", 0), 0u);
    EXPECT_EQ(answer.file_name.find_first_of(":/\\ "), std::string::npos) << answer.file_name;
    EXPECT_NE(answer.body.find("\r\ntime,mean_hPa,min_hPa,max_hPa,count,source\r\n"), std::string::npos) << answer.body;
    EXPECT_NE(answer.body.find(",1013.2,1013.1,1013.3,60,live\r\n"), std::string::npos) << answer.body;
    EXPECT_NE(answer.body.find(",1013.3,1013.2,1013.4,1,memory\r\n"), std::string::npos) << answer.body;
}

TEST(Events, TheSpansEpisodesWithTheirWords) {
    TableRows archive;
    AlarmEpisode storm;
    storm.serial = SERIAL;
    storm.onset = FROM + 5;
    storm.end = FROM + 200;
    storm.level = AlarmLevel::CRITICAL;
    storm.figure = -63;
    AlarmEpisode stopped = storm;
    stopped.kind = AlarmKind::DATA_STOPPED;
    stopped.onset = FROM + 300;
    stopped.end.reset();
    stopped.figure = 45;
    archive.episode_table[SERIAL] = {storm, stopped};
    archive.table[SERIAL] = {row(FROM, 10100)};
    const auto json = read_json(events_answer(&archive, {std::nullopt, FROM, FROM + 1440}, SERIAL).body);
    ASSERT_TRUE(json);
    const Json& episodes = (*json)["episodes"];
    ASSERT_EQ(episodes.size(), 2u);
    EXPECT_EQ(episodes[0]["kind"].text, "storm");
    EXPECT_EQ(episodes[0]["level"].text, "critical");
    EXPECT_EQ(episodes[0]["end"].text, utc_minute_iso(FROM + 200));
    EXPECT_DOUBLE_EQ(episodes[0]["figure_hpa"].number, -6.3);
    EXPECT_EQ(episodes[0]["summary"].text, "Koniec alarmu: Burza: spadek ciśnienia o 6,3 hPa w 3 h");
    EXPECT_EQ(episodes[1]["kind"].text, "data_stopped");
    EXPECT_TRUE(episodes[1]["figure_hpa"].is_null());
    EXPECT_EQ(episodes[1]["figure_minutes"].number, 45);
    EXPECT_TRUE(episodes[1]["end"].is_null());
}
