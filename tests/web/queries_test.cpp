// The query values a request may carry, checked before anything reads the archive.
#include <gtest/gtest.h>

#include "tests/web/web_fixtures.h"

using namespace web_test;

namespace {

template <typename Query>
std::string reason_of(const std::variant<Query, std::string>& parsed) {
    const auto* reason = std::get_if<std::string>(&parsed);
    return reason ? *reason : std::string();
}

}  // namespace

// Each bad value is refused with a reason that names it, on one line.
TEST(Queries, BadValuesAreRefusedWithTheirName) {
    struct Case {
        const char* endpoint;
        QueryArgs args;
        const char* named;
    };
    const std::vector<Case> cases = {
        {"columns", {{"serial", "0"}}, "serial"},
        {"columns", {{"serial", "4294967296"}}, "serial"},
        {"columns", {{"serial", "-5"}}, "serial"},
        {"columns", {{"serial", "+5"}}, "serial"},
        {"columns", {{"serial", " 5"}}, "serial"},
        {"columns", {{"serial", "12a"}}, "serial"},
        {"columns", {{"serial", ""}}, "serial"},
        {"columns", {{"serial", "99999999999999999999999"}}, "serial"},
        {"columns", {{"span", "2h"}}, "span"},
        {"columns", {{"span", "24H"}}, "span"},
        {"columns", {{"width", "49"}}, "width"},
        {"columns", {{"width", "4001"}}, "width"},
        {"columns", {{"width", "600px"}}, "width"},
        {"columns", {{"unit", "hpa"}}, "unit"},
        {"columns", {{"unit", "Pa"}}, "unit"},
        {"columns", {{"quantity", "QNH"}}, "quantity"},
        {"columns", {{"end", "abc"}}, "end"},
        {"columns", {{"end", "1e9"}}, "end"},
        {"columns", {{"end", "-60"}}, "end"},
        {"columns", {{"end", "2026-02-29T00:00Z"}}, "end"},   // not a leap year
        {"columns", {{"end", "2026-12-14T24:00Z"}}, "end"},
        {"columns", {{"end", "2026-12-14T06:60Z"}}, "end"},
        {"columns", {{"end", "2026-12-14T06:39"}}, "end"},     // no zone: whose time?
        {"columns", {{"end", "2026-12-14T06:39:07+15:00"}}, "end"},
        {"columns", {{"end", "2026-12-14T06:39Zjunk"}}, "end"},
        {"columns", {{"end", "2026-12-14"}}, "end"},
        {"columns", {{"end", "99999999999999"}}, "end"},       // past year 9999
        {"minutes", {{"from", "100"}, {"to", "100"}}, "to"},
        {"minutes", {{"from", "2026-12-14T07:00+01:00"}, {"to", "2026-12-14T06:00Z"}}, "to"},
        {"minutes", {{"step", "0"}}, "step"},
        {"minutes", {{"step", "1441"}}, "step"},
        {"minutes", {{"from", "0"}}, "from"},  // some 29 million minutes at a step of 1
        {"minutes", {{"to", "yesterday"}}, "to"},
        {"minutes", {{"serial", "x"}}, "serial"},
        {"events", {{"from", "2026-12-14T06:00Z"}, {"to", "2026-12-14T05:00Z"}}, "to"},
        {"events", {{"from", "soon"}}, "from"},
    };
    for (const Case& c : cases) {
        const std::string endpoint = c.endpoint;
        const std::string reason = endpoint == "columns" ? reason_of(parse_columns_query(c.args, NOW_S))
                                   : endpoint == "minutes" ? reason_of(parse_minutes_query(c.args, NOW_S, false))
                                                           : reason_of(parse_events_query(c.args, NOW_S));
        const std::string what = endpoint + " " + c.args.begin()->first + "=" + c.args.begin()->second;
        EXPECT_EQ(reason.rfind(std::string(c.named) + ":", 0), 0u) << what << " gave \"" << reason << "\"";
        EXPECT_EQ(reason.find('\n'), std::string::npos) << what;
    }
}

TEST(Queries, GoodValuesAndDefaults) {
    // Defaults: the live instrument, 24 hours, up to the present minute, 600 columns, hPa, station.
    const auto plain = std::get<ColumnsQuery>(parse_columns_query({{"_", "cache buster"}}, NOW_S));
    EXPECT_FALSE(plain.serial);
    EXPECT_EQ(plain.span_minutes, 1440);
    EXPECT_EQ(plain.end_minute, NOW_MINUTE + 1);
    EXPECT_EQ(plain.width, 600);
    EXPECT_EQ(plain.unit, PressureUnit::HPA);
    EXPECT_FALSE(plain.sea_level);

    const auto asked = std::get<ColumnsQuery>(parse_columns_query(
        {{"serial", "4294967295"}, {"span", "1y"}, {"width", "4000"}, {"unit", "inHg"}, {"quantity", "qnh"}}, NOW_S));
    EXPECT_EQ(asked.serial, 4294967295u);
    EXPECT_EQ(asked.span_minutes, 365 * 1440);
    EXPECT_EQ(asked.width, 4000);
    EXPECT_EQ(asked.unit, PressureUnit::INHG);
    EXPECT_TRUE(asked.sea_level);

    // One moment in each way of writing it; a '+' a form's decoding turned into a space still
    // reads as '+'. The end is exclusive: a time within a minute takes that minute in.
    const std::int64_t at = NOW_S - 7;  // 06:39:00Z, a whole minute
    for (const std::string& end : {std::to_string(at), std::string("2026-12-14T06:39Z"), std::string("2026-12-14T06:39:00z"),
                                   std::string("2026-12-14T07:39+01:00"), std::string("2026-12-14T07:39 01:00"),
                                   std::string("2026-12-14T01:09:00-05:30")})
        EXPECT_EQ(std::get<ColumnsQuery>(parse_columns_query({{"end", end}}, NOW_S)).end_minute, at / 60) << end;
    EXPECT_EQ(std::get<ColumnsQuery>(parse_columns_query({{"end", std::to_string(NOW_S)}}, NOW_S)).end_minute, NOW_MINUTE + 1);

    // Minutes: a day to now by default, from the first minute to the last one touched.
    const auto day = std::get<MinutesQuery>(parse_minutes_query({}, NOW_S, true));
    EXPECT_TRUE(day.csv);
    EXPECT_EQ(day.to_minute, NOW_MINUTE + 1);
    EXPECT_EQ(day.from_minute, NOW_MINUTE - 1440);
    EXPECT_EQ(day.step, 1);
    const auto stepped = std::get<MinutesQuery>(
        parse_minutes_query({{"from", "2026-12-01T00:00Z"}, {"to", "2026-12-14T00:00Z"}, {"step", "1440"}}, NOW_S, false));
    EXPECT_EQ(stepped.to_minute - stepped.from_minute, 13 * 1440);
    EXPECT_EQ(stepped.step, 1440);
    // The most rows a query may ask for, and no more.
    EXPECT_TRUE(std::holds_alternative<MinutesQuery>(
        parse_minutes_query({{"from", std::to_string(at - 100000 * 60)}, {"to", std::to_string(at)}}, NOW_S, false)));
    EXPECT_EQ(reason_of(parse_minutes_query({{"from", std::to_string(at - 100001 * 60)}, {"to", std::to_string(at)}}, NOW_S, false))
                  .rfind("from:", 0),
              0u);
    const auto events = std::get<EventsQuery>(parse_events_query({{"serial", "7"}}, NOW_S));
    EXPECT_EQ(events.serial, 7u);
    EXPECT_EQ(events.to_minute - events.from_minute, 1441);
}
