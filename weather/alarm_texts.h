#pragma once
// What a person reads of an alarm, in Polish, the same on the desktop's notification, the
// status line, the barograph's panel and the journal: a short summary ("Burza: spadek
// ciśnienia o 6,4 hPa w 3 h") and a body with the instrument and the time of onset.

#include <string>

#include "archive/alarm_episodes.h"

// `decimal_separator`: the locale's (the journal and other programs use ".").
std::string alarm_summary(const AlarmEpisode& episode, const std::string& decimal_separator);
std::string alarm_body(const AlarmEpisode& episode, const std::string& decimal_separator);
