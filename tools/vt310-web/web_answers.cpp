#include "tools/vt310-web/web_answers.h"

std::string reading_json(const LiveReading&, const std::optional<InstrumentWeather>&, std::optional<int>,
                         const std::string&, std::int64_t) {
    return "{}";
}

std::string metrics_text(const LiveReading&, const std::vector<InstrumentWeather>&, const std::string&, std::int64_t) {
    return "";
}

std::variant<ColumnsQuery, std::string> parse_columns_query(const QueryArgs&, std::int64_t) { return ColumnsQuery{}; }

std::variant<MinutesQuery, std::string> parse_minutes_query(const QueryArgs&, std::int64_t, bool csv) {
    MinutesQuery query;
    query.csv = csv;
    return query;
}

std::variant<EventsQuery, std::string> parse_events_query(const QueryArgs&, std::int64_t) { return EventsQuery{}; }

WebAnswer columns_answer(ArchiveRows*, const ColumnsQuery&, std::optional<std::uint32_t>, HeightOf, std::int64_t) {
    return {};
}
WebAnswer minutes_answer(ArchiveRows*, const MinutesQuery&, std::optional<std::uint32_t>) { return {}; }
WebAnswer events_answer(ArchiveRows*, const EventsQuery&, std::optional<std::uint32_t>) { return {}; }
