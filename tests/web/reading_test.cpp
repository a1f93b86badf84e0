// The live reading as JSON and as metrics: what a page and a scraper read of it.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "state/reading.h"
#include "tests/web/json_reading.h"
#include "tests/web/web_fixtures.h"
#include "tools/vt310-web/web_json.h"

using namespace web_test;

namespace {

// Weather for SERIAL with a three-hour change of -12, which reads back as -1.2 hPa in JSON and
// -120 Pa in metrics. It holds two newest episodes: a storm warning still in force (no end) and a
// copy recast as HIGH that has ended, so the tests can tell alarms in force from ended ones.
InstrumentWeather falling_with_storm() {
    InstrumentWeather weather;
    weather.serial = SERIAL;
    weather.tendency = TendencySpan{Tendency{12, 7}, -12, NOW_MINUTE - 180, NOW_MINUTE};
    AlarmEpisode storm;
    storm.serial = SERIAL;
    storm.kind = AlarmKind::STORM;
    storm.level = AlarmLevel::WARNING;
    storm.onset = NOW_MINUTE - 20;
    storm.figure = -34;
    // `newest` has one slot per AlarmKind, indexed by the kind's numeric value.
    weather.newest[static_cast<std::size_t>(AlarmKind::STORM)] = storm;
    AlarmEpisode ended = storm;
    ended.kind = AlarmKind::HIGH;
    // Setting `end` is what makes this copy count as over; the metrics test expects it absent from
    // vt310_alarm.
    ended.end = NOW_MINUTE - 5;
    weather.newest[static_cast<std::size_t>(AlarmKind::HIGH)] = ended;
    return weather;
}

// One sample of the text format: its name, its labels and its value.
struct Sample {
    std::string name;
    std::map<std::string, std::string> labels;
    // Kept as text, so tests compare the exact written form, such as "101320", rather than a
    // parsed number.
    std::string value;
};

// Reads the text format back as a scraper does: comment lines HELP and TYPE before each
// family's samples, label values with their escapes undone. A line it cannot read fails.
std::vector<Sample> read_metrics(const std::string& text) {
    std::vector<Sample> samples;
    std::map<std::string, int> described;  // name -> 1 HELP seen, 2 TYPE gauge seen too
    std::istringstream lines(text);
    std::string line;
    // getline would quietly accept a last line with no newline, so the ending is checked
    // separately.
    EXPECT_TRUE(!text.empty() && text.back() == '\n') << "the last line ends too";
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string hash, what, name;
        // The words consume "#", "HELP" and the family name; a second HELP for the same name
        // fails.
        if (line.rfind("# HELP ", 0) == 0) {
            words >> hash >> what >> name;
            EXPECT_EQ(described[name], 0) << "described twice: " << name;
            described[name] = 1;
            continue;
        }
        if (line.rfind("# TYPE ", 0) == 0) {
            std::string type;
            words >> hash >> what >> name >> type;
            // TYPE must come after its family's HELP and must say gauge; state 2 is what lets that
            // family's samples through.
            EXPECT_EQ(described[name], 1) << "TYPE without HELP before it: " << name;
            EXPECT_EQ(type, "gauge") << name;
            described[name] = 2;
            continue;
        }
        Sample sample;
        // The sample name ends at the first brace or space and may use only lowercase letters,
        // digits and underscores.
        std::size_t at = line.find_first_of("{ ");
        sample.name = line.substr(0, at);
        EXPECT_EQ(sample.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_0123456789"), std::string::npos) << line;
        EXPECT_EQ(described[sample.name], 2) << "a sample before its HELP and TYPE: " << line;
        if (at != std::string::npos && line[at] == '{') {
            ++at;
            while (at < line.size() && line[at] != '}') {
                // Each label is read as name="value". The name is whatever lies between the cursor
                // and the next =" and is not checked.
                const std::size_t equals = line.find("=\"", at);
                if (equals == std::string::npos) {
                    ADD_FAILURE() << "a label without a quoted value: " << line;
                    return samples;
                }
                const std::string label = line.substr(at, equals - at);
                std::string value;
                at = equals + 2;
                for (; at < line.size() && line[at] != '"'; ++at) {
                    if (line[at] == '\\' && at + 1 < line.size()) {
                        ++at;
                        value += line[at] == 'n' ? '\n' : line[at];
                    } else {
                        value += line[at];
                    }
                }
                // After the quote, one comma may separate labels; the loop stops at the '}'.
                ++at;  // the closing quote
                sample.labels[label] = value;
                if (at < line.size() && line[at] == ',') ++at;
            }
            ++at;  // the closing brace
        }
        // Exactly one space must follow the name or the label set, and the rest of the line is the
        // value. For example, vt310_up{serial="555"} 0 gives "0".
        EXPECT_TRUE(at < line.size() && line[at] == ' ') << line;
        sample.value = line.substr(at + 1);
        samples.push_back(sample);
    }
    return samples;
}

// Finds the first sample with `name`; a non-empty `serial` also requires a matching serial label.
// The pointer is valid only while `samples` lives.
const Sample* find(const std::vector<Sample>& samples, const std::string& name, const std::string& serial = "") {
    for (const Sample& s : samples)
        if (s.name == name && (serial.empty() || (s.labels.count("serial") && s.labels.at("serial") == serial))) return &s;
    return nullptr;
}

}  // namespace

TEST(Metrics, ALiveReadingInBaseUnitsParsedBack) {
    InstrumentWeather other;
    // `other` has no tendency and no episodes, so it should give up 0 and no change sample.
    other.serial = 555;  // heard within the day, not live now
    const std::vector<Sample> samples =
        read_metrics(metrics_text(live_reading(10132), {falling_with_storm(), other}, "", NOW_S));
    const Sample* pressure = find(samples, "vt310_pressure_pascals");
    ASSERT_TRUE(pressure);
    const std::map<std::string, std::string> serial_only{{"serial", "12345678"}};
    // The pressure sample carries the serial label and nothing else.
    EXPECT_EQ(pressure->labels, serial_only);
    EXPECT_EQ(pressure->value, "101320");
    ASSERT_TRUE(find(samples, "vt310_last_reading_timestamp_seconds"));
    // The fixture's reading was taken one second before NOW_S.
    EXPECT_EQ(find(samples, "vt310_last_reading_timestamp_seconds")->value, std::to_string(NOW_S - 1));
    ASSERT_TRUE(find(samples, "vt310_up", "12345678"));
    EXPECT_EQ(find(samples, "vt310_up", "12345678")->value, "1");
    ASSERT_TRUE(find(samples, "vt310_up", "555"));
    EXPECT_EQ(find(samples, "vt310_up", "555")->value, "0");
    ASSERT_TRUE(find(samples, "vt310_pressure_change_3h_pascals", "12345678"));
    EXPECT_EQ(find(samples, "vt310_pressure_change_3h_pascals", "12345678")->value, "-120");
    EXPECT_FALSE(find(samples, "vt310_pressure_change_3h_pascals", "555")) << "no tendency, no made-up change";
    // Only the alarm in force, not the one that ended.
    std::vector<std::map<std::string, std::string>> alarms;
    // Gathers every alarm sample's labels, so one comparison catches both extra and missing
    // alarms.
    for (const Sample& s : samples)
        if (s.name == "vt310_alarm") {
            alarms.push_back(s.labels);
            EXPECT_EQ(s.value, "1");
        }
    const std::vector<std::map<std::string, std::string>> storm_only{
        {{"serial", "12345678"}, {"kind", "storm"}, {"level", "warning"}}};
    EXPECT_EQ(alarms, storm_only);
    ASSERT_TRUE(find(samples, "vt310_archive_ok"));
    EXPECT_EQ(find(samples, "vt310_archive_ok")->value, "1");
}

// A reading no longer current has no pressure rather than an old one; the time of the last
// good reading stays, for the alert on a dead logger.
TEST(Metrics, StaleGoneAndWaitingTellNoPressure) {
    // Both states are run with "locked" as the archive problem, which is what turns
    // vt310_archive_ok to 0.
    for (const LiveReading::State state : {LiveReading::State::STALE, LiveReading::State::GONE}) {
        const std::vector<Sample> samples = read_metrics(metrics_text(live_reading(10132, state), {}, "locked", NOW_S));
        EXPECT_FALSE(find(samples, "vt310_pressure_pascals"));
        ASSERT_TRUE(find(samples, "vt310_up"));
        EXPECT_EQ(find(samples, "vt310_up")->value, "0");
        ASSERT_TRUE(find(samples, "vt310_last_reading_timestamp_seconds"));
        EXPECT_EQ(find(samples, "vt310_archive_ok")->value, "0");
    }
    // With no reading and no weather, the archive status is the only sample left.
    const std::vector<Sample> waiting = read_metrics(metrics_text(LiveReading{}, {}, "", NOW_S));
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].name, "vt310_archive_ok");
}

TEST(ReadingJson, TheRecordWithItsWeatherAndHeight) {
    LiveReading live = live_reading(9500);
    // 540 is the height: with 950.0 hPa it gives the qnh_hpa of 1013.2 checked below.
    const auto json = read_json(reading_json(live, falling_with_storm(), 540, "", NOW_S));
    ASSERT_TRUE(json);
    const Json& r = *json;
    EXPECT_EQ(r["now"].text, "2026-12-14T06:39:07Z");
    EXPECT_EQ(r["state"].text, "live");
    EXPECT_EQ(r["serial"].number, SERIAL);
    // 9500 tenths gives 950.0 hPa.
    EXPECT_DOUBLE_EQ(r["hpa"].number, 950.0);
    EXPECT_EQ(r["taken"].text, "2026-12-14T06:39:06Z");
    // Taken at 06:39:06 against a "now" of 06:39:07, one second earlier.
    EXPECT_EQ(r["age_seconds"].number, 1);
    EXPECT_DOUBLE_EQ(r["qnh_hpa"].number, 1013.2);  // the standard atmosphere's worked figure
    const Json& t = r["tendency"];
    // The change keeps its sign, -12 tenths giving -1.2, and the amount is its size, 1.2.
    EXPECT_DOUBLE_EQ(t["change_hpa"].number, -1.2);
    EXPECT_DOUBLE_EQ(t["amount_hpa"].number, 1.2);
    EXPECT_EQ(t["code"].number, 7);
    EXPECT_EQ(t["band"].text, "slowly_falling");
    EXPECT_EQ(t["words"].text, "powoli spada");
    EXPECT_TRUE(t["exact"].boolean);
    ASSERT_EQ(r["alarms"].size(), 1u);
    EXPECT_EQ(r["alarms"][0]["kind"].text, "storm");
    // The figure -34 tenths gives -3.4. Only the storm is listed, and its end is null because it
    // has not ended.
    EXPECT_DOUBLE_EQ(r["alarms"][0]["figure_hpa"].number, -3.4);
    EXPECT_TRUE(r["alarms"][0]["end"].is_null());

    // No pressure and no weather: nulls and a reason, never a made-up number.
    live.record->tenths = NO_VALUE;
    const auto bare = read_json(reading_json(live, std::nullopt, std::nullopt, "", NOW_S));
    ASSERT_TRUE(bare);
    EXPECT_TRUE((*bare)["hpa"].is_null());
    EXPECT_TRUE((*bare)["qnh_hpa"].is_null());
    EXPECT_TRUE((*bare)["tendency"].is_null());
    EXPECT_NE((*bare)["tendency_why"].text, "");
    const auto waiting = read_json(reading_json(LiveReading{}, std::nullopt, std::nullopt, "", NOW_S));
    ASSERT_TRUE(waiting);
    EXPECT_EQ((*waiting)["state"].text, "waiting");
    EXPECT_TRUE((*waiting)["serial"].is_null());
}

// Text from outside (a file's problem, a service's name) stays a string: quotes, backslashes,
// control characters and line breaks escaped, bytes that are not UTF-8 replaced, and the body
// one line, as a push sends it.
TEST(ReadingJson, HostileTextStaysAString) {
    // The string mixes escapes that must survive as text with bytes that are not UTF-8. The
    // two-byte \xc5\x82 stays, while each of the six bytes after it becomes its own U+FFFD, as
    // `expected` shows.
    const std::string hostile = "a\"b\\c\n\r\t\x01\x1f\x7f</script>\xe2\x80\xa8 \xc5\x82\xff\xc0\xaf\xed\xa0\x80 end";
    LiveReading live = live_reading(10132);
    live.service = hostile;
    const std::string body = reading_json(live, std::nullopt, std::nullopt, hostile, NOW_S);
    // No raw line break or carriage return may reach the body, so it stays one line. "</script>"
    // must not appear literally, yet it comes back after parsing, so the writer escapes some
    // character inside it.
    EXPECT_EQ(body.find('\n'), std::string::npos);
    EXPECT_EQ(body.find('\r'), std::string::npos);
    EXPECT_EQ(body.find("</script>"), std::string::npos);
    const auto json = read_json(body);
    ASSERT_TRUE(json) << body;
    const std::string expected =
        "a\"b\\c\n\r\t\x01\x1f\x7f</script>\xe2\x80\xa8 \xc5\x82\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd end";
    EXPECT_EQ((*json)["archive_problem"].text, expected);
    EXPECT_EQ((*json)["service"].text, expected);
}

TEST(JsonWriter, NumbersAreFixedAndNeverNaN) {
    JsonWriter json;
    json.begin_array()
        .number(1013.25, 1)
        .number(-0.04, 1)
        .number(std::nan(""), 1)
        .number(1.0 / 0.0, 2)
        .number(1008, 0)
        .integer(-7)
        .begin_object()
        .key("k")
        .boolean(false)
        .end_object()
        .end_array();
    // 1013.25 at one decimal gives 1013.2. -0.04 gives 0.0 with no minus sign, NaN and infinity
    // become null, and 1008 at zero decimals has no point.
    EXPECT_EQ(json.text(), "[1013.2,0.0,null,null,1008,-7,{\"k\":false}]");
}
