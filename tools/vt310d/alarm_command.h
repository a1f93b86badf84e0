#pragma once
// What vt310d tells of an alarm outside the journal: the alarm as variables for the command
// given with --on-alarm (mail, a pager), and that command started without a shell and never
// waited for: a command that hangs holds neither the logger nor its end.

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "station/alarm_watcher.h"

using AlarmVariables = std::vector<std::pair<std::string, std::string>>;

// "onset", "raised", "ended".
const char* alarm_change_name(AlarmEvent::Change change);
// The figure in the unit a person reads: hPa with a point for a change or a pressure
// ("-6.4", "1032.0"), whole minutes for data stopped.
std::string alarm_figure_text(const AlarmEpisode& episode);
// A UTC minute as "2026-12-14T03:05:00Z".
std::string utc_minute_text(std::int64_t minute);

// VT310_ALARM_EVENT, VT310_ALARM (the kind), VT310_ALARM_LEVEL, VT310_ALARM_FIGURE,
// VT310_SERIAL (none while no instrument was heard), VT310_ALARM_ONSET, VT310_ALARM_END (when
// it ended), VT310_ALARM_SUMMARY and VT310_ALARM_BODY (the texts a person reads).
AlarmVariables alarm_variables(const AlarmEvent& event);

class AlarmCommand {
public:
    // `words`: the program (found on PATH when it names no folder) and its arguments.
    explicit AlarmCommand(std::vector<std::string> words) : words_(std::move(words)) {}
    ~AlarmCommand();  // those still running are left to run; init reaps them after us
    AlarmCommand(const AlarmCommand&) = delete;
    AlarmCommand& operator=(const AlarmCommand&) = delete;

    // Starts the command with the alarm in its environment, over the program's own; standard
    // input from /dev/null, its output where the logger's errors go, no signal blocked or
    // ignored. Empty when it started, else why not.
    std::string run(const AlarmVariables& variables);
    // Collects the commands that ended, never waiting; how many still run.
    std::size_t reap();

private:
    std::vector<std::string> words_;
    std::vector<pid_t> running_;
};
