/*
 * Turns the live reading, the instruments' weather and archive reads into web answers: JSON for
 * the reading, gauge text for metrics, and JSON or CSV for archive queries. The parse functions
 * check a query's arguments and return either a query with every field in range or a one-line
 * reason that names the argument. Times arrive as UTC seconds or ISO 8601 and are held as minutes
 * since 1970, with `to` and `end` exclusive. The answer functions pick the instrument (named, else
 * live, else the archive's newest), read it through ArchiveRows and write the body. A missing or
 * failing archive becomes a problem text in a 200 answer.
 */
#include "tools/vt310-web/web_answers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "barograph/barograph_csv.h"
#include "barograph/barograph_view.h"
#include "barograph/curve_columns.h"
#include "barograph/pressure_axis.h"
#include "barograph/sea_level.h"
#include "barograph/span_statistics.h"
#include "platform/civil_time.h"
#include "state/reading.h"
#include "tools/vt310-web/web_json.h"
#include "weather/alarm_texts.h"

namespace {

// One day: the default span between `from` and `to`, and the window `chosen_serial` searches.
constexpr std::int64_t DAY_MINUTES = 24 * 60;
// The latest time a query may name: the end of year 9999, as far as four digits of a year go.
constexpr std::int64_t LATEST_SECOND = 253402300799;
// The most rows one minutes query may produce once its step is applied.
constexpr std::int64_t MOST_MINUTE_ROWS = 100000;
// What the page is told where the archive is not there to read at all.
constexpr const char* NO_ARCHIVE = "Archiwum pomiarów jest niedostępne: nie da się go otworzyć do odczytu.";
// The columns answer's note when an instrument was chosen but the span holds no rows of it.
constexpr const char* NO_ROWS_IN_SPAN = "W pokazanym okresie nie ma pomiarów: przyrząd nie był wtedy odczytywany.";
// The note when the archive reads without a problem but yields no instrument.
constexpr const char* NO_INSTRUMENT = "W archiwum nie ma jeszcze pomiarów. Wykres pojawi się po pierwszej pełnej minucie pomiarów.";

// "2026-12-14T06:39:07Z".
std::string iso_second(std::int64_t seconds) {
    const SystemTime t = civil_fields(seconds);
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", unsigned(t.year), unsigned(t.month),
                  unsigned(t.day), unsigned(t.hour), unsigned(t.minute), unsigned(t.second));
    return text;
}

// The same in the form a file name can carry everywhere: "20261214T0639Z".
std::string file_minute(std::int64_t minute) {
    // Minutes are turned to seconds for the calendar fields; the format leaves out seconds.
    const SystemTime t = civil_fields(minute * 60);
    char text[64];
    std::snprintf(text, sizeof text, "%04u%02u%02uT%02u%02uZ", unsigned(t.year), unsigned(t.month), unsigned(t.day),
                  unsigned(t.hour), unsigned(t.minute));
    return text;
}

std::string_view state_name(LiveReading::State state) {
    switch (state) {
    case LiveReading::State::WAITING: return "waiting";
    case LiveReading::State::LIVE: return "live";
    case LiveReading::State::STALE: return "stale";
    case LiveReading::State::GONE: return "gone";
    }
    // Reached only by a value outside the four named states.
    return "waiting";
}

// Tenths of a hectopascal to hectopascals: 10132 becomes 1013.2. NO_VALUE gives none.
std::optional<double> record_hpa(const LiveReading& live) {
    if (!live.record || live.record->tenths == NO_VALUE) return std::nullopt;
    return live.record->tenths / 10.0;
}

// `end` is null while the alarm is still in force.
void write_episode(JsonWriter& json, const AlarmEpisode& episode) {
    json.begin_object();
    json.key("kind").string(alarm_kind_name(episode.kind));
    json.key("level").string(alarm_level_name(episode.level));
    json.key("onset").string(utc_minute_iso(episode.onset));
    json.key("end");
    if (episode.end) json.string(utc_minute_iso(*episode.end));
    else json.null();
    // Data stopped counts minutes; the others' figure is a pressure or its change.
    const bool minutes = episode.kind == AlarmKind::DATA_STOPPED;
    json.key("figure_hpa");
    if (minutes) json.null();
    else json.number(episode.figure / 10.0, 1);
    json.key("figure_minutes");
    if (minutes) json.integer(episode.figure);
    else json.null();
    json.key("summary").string(alarm_summary(episode, ","));
    json.end_object();
}

// ---- queries ----

std::optional<std::string> value_of(const QueryArgs& args, const std::string& name) {
    const auto it = args.find(name);
    if (it == args.end()) return std::nullopt;
    return it->second;
}

// A whole decimal number of digits alone (no sign, no spaces), within [low, high].
std::optional<std::int64_t> whole_number(std::string_view text, std::int64_t low, std::int64_t high) {
    // At most 18 digits stays below the int64 limit, so from_chars cannot overflow. Digits only,
    // so "-5", "+5" and " 5" are all refused.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
    return value;
}

// A fixed-width field. Indexes past the end give none rather than being read.
std::optional<int> digits_at(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return std::nullopt;
    const auto value = whole_number(text.substr(at, count), 0, 9999);
    if (!value) return std::nullopt;
    return static_cast<int>(*value);
}

// UTC seconds of "YYYY-MM-DDTHH:MM[:SS](Z|±HH:MM)". A '+' that came through a form's decoding
// as a space is taken for the '+' it was.
std::optional<std::int64_t> iso_seconds(std::string_view text) {
    // Each digit field checks its bounds first. Once the minute field exists the text holds at
    // least 16 characters, so the separator checks that follow short-circuit safely.
    const auto year = digits_at(text, 0, 4), month = digits_at(text, 5, 2), day = digits_at(text, 8, 2);
    const auto hour = digits_at(text, 11, 2), minute = digits_at(text, 14, 2);
    if (!year || !month || !day || !hour || !minute || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
        text[13] != ':')
        return std::nullopt;
    // Just past the minute field, where the optional seconds or the zone begins.
    std::size_t at = 16;
    int second = 0;
    if (at < text.size() && text[at] == ':') {
        const auto s = digits_at(text, at + 1, 2);
        if (!s) return std::nullopt;
        second = *s;
        at += 3;
    }
    if (!civil_date_exists(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) || *hour > 23 || *minute > 59 ||
        second > 59)
        return std::nullopt;
    std::int64_t offset = 0;
    if (at + 1 == text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        at += 1;
    } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-' || text[at] == ' ') && text[at + 3] == ':') {
        const auto oh = digits_at(text, at + 1, 2), om = digits_at(text, at + 4, 2);
        if (!oh || !om || *oh > 14 || *om > 59) return std::nullopt;
        // "+01:00" gives 3600 seconds; subtracting it takes local 07:39 back to 06:39 UTC.
        offset = (*oh * 60 + *om) * 60 * (text[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    const std::int64_t local = days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400 +
                               *hour * 3600 + *minute * 60 + second;
    return local - offset;
}

// A time of a query: integer UTC seconds or ISO 8601, between 1970 and the end of year 9999.
std::optional<std::int64_t> time_value(std::string_view text) {
    // Digits alone are read as seconds, so "1700000000" never reaches the ISO parser. An ISO text
    // always holds a '-' and falls through.
    if (const auto seconds = whole_number(text, 0, LATEST_SECOND)) return seconds;
    const auto seconds = iso_seconds(text);
    // The range is checked after the offset is applied: "1970-01-01T00:30+01:00" gives -1800 and
    // is refused.
    if (!seconds || *seconds < 0 || *seconds > LATEST_SECOND) return std::nullopt;
    return seconds;
}

std::string bad_time(const char* name) {
    return std::string(name) +
           ": expected UTC seconds since 1970 or an ISO 8601 time such as 2026-12-14T06:39Z or "
           "2026-12-14T07:39:00+01:00";
}

// The minute a time lies in, and the first minute after a time (a time within a minute takes that
// minute in).
std::int64_t minute_of(std::int64_t seconds) { return floor_div(seconds, 60); }
// The ceiling of seconds over 60: 120 gives 2 and 121 gives 3. An exclusive `to` on a minute's
// start leaves that minute out; one inside a minute takes it in.
std::int64_t minute_after(std::int64_t seconds) { return -floor_div(-seconds, 60); }

using SerialOrReason = std::variant<std::optional<std::uint32_t>, std::string>;
// No argument gives an empty serial, which means no instrument was named. A serial of 0 is
// refused.
SerialOrReason serial_value(const QueryArgs& args) {
    const auto text = value_of(args, "serial");
    if (!text) return std::optional<std::uint32_t>();
    const auto serial = whole_number(*text, 1, 4294967295LL);
    if (!serial) return std::string("serial: expected an instrument's serial number, a whole number from 1 to 4294967295");
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(*serial));
}

// `from` and `to` in seconds: `to` defaults to now, `from` to a day before `to`.
struct Range {
    std::int64_t from_minute = 0, to_minute = 0;
};
std::variant<Range, std::string> range_value(const QueryArgs& args, std::int64_t now_seconds) {
    Range range;
    std::int64_t to_seconds = now_seconds;
    // Now at 125 s is minute 2, so `to_minute` becomes 3 and the minute in progress is included.
    range.to_minute = minute_of(now_seconds) + 1;
    if (const auto text = value_of(args, "to")) {
        const auto to = time_value(*text);
        if (!to) return bad_time("to");
        to_seconds = *to;
        range.to_minute = minute_after(*to);
    }
    std::int64_t from_seconds = to_seconds - DAY_MINUTES * 60;
    if (const auto text = value_of(args, "from")) {
        const auto from = time_value(*text);
        if (!from) return bad_time("from");
        from_seconds = *from;
    }
    // Compared in seconds before rounding, so equal times are refused even when they share a
    // minute.
    if (to_seconds <= from_seconds) return std::string("to: must be later than from");
    range.from_minute = minute_of(from_seconds);
    return range;
}

// ---- the archive ----

// The instrument a query is about: the one named, else the one heard live, else the one of the
// archive whose newest row of the last day before `end` is the newest (the highest serial when
// none has such a row).
std::optional<std::uint32_t> chosen_serial(ArchiveRows& archive, std::optional<std::uint32_t> named,
                                           std::optional<std::uint32_t> live, const std::vector<std::uint32_t>& instruments,
                                           std::int64_t end) {
    if (named) return named;
    if (live) return live;
    std::optional<std::uint32_t> best;
    std::int64_t newest = INT64_MIN;
    for (const std::uint32_t serial : instruments) {
        // Reads one day of rows per instrument, so the cost grows with the number of instruments.
        const std::vector<MinuteRow> rows = archive.rows(serial, end - DAY_MINUTES, end);
        // Strictly newer only, so among ties the instrument listed first wins.
        if (!rows.empty() && rows.back().minute > newest) newest = rows.back().minute, best = serial;
    }
    // With no rows in the day, the last instrument listed is chosen.
    if (!best && !instruments.empty()) best = instruments.back();
    return best;
}

// What a query of one instrument read: the instrument (none when the archive holds none)
// and the archive's problem, a missing archive being one.
struct ArchiveRead {
    std::optional<std::uint32_t> serial;
    std::string problem;
};

// Chooses the instrument of a query as chosen_serial does and hands it to `read` with the
// archive; nothing is read without an archive or an instrument.
template <typename Read>
ArchiveRead read_archive(ArchiveRows* archive, std::optional<std::uint32_t> named, std::optional<std::uint32_t> live,
                         std::int64_t end, Read read) {
    // Without an archive the named serial is echoed back and nothing is read.
    if (!archive) return {named, NO_ARCHIVE};
    ArchiveRead result;
    result.serial = chosen_serial(*archive, named, live, archive->instruments(), end);
    if (result.serial) read(*archive, *result.serial);
    // Asked after the read, so a failure during the read is reported too.
    result.problem = archive->problem();
    return result;
}

void write_serial(JsonWriter& json, std::optional<std::uint32_t> serial) {
    json.key("serial");
    if (serial) json.integer(*serial);
    else json.null();
}

// Every source other than MEMORY is named "live".
std::string_view source_name(RowSource source) { return source == RowSource::MEMORY ? "memory" : "live"; }

// A line of a CSV file's comments: whatever a problem sentence holds, it stays one line.
std::string one_line(std::string text) {
    // Control characters and DEL become spaces, so a line feed in a problem cannot end the CSV
    // comment line early.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return text;
}

}  // namespace

// Each field is written even when unknown, as null, so the page always sees the same keys.
// `now_seconds` is used both as the answer's time and for the reading's age.
std::string reading_json(const LiveReading& live, const std::optional<InstrumentWeather>& weather,
                         std::optional<int> height_m, const std::string& archive_problem, std::int64_t now_seconds) {
    JsonWriter json;
    json.begin_object();
    json.key("now").string(iso_second(now_seconds));
    json.key("state").string(state_name(live.state));
    json.key("service").string(live.service);
    const std::optional<PublishedRecord>& record = live.record;
    write_serial(json, record ? record->serial : std::nullopt);
    const std::optional<double> hpa = record_hpa(live);
    json.key("hpa");
    if (hpa) json.number(*hpa, 1);
    else json.null();
    json.key("status");
    if (record) json.integer(record->status);
    else json.null();
    json.key("good");
    if (record) json.boolean(record->good);
    else json.null();
    json.key("taken");
    if (record && record->taken) json.string(iso_second(*record->taken));
    else json.null();
    json.key("age_seconds");
    // A clock that ran ahead of this machine's makes no reading younger than now.
    if (record && record->taken) json.integer(std::max<std::int64_t>(0, now_seconds - *record->taken));
    else json.null();
    json.key("pace_ms").integer(live.pace.count());
    json.key("sequence").integer(static_cast<std::int64_t>(live.sequence));
    json.key("height_m");
    if (height_m) json.integer(*height_m);
    else json.null();
    json.key("qnh_hpa");
    // Sea-level pressure only when both the station height and the pressure are known.
    if (height_m && hpa) json.number(sea_level_pressure(*hpa, *height_m), 1);
    else json.null();

    // Null when there is no weather for this instrument, and then no tendency is written.
    const std::optional<TendencySpan>* span = weather ? &weather->tendency : nullptr;
    json.key("tendency");
    if (span && *span) {
        const TendencySpan& t = **span;
        const TendencyBand band = tendency_band(t.change);
        json.begin_object();
        json.key("change_hpa").number(t.change / 10.0, 1);
        json.key("amount_hpa").number(t.tendency.amount / 10.0, 1);
        json.key("code").integer(t.tendency.code);
        json.key("band").string(tendency_band_name(band));
        json.key("words").string(tendency_words(band));
        json.key("description").string(tendency_description(t.tendency.code));
        json.key("from").string(utc_minute_iso(t.from));
        json.key("to").string(utc_minute_iso(t.to));
        // The archive held the whole three hours; else the change is over the span it held.
        json.key("exact").boolean(t.to - t.from == TENDENCY_MINUTES);
        json.end_object();
    } else {
        json.null();
    }
    json.key("tendency_why");
    // Empty when a tendency is given. Otherwise it takes the weather's own reason, or a default
    // when that is empty; without weather it depends on whether the archive had a problem.
    if (span && *span) json.string("");
    else if (weather) json.string(weather->why.empty() ? "archiwum nie obejmuje ostatnich trzech godzin" : weather->why);
    else json.string(archive_problem.empty() ? "brak danych z archiwum o tym przyrządzie" : "archiwum nie daje się odczytać");

    json.key("alarms").begin_array();
    // Only episodes without an end, the alarms still in force, are listed.
    if (weather)
        for (const auto& newest : weather->newest)
            if (newest && !newest->end) write_episode(json, *newest);
    json.end_array();
    json.key("archive_problem").string(archive_problem);
    json.end_object();
    return json.take();
}

namespace {

// A label's value as the text format asks: backslash, double quote and line feed escaped.
std::string label_value(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// Builds the gauge text one sample at a time.
class MetricsText {
public:
    // Each family's HELP and TYPE once, before its first sample; a family with no sample is
    // left out altogether.
    void sample(const char* name, const char* help, const std::string& labels, std::int64_t value) {
        // Only the last declared family is compared, so the samples of one family must be
        // consecutive; metrics_text keeps each family's calls together.
        if (declared_.empty() || declared_.back() != name) {
            out_ += "# HELP " + std::string(name) + " " + help + "\n# TYPE " + name + " gauge\n";
            declared_.push_back(name);
        }
        out_ += name;
        if (!labels.empty()) out_ += "{" + labels + "}";
        out_ += " " + std::to_string(value) + "\n";
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
    std::vector<std::string> declared_;
};

std::string serial_label(std::uint32_t serial) { return "serial=\"" + label_value(std::to_string(serial)) + "\""; }

}  // namespace

std::string metrics_text(const LiveReading& live, const std::vector<InstrumentWeather>& weather,
                         const std::string& archive_problem, std::int64_t) {
    MetricsText text;
    const std::optional<std::uint32_t> serial = live.record ? live.record->serial : std::nullopt;
    // A value only while it is current and counts: a stale one would be a made-up present.
    const bool up = live.state == LiveReading::State::LIVE && live.record && live.record->good && serial;
    if (up && live.record->tenths != NO_VALUE)
        text.sample("vt310_pressure_pascals", "Station pressure of the newest reading.", serial_label(*serial),
                    static_cast<std::int64_t>(live.record->tenths) * 10);
    // Exported whenever a good record carries a time, stale or not, so its age can be measured
    // from outside.
    if (serial && live.record->good && live.record->taken)
        text.sample("vt310_last_reading_timestamp_seconds", "UTC time of the newest good reading, in seconds since 1970.",
                    serial_label(*serial), *live.record->taken);
    // Every instrument known, the live one first: 1 while its readings come and count, 0 when
    // they are stale, bad or gone, and for an instrument of the archive no longer heard.
    const char* up_help = "Whether the instrument's readings come and count (1) or not (0).";
    if (serial) text.sample("vt310_up", up_help, serial_label(*serial), up ? 1 : 0);
    for (const InstrumentWeather& w : weather)
        if (w.serial != serial) text.sample("vt310_up", up_help, serial_label(w.serial), 0);
    for (const InstrumentWeather& w : weather)
        if (w.tendency)
            text.sample("vt310_pressure_change_3h_pascals",
                        "Change of station pressure over the last three hours (or the span the archive holds).",
                        serial_label(w.serial), static_cast<std::int64_t>(w.tendency->change) * 10);
    for (const InstrumentWeather& w : weather)
        for (const auto& newest : w.newest)
            if (newest && !newest->end)
                text.sample("vt310_alarm", "An alarm in force, by kind and level.",
                            serial_label(w.serial) + ",kind=\"" + label_value(alarm_kind_name(newest->kind)) + "\",level=\"" +
                                label_value(alarm_level_name(newest->level)) + "\"",
                            1);
    // Always written, with no labels: 1 exactly when the problem text is empty.
    text.sample("vt310_archive_ok", "Whether the archive could be read (1) or not (0).", "", archive_problem.empty() ? 1 : 0);
    return text.take();
}

// An argument left out keeps ColumnsQuery's own default. Each one present must match exactly, so
// "3H" or "hpa" is refused.
std::variant<ColumnsQuery, std::string> parse_columns_query(const QueryArgs& args, std::int64_t now_seconds) {
    ColumnsQuery query;
    auto serial = serial_value(args);
    if (auto* reason = std::get_if<std::string>(&serial)) return *reason;
    query.serial = std::get<std::optional<std::uint32_t>>(serial);
    if (const auto span = value_of(args, "span")) {
        static constexpr std::pair<const char*, std::int64_t> SPANS[] = {
            {"3h", BAROGRAPH_SPANS[0]}, {"24h", BAROGRAPH_SPANS[1]}, {"7d", BAROGRAPH_SPANS[2]},
            {"28d", BAROGRAPH_SPANS[3]}, {"1y", BAROGRAPH_SPANS[4]}};
        const auto it = std::find_if(std::begin(SPANS), std::end(SPANS), [&](const auto& s) { return *span == s.first; });
        if (it == std::end(SPANS)) return std::string("span: expected one of 3h, 24h, 7d, 28d, 1y");
        query.span_minutes = it->second;
    }
    // By default the chart ends after the minute in progress, so that minute is drawn.
    query.end_minute = minute_of(now_seconds) + 1;
    if (const auto end = value_of(args, "end")) {
        const auto seconds = time_value(*end);
        if (!seconds) return bad_time("end");
        query.end_minute = minute_after(*seconds);
    }
    if (const auto width = value_of(args, "width")) {
        const auto value = whole_number(*width, 50, 4000);
        if (!value) return std::string("width: expected a whole number of pixels from 50 to 4000");
        query.width = static_cast<int>(*value);
    }
    if (const auto unit = value_of(args, "unit")) {
        if (*unit == "hPa") query.unit = PressureUnit::HPA;
        else if (*unit == "mmHg") query.unit = PressureUnit::MMHG;
        else if (*unit == "inHg") query.unit = PressureUnit::INHG;
        else return std::string("unit: expected hPa, mmHg or inHg");
    }
    if (const auto quantity = value_of(args, "quantity")) {
        if (*quantity == "station") query.sea_level = false;
        else if (*quantity == "qnh") query.sea_level = true;
        else return std::string("quantity: expected station or qnh");
    }
    return query;
}

std::variant<MinutesQuery, std::string> parse_minutes_query(const QueryArgs& args, std::int64_t now_seconds, bool csv) {
    MinutesQuery query;
    query.csv = csv;
    auto serial = serial_value(args);
    if (auto* reason = std::get_if<std::string>(&serial)) return *reason;
    query.serial = std::get<std::optional<std::uint32_t>>(serial);
    auto range = range_value(args, now_seconds);
    if (auto* reason = std::get_if<std::string>(&range)) return *reason;
    query.from_minute = std::get<Range>(range).from_minute;
    query.to_minute = std::get<Range>(range).to_minute;
    if (const auto step = value_of(args, "step")) {
        const auto value = whole_number(*step, 1, 1440);
        if (!value) return std::string("step: expected a whole number of minutes from 1 to 1440");
        query.step = static_cast<int>(*value);
    }
    // A ceiling: minutes 0 to 200000 at step 1 make 200000 rows, which is refused; at step 2 they
    // make 100000, which is allowed.
    const std::int64_t rows = (query.to_minute - query.from_minute + query.step - 1) / query.step;
    if (rows > MOST_MINUTE_ROWS)
        return "from: the span from from to to at this step is " + std::to_string(rows) + " rows, more than " +
               std::to_string(MOST_MINUTE_ROWS) + " (choose a shorter span or a longer step)";
    return query;
}

std::variant<EventsQuery, std::string> parse_events_query(const QueryArgs& args, std::int64_t now_seconds) {
    EventsQuery query;
    auto serial = serial_value(args);
    if (auto* reason = std::get_if<std::string>(&serial)) return *reason;
    query.serial = std::get<std::optional<std::uint32_t>>(serial);
    auto range = range_value(args, now_seconds);
    if (auto* reason = std::get_if<std::string>(&range)) return *reason;
    query.from_minute = std::get<Range>(range).from_minute;
    query.to_minute = std::get<Range>(range).to_minute;
    return query;
}

namespace {

// Any span not listed is named "24h".
std::string_view span_name(std::int64_t minutes) {
    if (minutes == BAROGRAPH_SPANS[0]) return "3h";
    if (minutes == BAROGRAPH_SPANS[2]) return "7d";
    if (minutes == BAROGRAPH_SPANS[3]) return "28d";
    if (minutes == BAROGRAPH_SPANS[4]) return "1y";
    return "24h";
}

void write_axis(JsonWriter& json, const PressureAxis& axis) {
    json.key("axis").begin_object();
    json.key("low").number(axis.low, axis.decimals);
    json.key("high").number(axis.high, axis.decimals);
    json.key("step").number(axis.step, axis.decimals);
    json.key("decimals").integer(axis.decimals);
    json.key("labels").begin_array();
    for (const double label : axis.labels) json.number(label, axis.decimals);
    json.end_array();
    json.end_object();
}

void write_pressure_at(JsonWriter& json, const char* name, const PressureAt& at, PressureUnit unit, int decimals) {
    json.key(name).begin_object();
    json.key("value").number(from_hpa(at.tenths / 10.0, unit), decimals);
    json.key("time").string(utc_minute_iso(at.minute));
    json.end_object();
}

}  // namespace

WebAnswer columns_answer(ArchiveRows* archive, const ColumnsQuery& query, std::optional<std::uint32_t> live_serial,
                         HeightOf height_of, std::int64_t) {
    // At least one minute, so `start` stays before `end`.
    const std::int64_t span = std::max<std::int64_t>(1, query.span_minutes);
    const std::int64_t end = query.end_minute, start = end - span;
    // Spans longer than BAROGRAPH_LONGEST_MINUTE_SPAN are read as hourly rows instead of minutes.
    const bool in_hours = span > BAROGRAPH_LONGEST_MINUTE_SPAN;
    const std::int64_t row_minutes = in_hours ? BAROGRAPH_HOUR_MINUTES : 1;
    const PressureUnit unit = query.unit;
    // A tenth of a hectopascal and one more place, so a column's mean of many rows stays smooth.
    const int decimals = unit_decimals(unit) + 1;

    std::vector<std::uint32_t> instruments;
    std::optional<std::uint32_t> serial = query.serial;
    std::vector<MinuteRow> rows;
    std::vector<AlarmEpisode> episodes;
    std::string problem;
    if (!archive) {
        problem = NO_ARCHIVE;
    } else {
        instruments = archive->instruments();
        serial = chosen_serial(*archive, query.serial, live_serial, instruments, end);
        if (serial) {
            rows = in_hours ? archive->hours(*serial, start, end) : archive->rows(*serial, start, end);
            episodes = archive->episodes(*serial, start, end);
        }
        problem = archive->problem();
    }
    // A flag and a number, not an optional: g++ 12 warns, wrongly, that its value may be read
    // uninitialized here.
    bool has_height = false;
    int height_value = 0;
    if (serial && height_of)
        if (const std::optional<int> height = height_of(*serial)) has_height = true, height_value = *height;
    // Sea level asked for without a known height falls back to station pressure, and the answer's
    // `quantity` says "station".
    const bool sea_level = query.sea_level && has_height;
    if (sea_level) {
        // Reduces one value in tenths and rounds it back to tenths: min, mean and max each move by
        // their own amount.
        const auto reduced = [h = height_value](std::int32_t tenths) {
            return static_cast<std::int32_t>(std::lround(sea_level_pressure(tenths / 10.0, h) * 10.0));
        };
        for (MinuteRow& row : rows) {
            row.mean = reduced(row.mean);
            row.minimum = reduced(row.minimum);
            row.maximum = reduced(row.maximum);
        }
    }

    // The one axis rule of every barograph, over the rows shown; around 1013 hPa without rows.
    std::int32_t low = 10130, high = 10130;
    // The axis spans the lowest minimum and the highest maximum of all rows, after any sea-level
    // reduction.
    if (!rows.empty()) {
        low = rows.front().minimum;
        high = rows.front().maximum;
        for (const MinuteRow& row : rows) low = std::min(low, row.minimum), high = std::max(high, row.maximum);
    }
    const PressureAxis axis = pressure_axis(low / 10.0, high / 10.0, unit);

    JsonWriter json;
    json.begin_object();
    write_serial(json, serial);
    json.key("instruments").begin_array();
    for (const std::uint32_t s : instruments) json.integer(s);
    json.end_array();
    json.key("span").string(span_name(span));
    json.key("start").string(utc_minute_iso(start));
    json.key("end").string(utc_minute_iso(end));
    json.key("start_minute").integer(start);
    json.key("end_minute").integer(end);
    json.key("row_minutes").integer(row_minutes);
    json.key("width").integer(query.width);
    json.key("unit").string(unit_name(unit));
    json.key("quantity").string(sea_level ? "qnh" : "station");
    json.key("height_m");
    if (has_height) json.integer(height_value);
    else json.null();
    write_axis(json, axis);

    // Minutes per pixel: a span of 1440 minutes over a width of 720 gives 2. The width is at least
    // 1 here.
    const CurveScale scale{start, static_cast<double>(span) / std::max(1, query.width), 0.0, unit};
    json.key("runs").begin_array();
    for (const CurveRun& run : curve_runs(rows, rows.size(), row_minutes, scale)) {
        json.begin_object();
        json.key("source").string(source_name(run.source));
        json.key("columns").begin_array();
        for (const CurveColumn& c : run.columns) {
            json.begin_array();
            // Each column is [x, mean, low, high]; x has two places, the pressures have
            // `decimals`.
            json.number(c.x, 2).number(c.mean, decimals).number(c.low, decimals).number(c.high, decimals);
            json.end_array();
        }
        json.end_array();
        json.end_object();
    }
    json.end_array();

    json.key("episodes").begin_array();
    for (const AlarmEpisode& episode : episodes) write_episode(json, episode);
    json.end_array();

    json.key("statistics");
    if (const auto statistics = span_statistics(rows)) {
        json.begin_object();
        write_pressure_at(json, "highest", statistics->highest, unit, unit_decimals(unit));
        write_pressure_at(json, "lowest", statistics->lowest, unit, unit_decimals(unit));
        json.key("mean").number(from_hpa(statistics->mean / 10.0, unit), decimals);
        // A change is a difference: converted without the offset a unit of pressure has none of.
        json.key("change").number(from_hpa(statistics->change() / 10.0, unit), unit_decimals(unit));
        json.key("rows").integer(static_cast<std::int64_t>(statistics->rows));
        json.end_object();
    } else {
        json.null();
    }
    // Empty when there is a problem or there are rows; otherwise it says whether an instrument was
    // found at all.
    json.key("note").string(!problem.empty() || !rows.empty() ? "" : serial ? NO_ROWS_IN_SPAN : NO_INSTRUMENT);
    json.key("problem").string(problem);
    json.end_object();
    return {200, "application/json", json.take(), ""};
}

WebAnswer minutes_answer(ArchiveRows* archive, const MinutesQuery& query, std::optional<std::uint32_t> live_serial) {
    std::vector<MinuteRow> rows;
    const auto [serial, problem] =
        read_archive(archive, query.serial, live_serial, query.to_minute, [&](ArchiveRows& source, std::uint32_t chosen) {
            // A week at a time: a long span at a long step never holds all its minutes at once.
            StepGatherer gatherer(query.from_minute, query.step);
            // A week at a time, 10080 minutes per archive read.
            constexpr std::int64_t CHUNK = 7 * DAY_MINUTES;
            for (std::int64_t first = query.from_minute; first < query.to_minute; first += CHUNK) {
                for (const MinuteRow& row : source.rows(chosen, first, std::min(first + CHUNK, query.to_minute)))
                    gatherer.add(row);
                // Stops at the first problem; the chunks after it are not read.
                if (!source.problem().empty()) break;
            }
            rows = gatherer.finish();
        });

    if (query.csv) {
        std::vector<std::string> comments;
        if (serial) comments.push_back("instrument: " + std::to_string(*serial));
        comments.push_back("span: " + iso_local_minute(query.from_minute) + " to " + iso_local_minute(query.to_minute));
        comments.push_back("step: " + std::to_string(query.step) + " min");
        comments.push_back("pressure: at the station");
        if (!problem.empty()) comments.push_back("problem: " + one_line(problem));
        // For example "vt310-1234-20261214T0639Z.csv", with "none" in place of the serial when no
        // instrument was found.
        const std::string name =
            "vt310-" + (serial ? std::to_string(*serial) : std::string("none")) + "-" + file_minute(query.from_minute) + ".csv";
        return {200, "text/csv; charset=utf-8", barograph_csv(rows, comments), name};
    }
    JsonWriter json;
    json.begin_object();
    write_serial(json, serial);
    json.key("from").string(utc_minute_iso(query.from_minute));
    json.key("to").string(utc_minute_iso(query.to_minute));
    json.key("step").integer(query.step);
    json.key("rows").begin_array();
    for (const MinuteRow& row : rows) {
        json.begin_object();
        json.key("time").string(utc_minute_iso(row.minute));
        json.key("mean").number(row.mean / 10.0, 1);
        json.key("min").number(row.minimum / 10.0, 1);
        json.key("max").number(row.maximum / 10.0, 1);
        json.key("count").integer(row.count);
        json.key("source").string(source_name(row.source));
        json.end_object();
    }
    json.end_array();
    json.key("problem").string(problem);
    json.end_object();
    return {200, "application/json", json.take(), ""};
}

// Episodes that overlap the range, as the archive gives them. The instrument is chosen as in the
// other answers, with `to` as the end of the day searched.
WebAnswer events_answer(ArchiveRows* archive, const EventsQuery& query, std::optional<std::uint32_t> live_serial) {
    std::vector<AlarmEpisode> episodes;
    const auto [serial, problem] =
        read_archive(archive, query.serial, live_serial, query.to_minute, [&](ArchiveRows& source, std::uint32_t chosen) {
            episodes = source.episodes(chosen, query.from_minute, query.to_minute);
        });
    JsonWriter json;
    json.begin_object();
    write_serial(json, serial);
    json.key("from").string(utc_minute_iso(query.from_minute));
    json.key("to").string(utc_minute_iso(query.to_minute));
    json.key("episodes").begin_array();
    for (const AlarmEpisode& episode : episodes) write_episode(json, episode);
    json.end_array();
    json.key("problem").string(problem);
    json.end_object();
    return {200, "application/json", json.take(), ""};
}
