/*
 * Turns each minute's pressure rows into alarm episodes keyed by instrument serial and kind, and
 * reports each onset, raise and end. judge works out the storm, rapid rise, high and low
 * conditions from the three-hour tendency and the newest recent row. step then opens, raises or
 * ends the matching episode, ending it only after hold_minutes without the condition. The
 * data-stopped episode is kept under key 0 whatever serial it carries. take_over loads open
 * episodes from stored ones, and in_force lists the open ones by onset.
 */
#include "weather/alarm_rules.h"

#include <algorithm>

#include "weather/tendency.h"

namespace {
// How old the newest row may be for high and low to judge it.
constexpr std::int64_t PRESSURE_FRESH_MINUTES = 10;
}  // namespace

AlarmRules::AlarmRules(AlarmSettings settings) : settings_(settings) {}

void AlarmRules::take_over(const std::vector<AlarmEpisode>& episodes) {
    for (const AlarmEpisode& episode : episodes) {
        if (episode.end) continue;
        // Key 0 makes a taken-over data-stopped episode the one judge finds, whichever instrument
        // wrote it.
        const std::uint32_t key = episode.kind == AlarmKind::DATA_STOPPED ? 0 : episode.serial;
        // The episode starts with no absence count and no last-good minute, so the first good
        // reading judge receives ends a taken-over data-stopped episode.
        auto [at, added] = open_.try_emplace({key, episode.kind}, Track{episode, std::nullopt, std::nullopt});
        // Two of one kind in force (two programs wrote the file): the older one stands.
        if (!added && episode.onset < at->second.episode.onset) at->second.episode = episode;
    }
}

void AlarmRules::step(std::uint32_t serial, AlarmKind kind, std::optional<Condition> condition, std::int64_t minute,
                      std::vector<AlarmEvent>& events) {
    const auto at = open_.find({serial, kind});
    if (condition) {
        if (at == open_.end()) {
            AlarmEpisode episode{serial, kind, condition->level, minute, std::nullopt, condition->figure};
            open_.emplace(std::pair{serial, kind}, Track{episode, std::nullopt, std::nullopt});
            events.push_back({AlarmEvent::Change::ONSET, episode});
            return;
        }
        Track& track = at->second;
        // Any minute with the condition present restarts the hold count.
        track.absent_since.reset();
        // The level only rises; a lower level leaves the episode and its figure as they are.
        if (condition->level > track.episode.level) {
            track.episode.level = condition->level;
            track.episode.figure = condition->figure;
            events.push_back({AlarmEvent::Change::RAISED, track.episode});
        }
        return;
    }
    if (at == open_.end()) return;
    Track& track = at->second;
    if (!track.absent_since) track.absent_since = minute;
    // With hold_minutes 30 and an absence from minute 100, minute 129 gives 29 and the episode
    // stays; minute 130 ends it with end 130.
    if (minute - *track.absent_since < settings_.hold_minutes) return;
    track.episode.end = minute;
    events.push_back({AlarmEvent::Change::ENDED, track.episode});
    open_.erase(at);
}

std::vector<AlarmEvent> AlarmRules::judge(const AlarmMinute& input) {
    std::vector<AlarmEvent> events;
    const std::uint32_t serial = input.serial;
    std::optional<Condition> storm, rise, high, low;
    // For serial 0 no condition is worked out, so its open episodes are all stepped as absent.
    if (serial != 0) {
        if (const auto span = nearest_three_hour_tendency(input.rows, input.minute)) {
            // A fall is a negative change: a change of -65 tenths, with a critical threshold of 60
            // and a warning threshold of 30, gives CRITICAL with the figure -65.
            const std::int32_t fall = -span->change;
            if (settings_.storm && fall >= settings_.storm_critical_tenths)
                storm = Condition{AlarmLevel::CRITICAL, span->change};
            else if (settings_.storm && fall >= settings_.storm_warning_tenths)
                storm = Condition{AlarmLevel::WARNING, span->change};
            if (settings_.rapid_rise && span->change >= settings_.rise_tenths)
                rise = Condition{AlarmLevel::WARNING, span->change};
        }
        const auto newest = std::find_if(input.rows.rbegin(), input.rows.rend(),
                                         [&](const MinuteRow& row) { return row.minute <= input.minute; });
        // At minute 200, a newest row at 191 is judged (a gap of 9); a row at 190 is not, so high
        // and low then count as absent.
        if (newest != input.rows.rend() && input.minute - newest->minute < PRESSURE_FRESH_MINUTES) {
            if (settings_.high_tenths && newest->mean > *settings_.high_tenths)
                high = Condition{AlarmLevel::WARNING, newest->mean};
            if (settings_.low_tenths && newest->mean < *settings_.low_tenths)
                low = Condition{AlarmLevel::WARNING, newest->mean};
        }
    }
    step(serial, AlarmKind::STORM, storm, input.minute, events);
    step(serial, AlarmKind::RAPID_RISE, rise, input.minute, events);
    step(serial, AlarmKind::HIGH, high, input.minute, events);
    step(serial, AlarmKind::LOW, low, input.minute, events);
    // Episodes of another instrument than the one heard now: nothing judges them present.
    std::vector<std::pair<std::uint32_t, AlarmKind>> others;
    // The keys are gathered first because step can erase entries from open_, which would break
    // this loop.
    for (const auto& [key, track] : open_)
        if (key.first != serial && key.second != AlarmKind::DATA_STOPPED) others.push_back(key);
    for (const auto& [other, kind] : others) step(other, kind, std::nullopt, input.minute, events);

    // Data stopped: silence counted from the last good reading, or from the start before one.
    const auto stopped = open_.find({0, AlarmKind::DATA_STOPPED});
    if (stopped != open_.end()) {
        Track& track = stopped->second;
        // Only a good reading newer than the one known at onset ends the episode; the end is that
        // reading's minute, but never earlier than the onset.
        if (input.last_good && (!track.good_at_open || *input.last_good > *track.good_at_open)) {
            track.episode.end = std::max(*input.last_good, track.episode.onset);
            events.push_back({AlarmEvent::Change::ENDED, track.episode});
            open_.erase(stopped);
        }
        // While the episode is open, no second onset is judged.
        return events;
    }
    // With run_started 0, no good reading yet and minute 10, silent is 10, which meets
    // stopped_minutes 10 and opens the episode with the figure 10.
    const std::int64_t silent = input.minute - input.last_good.value_or(input.run_started);
    if (settings_.data_stopped && silent >= settings_.stopped_minutes) {
        AlarmEpisode episode{serial, AlarmKind::DATA_STOPPED, AlarmLevel::WARNING, input.minute, std::nullopt,
                             static_cast<std::int32_t>(silent)};
        open_.emplace(std::pair{std::uint32_t{0}, AlarmKind::DATA_STOPPED}, Track{episode, std::nullopt, input.last_good});
        events.push_back({AlarmEvent::Change::ONSET, episode});
    }
    return events;
}

std::vector<AlarmEpisode> AlarmRules::in_force() const {
    std::vector<AlarmEpisode> episodes;
    for (const auto& [key, track] : open_) episodes.push_back(track.episode);
    // The stable sort keeps the map's order among episodes with equal onsets.
    std::stable_sort(episodes.begin(), episodes.end(),
                     [](const AlarmEpisode& a, const AlarmEpisode& b) { return a.onset < b.onset; });
    return episodes;
}
