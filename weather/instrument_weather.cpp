/*
 * Gathers from the archive what is shown of each instrument. read_weather reads the minute rows
 * behind the three-hour tendency and the day's alarm episodes, keeping one episode per kind.
 * recent_instruments picks the instruments worth reading: those with rows in the last day or an
 * episode still open at now.
 */
#include "weather/instrument_weather.h"

#include <algorithm>

namespace {
constexpr std::int64_t DAY_MINUTES = 24 * 60;
}

InstrumentWeather read_weather(ArchiveRows& archive, std::uint32_t serial, std::int64_t now) {
    InstrumentWeather weather;
    weather.serial = serial;
    const std::vector<MinuteRow> rows =
        archive.rows(serial, now - TENDENCY_MINUTES - TENDENCY_MEAN_MINUTES - TENDENCY_MARGIN_MINUTES, now + 1);
    weather.tendency = nearest_three_hour_tendency(rows, now, &weather.why);
    for (const AlarmEpisode& episode : archive.episodes(serial, now - DAY_MINUTES, now + 1)) {
        const auto kind = static_cast<std::size_t>(episode.kind);
        if (kind >= weather.newest.size()) continue;  // a kind of a later version
        auto& newest = weather.newest[kind];
        // Oldest onset first: a later one is newer; one in force outweighs one ended.
        if (!newest || !episode.end || newest->end) newest = episode;
    }
    return weather;
}

std::vector<std::uint32_t> recent_instruments(ArchiveRows& archive, std::int64_t now) {
    std::vector<std::uint32_t> recent;
    for (const std::uint32_t serial : archive.instruments()) {
        const auto in_force = archive.episodes(serial, now, now + 1);
        // Only an episode without an end counts; one ended within this minute does not.
        const bool alarm = std::any_of(in_force.begin(), in_force.end(), [](const AlarmEpisode& e) { return !e.end; });
        if (alarm || !archive.rows(serial, now - DAY_MINUTES, now + 1).empty()) recent.push_back(serial);
    }
    return recent;
}

