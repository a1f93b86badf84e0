#pragma once
// An alarm's episode as the archive keeps it: which instrument, which kind and how severe,
// when it began and ended, and the figure that raised it. Kept in a table of its own beside
// the minutes, so that an alarm is raised once per episode across restarts of the program and
// every reader of the archive (the barograph, the bridge, the web page) sees the same ones.

#include <cstdint>
#include <optional>
#include <string_view>

// Stored as these numbers.
enum class AlarmKind : std::int32_t {
    STORM = 0,         // the pressure fell fast over three hours
    RAPID_RISE = 1,    // the pressure rose fast over three hours
    DATA_STOPPED = 2,  // no good reading for a while although the program runs
    HIGH = 3,          // the pressure above the user's threshold
    LOW = 4,           // the pressure below the user's threshold
};
constexpr AlarmKind ALARM_KINDS[] = {AlarmKind::STORM, AlarmKind::RAPID_RISE, AlarmKind::DATA_STOPPED, AlarmKind::HIGH,
                                     AlarmKind::LOW};

// Stored as these numbers; the journal's priority and the notification's urgency follow it.
enum class AlarmLevel : std::int32_t { WARNING = 1, CRITICAL = 2 };

struct AlarmEpisode {
    std::uint32_t serial = 0;  // the instrument; for data stopped, the one last heard (0: none yet)
    AlarmKind kind = AlarmKind::STORM;
    AlarmLevel level = AlarmLevel::WARNING;  // the highest the episode reached
    std::int64_t onset = 0;                  // UTC minute the condition was first seen
    std::optional<std::int64_t> end;         // UTC minute it ended (after its hold); none while in force
    // What raised it (at its highest level): the three-hour change in tenths of hPa (signed)
    // for storm and rise, the pressure in tenths for high and low, the minutes without a good
    // reading for data stopped.
    std::int32_t figure = 0;
    friend bool operator==(const AlarmEpisode&, const AlarmEpisode&) = default;
};

// Short ASCII names used wherever an alarm is named to another program (topics, journal
// fields, the environment of --on-alarm, JSON): "storm", "rapid_rise", "data_stopped",
// "high", "low"; "warning", "critical".
std::string_view alarm_kind_name(AlarmKind kind);
std::string_view alarm_level_name(AlarmLevel level);
