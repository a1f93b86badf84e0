/*
 * Turns an alarm event into named environment variables and starts the --on-alarm command with
 * them, never waiting for it. alarm_variables builds the pairs from the event's episode, and
 * alarm_figure_text gives the figure in a person's unit. AlarmCommand::run lays those pairs over
 * the process's own environment, resets the signal state, sends /dev/null to standard input and
 * spawns the program, keeping its pid in running_. reap, called at the start of each run and by
 * the destructor, removes the pids of commands that have ended, so the list holds only those still
 * running.
 */
#include "tools/vt310d/alarm_command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/civil_time.h"
#include "weather/alarm_texts.h"

extern char** environ;

const char* alarm_change_name(AlarmEvent::Change change) {
    switch (change) {
    case AlarmEvent::Change::ONSET: return "onset";
    case AlarmEvent::Change::RAISED: return "raised";
    case AlarmEvent::Change::ENDED: return "ended";
    }
    // Reached only for a value outside the three enumerators, which is named "onset".
    return "onset";
}

std::string alarm_figure_text(const AlarmEpisode& episode) {
    // For data stopped the figure is whole minutes, so 15 gives "15".
    if (episode.kind == AlarmKind::DATA_STOPPED) return std::to_string(episode.figure);
    char digits[32];
    // Other figures are tenths of hPa: -64 gives -6.4 and "-6.4", and 10320 gives "1032.0". If the
    // conversion fails, the variable's value is empty.
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, static_cast<double>(episode.figure) / 10.0,
                                            std::chars_format::fixed, 1);
    return error == std::errc() ? std::string(digits, end) : std::string();
}

AlarmVariables alarm_variables(const AlarmEvent& event) {
    const AlarmEpisode& episode = event.episode;
    AlarmVariables variables = {
        {"VT310_ALARM_EVENT", alarm_change_name(event.change)},
        {"VT310_ALARM", std::string(alarm_kind_name(episode.kind))},
        {"VT310_ALARM_LEVEL", std::string(alarm_level_name(episode.level))},
        {"VT310_ALARM_FIGURE", alarm_figure_text(episode)},
    };
    // A serial of 0 means no instrument was heard, so the variable is left out rather than set to
    // "0".
    if (episode.serial != 0) variables.emplace_back("VT310_SERIAL", std::to_string(episode.serial));
    variables.emplace_back("VT310_ALARM_ONSET", utc_minute_iso(episode.onset));
    if (episode.end) variables.emplace_back("VT310_ALARM_END", utc_minute_iso(*episode.end));
    variables.emplace_back("VT310_ALARM_SUMMARY", alarm_summary(episode, "."));
    variables.emplace_back("VT310_ALARM_BODY", alarm_body(episode, "."));
    return variables;
}

AlarmCommand::~AlarmCommand() { reap(); }

std::string AlarmCommand::run(const AlarmVariables& variables) {
    // Collecting ended commands first keeps running_ from growing with one pid per alarm.
    reap();
    // With no words, argv[0] would be the null pointer.
    if (words_.empty()) return "no command";
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        // The alarm's own variables are the alarm's, whatever the logger was started with.
        const bool ours = std::strncmp(*entry, "VT310_ALARM", 11) == 0 || std::strncmp(*entry, "VT310_SERIAL=", 13) == 0;
        if (!ours) environment.emplace_back(*entry);
    }
    // The inherited names were dropped above, so each of these names appears exactly once.
    for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    // argv and envp point into words_ and environment, which must outlive the spawn call.
    for (std::string& word : words_) argv.push_back(word.data());
    argv.push_back(nullptr);
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // The logger blocks its closing signals (it reads them from a descriptor) and ignores
    // SIGPIPE: a command would inherit both, and then neither stop on SIGTERM nor end on a
    // closed pipe as programs expect.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int number : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, number);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Its own process group: a terminal's Ctrl+C meant for the logger does not reach it.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Only standard input is replaced; standard output and error are inherited from the logger.
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    // posix_spawnp searches PATH when argv[0] has no slash, and it returns an error number instead
    // of setting errno.
    const int error = posix_spawnp(&pid, argv[0], &files, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return std::strerror(error);
    running_.push_back(pid);
    return {};
}

std::size_t AlarmCommand::reap() {
    // waitpid with WNOHANG returns 0 while the child runs, so that pid is kept. A pid that ended,
    // or that is no longer our child (ECHILD), is dropped so it is not polled forever.
    std::erase_if(running_, [](pid_t pid) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        return ended == pid || (ended < 0 && errno == ECHILD);
    });
    return running_.size();
}
