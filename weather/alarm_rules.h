#pragma once
// The alarms' rules apart from any thread, file or clock: each minute the watcher hands them
// the instrument's rows and the time of the last good reading, and they say which episodes
// began, rose to a higher level or ended. An episode is raised once: the episodes the archive
// holds as still in force at a start are taken over, so a restart raises nothing twice.
//
// - storm: the three-hour change (nearest_three_hour_tendency: each of its three ten-minute
//   means from the nearest window within TENDENCY_MARGIN_MINUTES of where it belongs) a fall
//   of storm_warning_tenths or more: a warning; storm_critical_tenths or more: critical (an
//   episode at a warning that reaches the critical fall is raised again, and stays critical);
// - rapid rise: a rise of rise_tenths or more: a warning;
// - high, low: the newest row of the last ten minutes above high_tenths or below low_tenths;
// - data stopped: no good reading for stopped_minutes while the program runs (counted from the
//   run's start until the first good reading): ends at the next good reading, with no hold.
// The others end only once their condition has been absent for hold_minutes without a break,
// so a change wavering about a threshold keeps one episode. A condition that cannot be judged
// (the archive lacks the hours) counts as absent. An episode taken over at a start ends after
// its condition was absent for the hold counted from the first minute this run judged it; one
// of data stopped ends at the first good reading of this run.

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "archive/alarm_episodes.h"
#include "archive/archive_rows.h"
#include "weather/alarm_settings.h"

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

// The minutes of rows before `now` the rules need: the three hours, the margin and a window.
constexpr std::int64_t ALARM_ROWS_MINUTES = 180 + 30 + 10;

struct AlarmMinute {
    std::int64_t minute = 0;    // UTC minute being judged
    std::uint32_t serial = 0;   // the instrument the rows are of; 0: none heard yet
    std::vector<MinuteRow> rows;  // its rows up to `minute`, oldest first (ALARM_ROWS_MINUTES at least)
    // The UTC minute of the last good reading of this run, none before the first; silence is
    // counted from the run's start until then.
    std::optional<std::int64_t> last_good;
    std::int64_t run_started = 0;  // UTC minute
};

class AlarmRules {
public:
    explicit AlarmRules(AlarmSettings settings);
    // Episodes in force found in the archive at a start: taken over silently.
    void take_over(const std::vector<AlarmEpisode>& episodes);
    // What changed at this minute, in the order of kinds.
    std::vector<AlarmEvent> judge(const AlarmMinute& input);
    // The episodes in force, oldest onset first.
    std::vector<AlarmEpisode> in_force() const;
    // New settings from the next judgement on. An episode of a kind turned off ends as any
    // whose condition is gone: after the hold, so that switching back on does not raise it anew.
    void set_settings(const AlarmSettings& settings) { settings_ = settings; }

private:
    struct Track {
        AlarmEpisode episode;
        std::optional<std::int64_t> absent_since;  // first minute of the absence going on
        std::optional<std::int64_t> good_at_open;  // data stopped: the last good reading then
    };
    // Condition of a kind at this minute: the level and figure, none when absent.
    struct Condition {
        AlarmLevel level;
        std::int32_t figure;
    };
    void step(std::uint32_t serial, AlarmKind kind, std::optional<Condition> condition, std::int64_t minute,
              std::vector<AlarmEvent>& events);

    AlarmSettings settings_;
    // Keyed by instrument and kind; data stopped is kept under serial 0, whichever it names.
    std::map<std::pair<std::uint32_t, AlarmKind>, Track> open_;
};
