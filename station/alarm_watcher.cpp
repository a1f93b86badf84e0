#include "station/alarm_watcher.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "archive/archive_database.h"
#include "archive/archive_reader.h"
#include "barograph/barograph_view.h"
#include "platform/civil_time.h"
#include "state/reading.h"

namespace {
// A cycle's record as the watcher keeps it until its thread takes it.
struct Heard {
    std::uint32_t serial = 0;
    std::int64_t minute = 0;  // UTC minute the reading was taken in
    std::int32_t pressure = 0;
    bool good = false;
    std::int64_t heard_ms = 0;  // the watcher's clock when it came
};
// Records waiting for the thread: a quarter of an hour of cycles. A thread held longer by its
// disk loses the oldest, which the archive holds by then.
constexpr std::size_t HEARD_LIMIT = 4096;
constexpr std::int64_t MINUTE_MS = 60'000;
}  // namespace

struct AlarmWatcher::Shared {
    explicit Shared(AlarmWatcherOptions o) : options(std::move(o)) {
        if (!options.clock) options.clock = utc_now_ms;
    }
    AlarmWatcherOptions options;
    std::mutex lock;  // guards what follows; held only to copy, and to deliver
    std::condition_variable wake;
    std::deque<Heard> heard;
    bool stop = false;
    bool judge = false;             // asked to judge at once
    bool waiting_for_good = false;  // data stopped in force: a good reading wakes the thread
    bool new_instrument = false;    // a serial number not heard before: judge at once
    std::optional<AlarmSettings> new_settings;  // the user's, not yet taken by the thread
    std::uint32_t last_serial = 0;
    bool ended = false;
    std::condition_variable ended_signal;
    std::thread thread;
};

namespace {

class WatcherInlet final : public CycleObserver {
public:
    explicit WatcherInlet(std::shared_ptr<AlarmWatcher::Shared> shared) : shared_(std::move(shared)) {}
    void cycle_ended(const CycleReading& reading) override {
        const Heard heard{reading.serial.value_or(0), utc_minute_of_ms(reading.taken_ms), reading.pressure,
                          good_reading(reading), shared_->options.clock()};
        bool notify = false;
        {
            std::lock_guard lock(shared_->lock);
            if (shared_->heard.size() >= HEARD_LIMIT) shared_->heard.pop_front();
            shared_->heard.push_back(heard);
            if (heard.serial != 0 && heard.serial != shared_->last_serial) {
                shared_->last_serial = heard.serial;
                shared_->new_instrument = notify = true;
            }
            if (heard.good && shared_->waiting_for_good) notify = true;
        }
        if (notify) shared_->wake.notify_one();
    }

private:
    std::shared_ptr<AlarmWatcher::Shared> shared_;
};

// The thread's own: what it read, judged and has still to write. Nothing of it is shared.
class Watch {
public:
    explicit Watch(AlarmWatcher::Shared& shared)
        : shared_(shared),
          options_(shared.options),
          rules_(options_.settings),
          started_(floor_div(options_.clock(), MINUTE_MS)) {}

    void run() {
        bool first = true;
        std::int64_t judged = INT64_MIN;
        for (;;) {
            std::deque<Heard> heard;
            bool asked = false;
            {
                std::unique_lock lock(shared_.lock);
                // To the next minute of the computer's clock; a test's clock is moved on with
                // judge_now().
                const std::int64_t now = utc_now_ms();
                const auto until_minute = std::chrono::milliseconds(MINUTE_MS - now % MINUTE_MS + 5);
                shared_.wake.wait_for(lock, until_minute, [&] {
                    return shared_.stop || shared_.judge || shared_.new_instrument ||
                           (shared_.waiting_for_good && std::any_of(shared_.heard.begin(), shared_.heard.end(),
                                                                    [](const Heard& h) { return h.good; }));
                });
                if (shared_.stop) return;
                heard.swap(shared_.heard);
                if (shared_.new_settings) rules_.set_settings(*shared_.new_settings);
                shared_.new_settings.reset();
                asked = shared_.judge || shared_.new_instrument;
                shared_.judge = shared_.new_instrument = false;
            }
            bool good_came = false;
            for (const Heard& h : heard) take(h, good_came);
            const std::int64_t now = floor_div(options_.clock(), MINUTE_MS);
            const bool stopped_on = std::any_of(in_force_.begin(), in_force_.end(), [](const AlarmEpisode& e) {
                return e.kind == AlarmKind::DATA_STOPPED;
            });
            if (!first && !asked && now == judged && !(good_came && stopped_on)) continue;
            if (!take_over()) continue;  // the archive busy: the episodes in force are read first
            std::vector<AlarmEvent> events = judge(now);
            judged = now;
            in_force_ = rules_.in_force();
            {
                std::lock_guard lock(shared_.lock);
                if (shared_.stop) return;
                shared_.waiting_for_good = std::any_of(in_force_.begin(), in_force_.end(), [](const AlarmEpisode& e) {
                    return e.kind == AlarmKind::DATA_STOPPED;
                });
                if ((first || !events.empty()) && options_.deliver) options_.deliver(events, in_force_);
            }
            first = false;
            // Told first, written after: a disk that does not answer delays the record, not
            // the alarm.
            for (const AlarmEvent& event : events) keep(event.episode);
            write();
        }
    }

private:
    void take(const Heard& h, bool& good_came) {
        if (!h.good) return;
        if (h.serial != serial_) {
            live_.clear();
            serial_ = h.serial;
        }
        live_.add(h.pressure, h.minute);
        last_good_ = floor_div(h.heard_ms, MINUTE_MS);
        good_came = true;
    }

    // The episodes the archive holds in force, taken over once before the first judgement, so
    // that a restart raises none of them again. False while the archive cannot say.
    bool take_over() {
        if (taken_over_) return true;
        if (options_.archive_path.empty() || !database()) {
            // No archive to read them from: nothing to take over. One that cannot be opened at
            // all is not waited for, or data stopped would never be judged.
            taken_over_ = true;
            return true;
        }
        const auto episodes = database_->open_episodes();
        if (!episodes) {
            database_.reset();
            return false;
        }
        rules_.take_over(*episodes);
        taken_over_ = true;
        return true;
    }

    std::vector<AlarmEvent> judge(std::int64_t now) {
        AlarmMinute input{now, serial_, {}, last_good_, started_};
        const std::int64_t first = now - ALARM_ROWS_MINUTES;
        std::vector<MinuteRow> archived;
        if (serial_ != 0 && !options_.archive_path.empty()) {
            if (!reader_) reader_ = open_archive_reader(options_.archive_path);
            archived = reader_->rows(serial_, first, now + 1);
        }
        if (serial_ != 0) input.rows = live_.merged(std::move(archived), first, now + 1);
        return rules_.judge(input);
    }

    // One episode to write, replacing an older state of it not yet written.
    void keep(const AlarmEpisode& episode) {
        const auto same = std::find_if(unwritten_.begin(), unwritten_.end(), [&](const AlarmEpisode& e) {
            return e.serial == episode.serial && e.kind == episode.kind && e.onset == episode.onset;
        });
        if (same != unwritten_.end()) *same = episode;
        else unwritten_.push_back(episode);
    }

    // What is not written yet is kept and tried again after the next judgement.
    void write() {
        if (unwritten_.empty() || options_.archive_path.empty() || !database()) return;
        const ArchiveWrite written = database_->write_episodes(unwritten_);
        if (written == ArchiveWrite::WRITTEN) unwritten_.clear();
        else if (written != ArchiveWrite::BUSY) database_.reset();  // opened afresh next time
    }

    ArchiveDatabase* database() {
        if (!database_) {
            std::string problem, moved_to;
            database_ = ArchiveDatabase::open(options_.archive_path, problem, moved_to);
        }
        return database_.get();
    }

    AlarmWatcher::Shared& shared_;
    const AlarmWatcherOptions& options_;
    AlarmRules rules_;
    const std::int64_t started_;
    std::unique_ptr<ArchiveRows> reader_;
    std::unique_ptr<ArchiveDatabase> database_;
    bool taken_over_ = false;
    LiveMinutes live_;
    std::uint32_t serial_ = 0;
    std::optional<std::int64_t> last_good_;
    std::vector<AlarmEpisode> in_force_;
    std::vector<AlarmEpisode> unwritten_;
};

}  // namespace

AlarmWatcher::AlarmWatcher(AlarmWatcherOptions options) : shared_(std::make_shared<Shared>(std::move(options))) {
    shared_->thread = std::thread([shared = shared_] {
        {
            Watch watch(*shared);
            watch.run();
        }
        std::lock_guard lock(shared->lock);
        shared->ended = true;
        shared->ended_signal.notify_all();
    });
}

AlarmWatcher::~AlarmWatcher() {
    stop();
    bool ended;
    {
        std::unique_lock lock(shared_->lock);
        ended = shared_->ended_signal.wait_for(lock, std::chrono::seconds(1), [&] { return shared_->ended; });
    }
    // A thread held by the archive's disk is left behind: it holds its own share of what it
    // uses, and delivers nothing once stopped.
    if (ended) shared_->thread.join();
    else shared_->thread.detach();
}

std::unique_ptr<CycleObserver> AlarmWatcher::observer() { return std::make_unique<WatcherInlet>(shared_); }

void AlarmWatcher::judge_now() {
    {
        std::lock_guard lock(shared_->lock);
        shared_->judge = true;
    }
    shared_->wake.notify_one();
}

void AlarmWatcher::set_settings(const AlarmSettings& settings) {
    {
        std::lock_guard lock(shared_->lock);
        shared_->new_settings = settings;
        shared_->judge = true;
    }
    shared_->wake.notify_one();
}

void AlarmWatcher::stop() {
    {
        std::lock_guard lock(shared_->lock);
        shared_->stop = true;
    }
    shared_->wake.notify_one();
}
