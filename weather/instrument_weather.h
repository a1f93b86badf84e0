#pragma once
// What a program beside the logger tells of an instrument from the archive: its three-hour
// tendency and its newest alarm of each kind. The MQTT bridge and the web page read the same.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_rows.h"
#include "weather/tendency.h"

struct InstrumentWeather {
    std::uint32_t serial = 0;
    std::optional<TendencySpan> tendency;
    std::string why;  // why there is no tendency
    // The newest episode of each kind (indexed by AlarmKind) within the last day, or one still
    // in force however old.
    std::array<std::optional<AlarmEpisode>, std::size(ALARM_KINDS)> newest;
};

// The instrument's weather at the UTC minute `now` from `archive`.
InstrumentWeather read_weather(ArchiveRows& archive, std::uint32_t serial, std::int64_t now);
// The instruments of `archive` heard within the last day, or with an alarm in force.
std::vector<std::uint32_t> recent_instruments(ArchiveRows& archive, std::int64_t now);

