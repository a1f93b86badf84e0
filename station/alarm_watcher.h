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

struct AlarmEvent {
    enum class Change {
        ONSET,   // a new episode: raised
        RAISED,  // an episode in force reached a higher level: raised again
        ENDED,   // its condition was absent for the hold (data stopped: a good reading came)
    };
    Change change = Change::ONSET;
    AlarmEpisode episode;  // as it stands after the change
    friend bool operator==(const AlarmEvent&, const AlarmEvent&) = default;
};
