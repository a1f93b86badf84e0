// The alarms' rules played minute by minute over synthetic rows, as the watcher hands them.
#include "weather/alarm_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {
constexpr std::int64_t T0 = 29'000'000;  // a minute in 2025: the fall begins
constexpr std::uint32_t SERIAL = 4242;

using Pressure = std::function<double(std::int64_t minute)>;  // hPa

// 1010 hPa until T0, a fall of 7 hPa over the next three hours, then steady at 1003.
double storm(std::int64_t m) {
    if (m <= T0) return 1010.0;
    if (m >= T0 + 180) return 1003.0;
    return 1010.0 - 7.0 * static_cast<double>(m - T0) / 180.0;
}

AlarmMinute minute_of(const Pressure& pressure, std::int64_t m, std::optional<std::int64_t> last_good,
                      std::int64_t run_started) {
    AlarmMinute input{m, SERIAL, {}, last_good, run_started};
    for (std::int64_t k = m - ALARM_ROWS_MINUTES; k <= m; ++k) {
        const auto tenths = static_cast<std::int32_t>(std::lround(pressure(k) * 10));
        input.rows.push_back({k, tenths, tenths, tenths, 10, RowSource::LIVE});
    }
    return input;
}

// Plays [first, end) with a good reading every minute; the rules rebuilt from their episodes in
// force at each minute of `restarts`.
std::vector<AlarmEvent> play(const Pressure& pressure, std::int64_t first, std::int64_t end,
                             const std::vector<std::int64_t>& restarts = {}, AlarmSettings settings = {}) {
    std::vector<AlarmEvent> events;
    AlarmRules rules(settings);
    std::int64_t started = first;
    for (std::int64_t m = first; m < end; ++m) {
        if (std::find(restarts.begin(), restarts.end(), m) != restarts.end()) {
            const std::vector<AlarmEpisode> kept = rules.in_force();
            rules = AlarmRules(settings);
            rules.take_over(kept);
            started = m;
        }
        for (const AlarmEvent& event : rules.judge(minute_of(pressure, m, m, started))) events.push_back(event);
    }
    return events;
}

std::string describe(const std::vector<AlarmEvent>& events) {
    std::string text;
    for (const AlarmEvent& e : events)
        text += std::to_string(static_cast<int>(e.change)) + " " + std::string(alarm_kind_name(e.episode.kind)) + " " +
                std::string(alarm_level_name(e.episode.level)) + " at " + std::to_string(e.episode.onset - T0) +
                (e.episode.end ? " end " + std::to_string(*e.episode.end - T0) : "") + "\n";
    return text;
}
}  // namespace

// A fall of 7 hPa in three hours: a warning once the fall reaches 3.0 hPa, critical at 6.0,
// and the end once the fall has been under 3.0 hPa for the 30 minutes' hold.
TEST(AlarmRules, AStormRisesToCriticalAndEndsAfterTheHold) {
    const std::vector<AlarmEvent> events = play(storm, T0 - 10, T0 + 400);
    ASSERT_EQ(events.size(), 3u) << describe(events);
    EXPECT_EQ(events[0].change, AlarmEvent::Change::ONSET);
    EXPECT_EQ(events[0].episode.kind, AlarmKind::STORM);
    EXPECT_EQ(events[0].episode.level, AlarmLevel::WARNING);
    EXPECT_EQ(events[0].episode.serial, SERIAL);
    EXPECT_LE(events[0].episode.figure, -30);
    // 3.0 of the 7 hPa fall, three-hour windows apart: about 77 minutes into the fall.
    EXPECT_NEAR(static_cast<double>(events[0].episode.onset - T0), 77, 5);
    EXPECT_EQ(events[1].change, AlarmEvent::Change::RAISED);
    EXPECT_EQ(events[1].episode.level, AlarmLevel::CRITICAL);
    EXPECT_EQ(events[1].episode.onset, events[0].episode.onset);
    EXPECT_LE(events[1].episode.figure, -60);
    EXPECT_FALSE(events[1].episode.end);
    EXPECT_EQ(events[2].change, AlarmEvent::Change::ENDED);
    EXPECT_EQ(events[2].episode.level, AlarmLevel::CRITICAL);
    // The three-hour fall drops under 3.0 hPa about 288 minutes in (the ten-minute means lag
    // their windows' ends); the hold adds 30.
    ASSERT_TRUE(events[2].episode.end);
    EXPECT_NEAR(static_cast<double>(*events[2].episode.end - T0), 288 + 30, 3);
}

// Rebuilt from the episodes in force (as the watcher is from the archive at a start), the
// rules raise nothing twice: the events of a run restarted during the warning and again
// during the critical level are those of one run. A restart during the hold counts the hold
// anew from its first minute.
TEST(AlarmRules, ARestartRaisesNothingTwice) {
    const std::vector<AlarmEvent> whole = play(storm, T0 - 10, T0 + 400);
    ASSERT_EQ(whole.size(), 3u);
    for (const std::vector<std::int64_t>& restarts :
         {std::vector<std::int64_t>{T0 + 120}, {T0 + 200}, {T0 + 120, T0 + 200, T0 + 250}}) {
        EXPECT_EQ(play(storm, T0 - 10, T0 + 400, restarts), whole) << restarts.size() << " " << restarts.front() - T0;
    }
    const std::vector<AlarmEvent> during_hold = play(storm, T0 - 10, T0 + 400, {T0 + 300});
    ASSERT_EQ(during_hold.size(), 3u);
    EXPECT_EQ(during_hold[2].episode.onset, whole[2].episode.onset);
    EXPECT_EQ(*during_hold[2].episode.end, T0 + 300 + 30);
}

// A fall wavering about the warning's threshold keeps one episode, which ends 30 minutes
// after the fall last reached it; the wavering itself never ends it.
TEST(AlarmRules, NoFlappingAboutAThreshold) {
    // The newest ten minutes 2.9 or 3.1 hPa below the rest, by turns, for two hours.
    const auto wavering = [](std::int64_t now) {
        return [now](std::int64_t m) {
            if (m < now - 9) return 1010.0;
            if (now > T0 + 120) return 1009.0;
            return now % 2 ? 1006.9 : 1007.1;
        };
    };
    AlarmRules rules({});
    std::vector<AlarmEvent> events;
    for (std::int64_t m = T0; m < T0 + 200; ++m)
        for (const AlarmEvent& event : rules.judge(minute_of(wavering(m), m, m, T0))) events.push_back(event);
    ASSERT_EQ(events.size(), 2u) << describe(events);
    EXPECT_EQ(events[0].change, AlarmEvent::Change::ONSET);
    EXPECT_EQ(events[1].change, AlarmEvent::Change::ENDED);
    // The last minute at 3.1 hPa is T0 + 119; absent from T0 + 120 on, for 30 minutes.
    EXPECT_EQ(*events[1].episode.end, T0 + 150);
}

// Data stopped: on after 10 minutes without a good reading (from the start of the run before
// the first), off at the first good reading, with no hold; one taken over at a start stays,
// silently, until a good reading of this run.
TEST(AlarmRules, DataStoppedOnAfterTheSilenceOffAtTheFirstGoodReading) {
    const auto flat = [](std::int64_t) { return 1010.0; };
    AlarmRules rules({});
    std::vector<AlarmEvent> events;
    const auto at = [&](std::int64_t m, std::optional<std::int64_t> last_good, std::int64_t started) {
        const auto changed = rules.judge(minute_of(flat, m, last_good, started));
        events.insert(events.end(), changed.begin(), changed.end());
        return changed.size();
    };
    for (std::int64_t m = T0; m < T0 + 9; ++m) EXPECT_EQ(at(m, std::nullopt, T0), 0u) << m - T0;
    ASSERT_EQ(at(T0 + 10, std::nullopt, T0), 1u) << "10 minutes since the start with no reading";
    EXPECT_EQ(events.back().change, AlarmEvent::Change::ONSET);
    EXPECT_EQ(events.back().episode.kind, AlarmKind::DATA_STOPPED);
    EXPECT_EQ(events.back().episode.figure, 10);
    ASSERT_EQ(at(T0 + 12, T0 + 12, T0), 1u) << "the first good reading ends it";
    EXPECT_EQ(events.back().change, AlarmEvent::Change::ENDED);
    EXPECT_EQ(*events.back().episode.end, T0 + 12);
    // Readings until T0 + 20, then silence.
    for (std::int64_t m = T0 + 13; m <= T0 + 29; ++m) EXPECT_EQ(at(m, std::min(m, T0 + 20), T0), 0u) << m - T0;
    ASSERT_EQ(at(T0 + 30, T0 + 20, T0), 1u);
    EXPECT_EQ(events.back().episode.onset, T0 + 30);
    EXPECT_EQ(at(T0 + 31, T0 + 20, T0), 0u) << "raised once";

    // A restart during the silence: the episode is taken over and says nothing until a reading.
    const std::vector<AlarmEpisode> kept = rules.in_force();
    ASSERT_EQ(kept.size(), 1u);
    rules = AlarmRules({});
    rules.take_over(kept);
    for (std::int64_t m = T0 + 40; m < T0 + 60; ++m) EXPECT_EQ(at(m, std::nullopt, T0 + 40), 0u) << m - T0;
    ASSERT_EQ(at(T0 + 60, T0 + 60, T0 + 40), 1u);
    EXPECT_EQ(events.back().change, AlarmEvent::Change::ENDED);
    EXPECT_EQ(events.back().episode.onset, T0 + 30);
}

// The rapid rise and the user's thresholds, each on its own; off, nothing.
TEST(AlarmRules, RiseHighAndLow) {
    const auto rise = [](std::int64_t m) { return m <= T0 ? 1000.0 : m >= T0 + 180 ? 1007.0 : 1000.0 + 7.0 * (m - T0) / 180.0; };
    struct Case {
        const char* what;
        AlarmSettings settings;
        std::vector<AlarmKind> raised;
    };
    AlarmSettings high_low;
    high_low.rapid_rise = false;
    high_low.high_tenths = 10050;  // crossed on the way up
    high_low.low_tenths = 10020;   // left on the way up
    AlarmSettings none;
    none.rapid_rise = false;
    none.data_stopped = false;
    const std::vector<Case> cases = {
        {"a rise of 7 hPa", {}, {AlarmKind::RAPID_RISE}},
        {"above the high, then no longer below the low", high_low, {AlarmKind::LOW, AlarmKind::HIGH}},
        {"everything off", none, {}},
    };
    for (const Case& c : cases) {
        std::vector<AlarmKind> raised;
        for (const AlarmEvent& e : play(rise, T0 - 10, T0 + 200, {}, c.settings))
            if (e.change == AlarmEvent::Change::ONSET) raised.push_back(e.episode.kind);
        EXPECT_EQ(raised, c.raised) << c.what;
    }
}
