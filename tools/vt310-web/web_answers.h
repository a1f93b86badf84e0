#pragma once
// What vt310-web answers, made without a socket: each endpoint's body from the live reading
// the server holds, the instrument's weather and the archive's rows. The server hands over
// what it holds and sends what comes back; the answers that read the archive run on its
// worker, never on the server's thread. docs/web.md shows every body.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "archive/archive_rows.h"
#include "barograph/pressure_units.h"
#include "state/published_record.h"
#include "weather/instrument_weather.h"

// A request's query arguments, as the server decoded them (each name once: the last wins).
using QueryArgs = std::map<std::string, std::string>;

// A whole answer: a status, its type and body; for 400 the body is the reason, one line of
// plain text.
struct WebAnswer {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::string file_name;  // set: offered as a download of that name (Content-Disposition)
};

// What the server knows of the live reading: the one reader of the publishing service
// follows it on the server's side and fills this in.
struct LiveReading {
    enum class State {
        WAITING,  // no program publishes a reading (yet)
        LIVE,     // readings come at the program's pace
        STALE,    // the program publishes, but no reading for three of its poll cycles
        GONE,     // the program is there and has lost its instrument, or the service ended
    };
    State state = State::WAITING;
    std::optional<PublishedRecord> record;  // the newest record heard, kept while STALE or GONE
    std::string service;                    // the program followed ("vt310d", "vt310")
    std::chrono::milliseconds pace{1000};   // between the program's poll cycles, as measured
    std::uint64_t sequence = 0;             // counts the records heard in this run
    std::optional<std::int64_t> heard;      // UTC second the newest record came
};

// The station height of `serial`, in metres, as the desktop program keeps it; none unset.
using HeightOf = std::optional<int> (*)(std::uint32_t serial);

// GET /api/reading and each push of /api/stream: the live reading with the weather of its
// instrument (when the archive told it) and the archive's problem sentence (empty when none).
std::string reading_json(const LiveReading& live, const std::optional<InstrumentWeather>& weather,
                         std::optional<int> height_m, const std::string& archive_problem, std::int64_t now_seconds);

// GET /metrics: the Prometheus text format (version 0.0.4).
std::string metrics_text(const LiveReading& live, const std::vector<InstrumentWeather>& weather,
                         const std::string& archive_problem, std::int64_t now_seconds);

// The queries that read the archive, checked before they go to the worker: a query, or the
// reason it is refused (400, one line).
struct ColumnsQuery {
    std::optional<std::uint32_t> serial;  // none: the live instrument, else the newest in the archive
    std::int64_t span_minutes = 24 * 60;  // 3h, 24h, 7d, 28d, 1y
    std::int64_t end_minute = 0;          // exclusive; the present minute + 1 by default
    int width = 600;                      // pixel columns the page draws, 50..4000
    PressureUnit unit = PressureUnit::HPA;
    bool sea_level = false;               // QNH, once a height is known
};
std::variant<ColumnsQuery, std::string> parse_columns_query(const QueryArgs& args, std::int64_t now_seconds);

struct MinutesQuery {
    std::optional<std::uint32_t> serial;
    std::int64_t from_minute = 0, to_minute = 0;  // [from, to)
    int step = 1;                                 // minutes a row gathers, 1..1440
    bool csv = false;
};
std::variant<MinutesQuery, std::string> parse_minutes_query(const QueryArgs& args, std::int64_t now_seconds, bool csv);

struct EventsQuery {
    std::optional<std::uint32_t> serial;
    std::int64_t from_minute = 0, to_minute = 0;
};
std::variant<EventsQuery, std::string> parse_events_query(const QueryArgs& args, std::int64_t now_seconds);

// The answers that read the archive (on the worker). `live_serial` is the instrument heard
// live, for a query that names none. An archive that is missing, locked or damaged gives a
// 200 with its sentence in "problem", never an error page.
WebAnswer columns_answer(ArchiveRows* archive, const ColumnsQuery& query, std::optional<std::uint32_t> live_serial,
                         HeightOf height_of, std::int64_t now_seconds);
WebAnswer minutes_answer(ArchiveRows* archive, const MinutesQuery& query, std::optional<std::uint32_t> live_serial);
WebAnswer events_answer(ArchiveRows* archive, const EventsQuery& query, std::optional<std::uint32_t> live_serial);
