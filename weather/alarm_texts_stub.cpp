#include "weather/alarm_texts.h"

// A stand-in until the texts are written.
std::string alarm_summary(const AlarmEpisode& episode, const std::string&) { return std::string(alarm_kind_name(episode.kind)); }
std::string alarm_body(const AlarmEpisode& episode, const std::string&) { return std::to_string(episode.serial); }
