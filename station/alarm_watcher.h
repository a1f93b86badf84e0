#pragma once
// The alarm watcher: once a minute, on a thread of its own, it reads the last hours of the
// instrument's minutes from the archive, adds the minutes heard live that the archive does not
// hold yet, judges them by the alarms' rules and keeps each episode in the archive. What
// changed goes to the station's front-end as an AlarmEvent. It never takes the state lock
// while it reads or writes, and never waits on the link: a stalled archive disk delays an
// alarm and stops nothing else.

#include <cstdint>
#include <vector>

#include "archive/alarm_episodes.h"
#include "weather/alarm_rules.h"

// AlarmEvent, what changed, is the rules' (weather/alarm_rules.h).
