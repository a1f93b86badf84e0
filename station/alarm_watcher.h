#pragma once
// The alarm watcher: once a minute, on a thread of its own, it reads the last hours of the
// instrument's minutes from the archive, adds the minutes heard live that the archive does not
// hold yet, judges them by the alarms' rules and keeps each episode in the archive. What
// changed goes to the station's front-end as an AlarmEvent. It never takes the state lock
// while it reads or writes, and never waits on the link: a stalled archive disk delays an
// alarm and stops nothing else.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/alarm_episodes.h"
#include "link/communication_thread.h"
#include "weather/alarm_rules.h"
#include "weather/alarm_settings.h"

// AlarmEvent, what changed, is the rules' (weather/alarm_rules.h).

struct AlarmWatcherOptions {
    // The archive's file; empty: none, and data stopped is judged from the live readings alone.
    std::string archive_path;
    AlarmSettings settings;
    // The computer's clock in UTC milliseconds; empty: utc_now_ms. Tests move it on by minutes.
    std::function<std::int64_t()> clock;
    // What changed, and the episodes in force after it; on the watcher's thread, with the
    // watcher's own lock held (so never after stop()): it must only hand them on. Called after
    // the first judgement even when nothing changed, and after every change.
    std::function<void(const std::vector<AlarmEvent>& events, const std::vector<AlarmEpisode>& in_force)> deliver;
};

class AlarmWatcher {
public:
    // Starts the thread; it judges at once, then at each minute of the computer's clock, when
    // an instrument is first heard, and at the first good reading while data stopped is on.
    explicit AlarmWatcher(AlarmWatcherOptions options);
    // Stops the thread: it is waited for a second, then left behind in a disk that does not
    // answer (it touches nothing of the program's once it comes back).
    ~AlarmWatcher();
    AlarmWatcher(const AlarmWatcher&) = delete;
    AlarmWatcher& operator=(const AlarmWatcher&) = delete;

    // The observer beside the link that hands the watcher each cycle's record: it copies a few
    // numbers under the watcher's lock and never waits for the watcher's thread.
    std::unique_ptr<CycleObserver> observer();
    // Judges at once, whatever the minute (the clock moved on in a test).
    void judge_now();
    // The settings of the next judgement, made at once (the user changed them).
    void set_settings(const AlarmSettings& settings);
    // Asks the thread to stop without waiting for it; nothing is delivered after it returns.
    void stop();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};
