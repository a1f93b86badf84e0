#include "tools/vt310d/logger.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "archive/archive_place.h"
#include "archive/archive_writer.h"
#include "ipc/descriptor_watch.h"
#include "link/ports.h"
#include "logging/log_file.h"
#include "platform/message_box.h"
#include "platform/serial_port.h"
#include "platform/windowless.h"
#include "settings/registry_settings.h"
#include "state/messages.h"
#include "state/reading_presentation.h"
#include "station/station.h"
#include "weather/alarm_texts.h"
#include "tools/vt310d/alarm_command.h"
#include "tools/vt310d/journal.h"
#include "tools/vt310d/port_check.h"
#include "tools/vt310d/service_manager.h"

namespace {
using Clock = std::chrono::steady_clock;

// The link thread's sign of life: it ends a poll cycle or a failed connection attempt every
// few seconds at most, whatever the instrument does, since every read and write it makes has
// a time limit. Only a thread stuck beyond those limits stops telling.
class ProgressObserver final : public CycleObserver {
public:
    explicit ProgressObserver(std::atomic<Clock::rep>& last) : last_(last) {}
    void cycle_ended(const CycleReading&) override { last_.store(Clock::now().time_since_epoch().count()); }

private:
    std::atomic<Clock::rep>& last_;
};

// The journal's priorities (syslog's levels) of what the logger says.
enum class Priority { CRITICAL = 2, ERROR = 3, WARNING = 4, NOTICE = 5, INFO = 6 };

// The service manager names the journal's stream in JOURNAL_STREAM ("device:inode") when it
// connected standard error to it: the journal then stamps each line with the program's name
// itself, and takes the line's priority from a "<N>" in front of it, so that
// `journalctl -p warning` finds the lost instrument and the file that cannot be written.
bool is_journal_stream(std::FILE* err) {
    const char* stream = std::getenv("JOURNAL_STREAM");
    unsigned long long device = 0, inode = 0;
    struct stat file {};
    return stream && std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 && ::fstat(::fileno(err), &file) == 0 &&
           file.st_dev == device && file.st_ino == inode;
}

// A status line tells of a fault by the word behind it: a status that names a condition other
// than the wait, or a log result other than success.
Priority priority_of_line(int item, std::uint32_t status, std::uint32_t log_result) {
    const bool fault = item == ITEM_STATUS ? status_names_a_fault(status) : log_result != LOG_OK;
    return fault ? Priority::WARNING : Priority::INFO;
}

// Without windows a box cannot be asked: each takes the answer that loses nothing, the
// default "Nie" of a question whose "Tak" would destroy data (an existing log file is
// appended to), else "Anuluj" or the only button.
int answer_safely(const MessageBoxRequest& request) {
    switch (request.flags & 0xF) {
    case MB_OK: return IDOK;
    case MB_YESNO: return IDNO;
    default: return request.flags & MB_DEFBUTTON2 ? IDNO : IDCANCEL;
    }
}

const char* signal_name(std::uint32_t number) {
    switch (number) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

class Logger {
public:
    explicit Logger(std::FILE* err) : err_(err), journal_(is_journal_stream(err)) {}
    int run(const DaemonOptions& options, int signal_descriptor);

private:
    // In the journal, the line carries the instrument identified now (VT310_SERIAL) and, for a
    // status line, the status word it tells (VT310_STATUS).
    // An alarm's line carries its own fields instead (`extra`, VT310_SERIAL among them).
    void say(const std::string& line, Priority priority = Priority::INFO,
             std::optional<std::uint32_t> status = std::nullopt, const JournalFields& extra = {}) {
        if (journal_) {
            JournalFields fields = {{"MESSAGE", line},
                                    {"PRIORITY", std::to_string(static_cast<int>(priority))},
                                    {"SYSLOG_IDENTIFIER", "vt310d"}};
            if (serial_number_ && extra.empty()) fields.emplace_back("VT310_SERIAL", std::to_string(*serial_number_));
            if (status) fields.emplace_back("VT310_STATUS", std::to_string(*status));
            fields.insert(fields.end(), extra.begin(), extra.end());
            if (!journal_socket_.send(fields)) std::fprintf(err_, "<%d>%s\n", static_cast<int>(priority), line.c_str());
        } else {
            std::fprintf(err_, "vt310d: %s\n", line.c_str());
        }
        std::fflush(err_);
    }
    bool start_failed(const std::string& why, const std::string& remedy = {}) {
        say(why, Priority::ERROR);
        if (remedy.empty()) return false;
        if (journal_) {
            say(remedy, Priority::ERROR);
        } else {
            std::fprintf(err_, "%s\n", remedy.c_str());
            std::fflush(err_);
        }
        return false;
    }
    bool prepare(const DaemonOptions& options);
    void open_log();
    void on_message(const WindowMessage& message);
    void identified(std::optional<std::uint32_t> serial_number);
    void on_text(int item, const std::string& text);
    void feed_watchdog();
    void alarm(const AlarmEvent& event);
    std::string status() const;

    std::FILE* err_;
    const bool journal_;  // standard error is the journal's stream
    JournalSocket journal_socket_;
    AppState state_;
    PollLoop loop_;
    ServiceManager manager_;
    std::string port_name_;                       // "COMn (device)"
    std::string log_path_;                        // empty when not logging
    std::optional<std::uint32_t> serial_number_;  // of the instrument identified now
    bool stop_ = false;

    std::mutex texts_lock_;  // the last text of every item, set from the worker threads
    std::string status_text_, log_status_text_;

    std::atomic<Clock::rep> last_progress_{0};

    // What the desktop program runs too: the link with the log and the archive beside it,
    // back-fill (its answers come on this loop like the window's would), publishing.
    Station station_{state_};
    bool backfill_progress_said_ = false;
    std::unique_ptr<AlarmCommand> alarm_command_;  // --on-alarm's
    std::string alarm_program_;
};

// "storm 3.0/6.0 hPa, rapid rise 6.0 hPa, data stopped 10 min, high off, low off"
std::string alarms_line(const AlarmSettings& settings) {
    const auto hpa = [](std::int32_t tenths) {
        AlarmEpisode pressure;
        pressure.kind = AlarmKind::HIGH;
        pressure.figure = tenths;
        return alarm_figure_text(pressure);
    };
    std::string line = "alarms: storm ";
    line += settings.storm ? hpa(settings.storm_warning_tenths) + "/" + hpa(settings.storm_critical_tenths) + " hPa in 3 h"
                           : "off";
    line += ", rapid rise " + (settings.rapid_rise ? hpa(settings.rise_tenths) + " hPa in 3 h" : std::string("off"));
    line += ", data stopped " +
            (settings.data_stopped ? std::to_string(settings.stopped_minutes) + " min" : std::string("off"));
    line += ", high " + (settings.high_tenths ? hpa(*settings.high_tenths) + " hPa" : std::string("off"));
    line += ", low " + (settings.low_tenths ? hpa(*settings.low_tenths) + " hPa" : std::string("off"));
    return line;
}

// An alarm is said at its own priority, with its fields, and handed to --on-alarm's command.
// A warning is the journal's warning and a critical alarm its critical; the end is a notice.
void Logger::alarm(const AlarmEvent& event) {
    const AlarmEpisode& episode = event.episode;
    const Priority priority = event.change == AlarmEvent::Change::ENDED ? Priority::NOTICE
                              : episode.level == AlarmLevel::CRITICAL  ? Priority::CRITICAL
                                                                       : Priority::WARNING;
    const std::string kind(alarm_kind_name(episode.kind)), level(alarm_level_name(episode.level));
    const std::string head = event.change == AlarmEvent::Change::ONSET    ? "alarm " + kind + " (" + level + ")"
                             : event.change == AlarmEvent::Change::RAISED ? "alarm " + kind + " raised to " + level
                                                                          : "alarm " + kind + " ended";
    const AlarmVariables variables = alarm_variables(event);
    JournalFields fields;
    for (const auto& [name, value] : variables)
        if (name != "VT310_ALARM_SUMMARY" && name != "VT310_ALARM_BODY") fields.emplace_back(name, value);
    // The head says it ended; the summary says what it was.
    AlarmEpisode what = episode;
    what.end.reset();
    say(head + ": " + alarm_summary(what, "."), priority, std::nullopt, fields);
    if (!alarm_command_) return;
    if (const std::string why = alarm_command_->run(variables); !why.empty())
        say("the alarm command " + alarm_program_ + " did not start: " + why, Priority::ERROR);
}

bool Logger::prepare(const DaemonOptions& options) {
    set_defaults(state_);
    switch (read_stored_settings(state_)) {
    case SettingsRead::LOADED: break;
    case SettingsRead::NONE:
        say("no stored settings (the desktop program stores them): the defaults and the options hold");
        break;
    case SettingsRead::FAILED: return start_failed("the settings store cannot be read");
    }
    apply_daemon_options(options, state_);
    std::int32_t port;
    {
        std::lock_guard lock(state_.lock);
        port = state_.port_number;
    }
    const std::string device = port_device_path(port);
    if (port == NO_VALUE || device.empty())
        return start_failed(
            port == NO_VALUE ? "no serial port is chosen" : "COM" + std::to_string(port) + " names no device",
            "Give one with --port N, or choose it in the desktop program (Ustawienia, Port szeregowy).");
    port_name_ = port_display_name(port);
    const PortCheck check = check_port(device);
    if (check.outcome == PortCheck::Outcome::REFUSED)
        return start_failed(port_name_ + " cannot be opened: " + check.reason, check.remedy);
    if (check.outcome == PortCheck::Outcome::MISSING) say(port_name_ + " is not there yet: waiting for it", Priority::WARNING);
    return true;
}

// A log file that cannot be opened ends nothing: polling and publishing go on without it.
void Logger::open_log() {
    const bool opened = open_log_file(state_, false) == 1;
    bool enabled;
    std::string path;
    std::uint32_t interval_s;
    LogFormat format;
    {
        // The lines go to a stream that may block (the journal's): never while holding the lock.
        std::lock_guard lock(state_.lock);
        enabled = state_.log_enabled;
        if (!opened) state_.log_enabled = false;
        path = log_file_name(state_);
        interval_s = state_.log_interval_s;
        format = state_.log_format;
    }
    if (!enabled) {
        say("not logging to a file");
        return;
    }
    if (!opened) {
        say("the log file " + path + " cannot be opened: " + log_open_failure() + "; going on without it",
            Priority::ERROR);
        return;
    }
    log_path_ = path;
    say("logging to " + path + " every " + std::to_string(interval_s) + " s (" +
        (format == LogFormat::LIST ? "list" : "text") + ")");
}

std::string Logger::status() const {
    std::string line = serial_number_ ? "polling " + port_name_ + ", VT-310 " + std::to_string(*serial_number_)
                                      : "waiting for the instrument on " + port_name_;
    return line + (log_path_.empty() ? ", not logging" : ", logging to " + log_path_);
}

// The station's subscriptions come after the service followed the instrument, so that what a
// line announces (an instrument identified) is already published when a reader of the
// journal acts on it.
void Logger::on_message(const WindowMessage& message) { station_.message(message); }

void Logger::identified(std::optional<std::uint32_t> serial_number) {
    if (serial_number) {
        serial_number_ = serial_number;
        say("VT-310 " + std::to_string(*serial_number) + " identified on " + port_name_);
    } else if (serial_number_) {
        say("VT-310 " + std::to_string(*serial_number_) + " lost on " + port_name_ + ": reconnecting",
            Priority::WARNING);
    }
    serial_number_ = serial_number;
    manager_.status(status());
}

// Called on the worker threads for every text a window would show. Only the status line
// and the log status line say something a person reads without a window, and only when
// they change, so a line is written per change of state, never per reading.
void Logger::on_text(int item, const std::string& text) {
    std::string* last = item == ITEM_STATUS ? &status_text_ : item == ITEM_LOG_STATUS ? &log_status_text_ : nullptr;
    if (!last) return;
    {
        std::lock_guard lock(texts_lock_);
        if (*last == text) return;
        *last = text;
    }
    std::uint32_t status, log_result;
    {
        std::lock_guard lock(state_.lock);
        status = state_.reading.status;
        log_result = state_.shown_log_result;
    }
    const std::string line = (item == ITEM_STATUS ? "status: " : "log: ") + text;
    const Priority priority = priority_of_line(item, status, log_result);
    const std::optional<std::uint32_t> word = item == ITEM_STATUS ? std::optional(status) : std::nullopt;
    loop_.post([this, line, priority, word] { say(line, priority, word); });
}

// The service manager restarts a service that stops saying it is alive. vt310d says so only
// while the link thread has ended a cycle or a connection attempt within one watchdog
// interval: a thread stuck in a read is restarted, a quiet instrument is not.
void Logger::feed_watchdog() {
    const Clock::time_point last{Clock::duration(last_progress_.load())};
    if (Clock::now() - last <= manager_.watchdog_interval()) manager_.alive();
}

int Logger::run(const DaemonOptions& options, int signal_descriptor) {
    install_message_box_handler(answer_safely);
    if (!prepare(options)) return DAEMON_START_FAILED;
    open_log();

    WindowlessSystem windowless(
        [this](const WindowMessage& message) { loop_.post([this, message] { on_message(message); }); },
        [this](int item, const std::string& text) { on_text(item, text); });
    install_window_system(&windowless);
    install_descriptor_watcher(&loop_);
    state_.main_window = WindowlessSystem::PROGRAM_WINDOW;
    const auto signals = loop_.watch(signal_descriptor, [this, signal_descriptor](bool, bool) {
        signalfd_siginfo info{};
        if (::read(signal_descriptor, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return;
        manager_.stopping();
        say(std::string("stopping on ") + signal_name(info.ssi_signo));
        stop_ = true;
    });

    // Without a folder of the user's data there is no place for the archive, nor any to
    // fill from the instrument's memory: polling, the log and publishing go on without it.
    const bool archiving = !archive_path().empty();
    station_.attach(WindowlessSystem::PROGRAM_WINDOW, archiving);
    if (archiving) {
        say("archiving to " + archive_path());
        // The journal gets the start of a back-fill and how it ended, not a line per page.
        station_.backfill()->line_changed = [this](const std::string& line) {
            const bool progress = line.rfind("Uzupełnianie archiwum z pamięci przyrządu:", 0) == 0;
            if (progress && backfill_progress_said_) return;
            backfill_progress_said_ = progress;
            if (!line.empty()) say("archive: " + line);
        };
    } else {
        say("not archiving: no folder for the archive (neither XDG_DATA_HOME, an absolute path, nor HOME is set)",
            Priority::ERROR);
    }
    station_.on_identified([this](std::uint32_t serial_number) { identified(serial_number); });
    station_.on_lost([this] { identified(std::nullopt); });
    station_.on_alarm([this](const AlarmEvent& event) { alarm(event); });
    if (options.on_alarm) {
        const std::vector<std::string> words = alarm_command_words(*options.on_alarm);
        alarm_program_ = words.front();
        alarm_command_ = std::make_unique<AlarmCommand>(words);
    }

    last_progress_.store(Clock::now().time_since_epoch().count());
    StationOptions station_options;
    station_options.archive = archiving;
    // The desktop program's alarm settings, the options over them.
    station_options.alarms = !options.no_alarms;
    station_options.alarm_settings = apply_alarm_options(options, load_alarm_settings());
    say(station_options.alarms ? alarms_line(station_options.alarm_settings) : std::string("alarms: none watched"));
    // The archive's problems come from its own thread; they are said on this one.
    station_options.archive_problem = [this](const std::string& line) {
        loop_.post([this, line] { say("archive: " + line, Priority::ERROR); });
    };
    station_options.publishing_failed = [this](const std::string& why) {
        say("the publishing service did not start: " + why, Priority::ERROR);
    };
    station_options.beside_the_link = [this](AppState&) -> std::unique_ptr<CycleObserver> {
        return std::make_unique<ProgressObserver>(last_progress_);
    };
    station_.start(std::move(station_options));
    say("waiting for the instrument on " + port_name_);
    manager_.ready(status());

    const auto ping_every = std::chrono::duration_cast<std::chrono::milliseconds>(manager_.watchdog_interval() / 2);
    auto next_ping = Clock::now();
    while (!stop_) {
        if (ping_every.count() > 0 && Clock::now() >= next_ping) {
            feed_watchdog();
            next_ping = Clock::now() + ping_every;
        }
        const auto wait = ping_every.count() > 0
                              ? std::chrono::duration_cast<std::chrono::milliseconds>(next_ping - Clock::now())
                              : std::chrono::milliseconds(60000);
        loop_.run_once(std::max(wait, std::chrono::milliseconds(0)));
        if (alarm_command_) alarm_command_->reap();
    }

    // As the close box ends the desktop program: the service first, then the workers (the
    // archive's minute written as its writer ends), then the log file flushed and closed.
    const bool flushed = station_.end();
    // What the workers posted meanwhile is dropped with the loop: an identification served
    // now would start the service anew.
    install_descriptor_watcher(nullptr);
    install_window_system(nullptr);
    install_message_box_handler(nullptr);
    // A writer left in a call to a disk that does not answer may hold the process past this
    // line: in the kernel's uninterruptible sleep no signal ends it, SIGKILL included, until
    // the call returns. The line claims no more than that.
    const bool archive_stuck = archive_writer_stuck();
    if (flushed && !archive_stuck) {
        say(log_path_.empty() ? "stopped" : "stopped; the log file is closed");
    } else {
        std::string line = "stopped polling";
        if (!flushed) line += "; the log file's disk does not answer: its last records may be lost";
        if (archive_stuck) line += "; the archive's disk does not answer: its last minutes may be lost";
        say(line + "; the process may last until that disk answers", Priority::ERROR);
    }
    return DAEMON_STOPPED;
}

}  // namespace

int run_logger(const DaemonOptions& options, int signal_descriptor, std::FILE* err) {
    Logger logger(err);
    return logger.run(options, signal_descriptor);
}
