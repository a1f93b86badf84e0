#include "logging/log_writer.h"

#include <chrono>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "logging/log_file.h"
#include "platform/local_time.h"

// The writer's file I/O runs outside every lock, so it may outlast the run. While it does,
// the owner may leave it behind; the writer learns it when the I/O returns and then touches
// nothing of the run's state again.
struct LogWriterThread::Leash {
    std::mutex lock;  // guards the flags and the pressure; never held across I/O
    bool in_file_io = false;
    bool left_behind = false;
    std::int32_t pressure = NO_VALUE;  // of the last cycle, tenths of hPa
    ManualResetEvent ended;
};

namespace {

// What one pass takes: the last cycle's pressure, and from the shared state the settings and
// a descriptor of its own for the log file (so no close by a dialog can pull it away mid-line).
struct PassInput {
    std::int32_t pressure;
    bool enabled;
    LogFormat format;
    std::uint32_t interval_s;
    std::string path;
    int shared_fd;  // the state's descriptor the copy was made from
    int fd;         // the copy, -1 when no file is open
};

PassInput take_pass_input(AppState& state, LogWriterThread::Leash& leash) {
    PassInput in;
    {
        std::lock_guard lock(leash.lock);
        in.pressure = leash.pressure;
    }
    std::lock_guard lock(state.lock);
    in.enabled = state.log_enabled;
    in.format = state.log_format;
    in.interval_s = state.log_interval_s;
    in.path = log_file_name(state);
    std::lock_guard file_lock(state.log_lock);
    in.shared_fd = state.log_file;
    in.fd = in.enabled && in.shared_fd >= 0 ? ::fcntl(in.shared_fd, F_DUPFD_CLOEXEC, 0) : -1;
    return in;
}

// What the file I/O of a pass did.
struct PassOutcome {
    LogResult result = LOG_OK;
    bool whole = false;   // the record, header included, reached a file whole
    int reopened = -1;    // the file at the path, opened anew: the open one was no longer there
    bool created = false; // that file is new, so it has no header yet
};

// Appends the record. A log file deleted or renamed (or its folder) is noticed and the path
// opened again, creating the file, so that the lines go where the user looks.
PassOutcome write_pass(const PassInput& in, bool header_due) {
    PassOutcome out;
    int target = in.fd;
    if (target >= 0 && !path_names_open_file(in.path, target)) {
        out.reopened = open_log_descriptor(in.path, out.created);
        target = out.reopened;
    }
    if (target < 0) {
        out.result = LOG_ERR_NOT_OPEN;
        return out;
    }
    const std::string record = log_line(in.format, in.pressure, local_time_now(), header_due || out.created);
    out.result = write_log_record(target, record, &out.whole);
    return out;
}

// The reopened file takes the place of the lost one, unless a dialog has meanwhile closed
// or replaced that one, or renamed the log.
void install_reopened(AppState& state, const PassInput& in, int reopened) {
    int retired = reopened;
    {
        std::lock_guard lock(state.lock);
        std::lock_guard file_lock(state.log_lock);
        if (state.log_file == in.shared_fd && in.path == log_file_name(state)) {
            retired = state.log_file;
            state.log_file = reopened;
        }
    }
    close_log_descriptor(retired);
}

// Waits out `interval_s` seconds that count only while the log event is set. The interval is
// re-read after every second, so a shorter one set meanwhile takes effect at once. False
// when the stop came first.
bool wait_interval(AppState& state, std::uint32_t interval_s) {
    std::uint32_t counted = 0;
    do {
        if (state.log_event && !state.log_event->wait(state.stop)) return false;
        if (!state.stop.sleep_for(std::chrono::milliseconds(1000))) return false;
        {
            std::lock_guard lock(state.lock);
            interval_s = state.log_interval_s;
        }
        ++counted;
    } while (counted < interval_s);
    return true;
}

void set_in_file_io(LogWriterThread::Leash& leash, bool on) {
    std::lock_guard lock(leash.lock);
    leash.in_file_io = on;
}

// True when the writer was left behind while it was in file I/O.
bool left_behind_after_file_io(LogWriterThread::Leash& leash) {
    std::lock_guard lock(leash.lock);
    leash.in_file_io = false;
    return leash.left_behind;
}

void run_log_writer(AppState& state, LogWriterThread::Leash& leash) {
    // The column header heads the first record of every run of the program, and of every
    // file the writer creates anew; it counts as written only once it reached the file whole.
    bool header_due = true;
    for (;;) {
        const PassInput in = take_pass_input(state, leash);
        if (in.enabled) {
            set_in_file_io(leash, true);
            const PassOutcome out = write_pass(in, header_due);
            if (in.fd >= 0) ::close(in.fd);
            if (left_behind_after_file_io(leash)) {
                if (out.reopened >= 0) ::close(out.reopened);
                return;
            }
            if (out.reopened >= 0) install_reopened(state, in, out.reopened);
            if (out.whole) header_due = false;
            else if (out.created) header_due = true;
            show_log_status(state, true, in.interval_s, out.result);
        } else {
            show_log_status(state, false, 0, LOG_OK);
        }
        if (!wait_interval(state, in.interval_s)) return;
    }
}

}  // namespace

LogWriterThread::LogWriterThread(AppState& state)
    : leash_(std::make_shared<Leash>()), thread_([this, &state, leash = leash_] {
          if (gate_.wait(state.stop)) run_log_writer(state, *leash);
          leash->ended.set();
      }) {}

LogWriterThread::~LogWriterThread() {
    // Every other wait of the writer ends on the stop signal; only file I/O can outlast it.
    if (!leash_->ended.wait_for(LOG_WRITER_STOP_WAIT)) {
        std::lock_guard lock(leash_->lock);
        if (leash_->in_file_io) {
            leash_->left_behind = true;
            thread_.detach();
            return;
        }
    }
    thread_.join();
}

void LogWriterThread::cycle_ended(const CycleReading& reading) {
    {
        std::lock_guard lock(leash_->lock);
        leash_->pressure = reading.pressure;
    }
    resume_once();
}

void LogWriterThread::resume_once() {
    if (!resumed_) gate_.set();
    resumed_ = true;
}

std::unique_ptr<CycleObserver> start_log_writer(AppState& state) { return std::make_unique<LogWriterThread>(state); }
