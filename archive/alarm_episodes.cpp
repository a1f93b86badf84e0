/*
 * Maps alarm kinds and levels to the short ASCII names that other programs see.
 */
#include "archive/alarm_episodes.h"

std::string_view alarm_kind_name(AlarmKind kind) {
    switch (kind) {
    case AlarmKind::STORM: return "storm";
    case AlarmKind::RAPID_RISE: return "rapid_rise";
    case AlarmKind::DATA_STOPPED: return "data_stopped";
    case AlarmKind::HIGH: return "high";
    case AlarmKind::LOW: return "low";
    }
    // Reached only by a number outside the five enumerators, which the switch does not cover.
    return "unknown";
}

std::string_view alarm_level_name(AlarmLevel level) {
    return level == AlarmLevel::CRITICAL ? "critical" : "warning";
}
