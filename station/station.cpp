#include "station/station.h"

#include <algorithm>
#include <deque>

#include "archive/archive_place.h"
#include "dde/dde_server.h"
#include "link/cycle_observers.h"
#include "logging/log_writer.h"
#include "state/messages.h"
#include "station/shutdown.h"

// Records the link has handed over and the front-end's thread has not yet taken. Bounded: a
// front-end that stops serving its messages costs the oldest records, never memory or the
// link's time.
struct Station::Records {
    static constexpr std::size_t LIMIT = 1024;
    std::mutex lock;  // guards `waiting`; nothing is called under it
    std::deque<CycleReading> waiting;
};

// What the alarm watcher told and the front-end's thread has not yet taken: the events in
// order, and the episodes in force after the last of them.
struct Station::Alarms {
    static constexpr std::size_t LIMIT = 1024;
    std::mutex lock;  // guards what follows; nothing is called under it
    std::deque<AlarmEvent> waiting;
    std::vector<AlarmEpisode> in_force;
    bool told = false;  // in_force is newer than what the front-end's thread took
};

namespace {
// Hands each record to the front-end's thread: queued, and a message posted to say so.
class RecordRelay final : public CycleObserver {
public:
    RecordRelay(std::shared_ptr<Station::Records> records, WindowHandle front_end)
        : records_(std::move(records)), front_end_(front_end) {}
    void cycle_ended(const CycleReading& reading) override {
        {
            std::lock_guard lock(records_->lock);
            if (records_->waiting.size() >= Station::Records::LIMIT) records_->waiting.pop_front();
            records_->waiting.push_back(reading);
        }
        windows().post_message(front_end_, {MSG_CYCLE_RECORDED, 0, 0, {}});
    }

private:
    std::shared_ptr<Station::Records> records_;
    WindowHandle front_end_;
};
}  // namespace

Station::Station(AppState& state)
    : state_(state), records_(std::make_shared<Records>()), alarms_(std::make_shared<Alarms>()) {}

void Station::attach(WindowHandle front_end, bool archive) {
    front_end_ = front_end;
    reading_subscribers_.clear();
    identified_subscribers_.clear();
    lost_subscribers_.clear();
    alarm_subscribers_.clear();
    backfill_.reset();
    if (archive) backfill_ = std::make_unique<BackfillDriver>(state_, front_end_);
}

Station::~Station() { end(); }

void Station::on_reading(std::function<void(const CycleReading&)> subscriber) {
    reading_subscribers_.push_back(std::move(subscriber));
}

void Station::on_identified(std::function<void(std::uint32_t)> subscriber) {
    identified_subscribers_.push_back(std::move(subscriber));
}

void Station::on_lost(std::function<void()> subscriber) { lost_subscribers_.push_back(std::move(subscriber)); }

void Station::on_alarm(std::function<void(const AlarmEvent&)> subscriber) {
    alarm_subscribers_.push_back(std::move(subscriber));
}

void Station::tell_alarm(const AlarmEvent& event) {
    const AlarmEpisode& told = event.episode;
    const auto same = [&](const AlarmEpisode& e) {
        return e.serial == told.serial && e.kind == told.kind && e.onset == told.onset;
    };
    std::erase_if(alarms_in_force_, same);
    if (event.change != AlarmEvent::Change::ENDED) {
        const auto later = std::find_if(alarms_in_force_.begin(), alarms_in_force_.end(),
                                        [&](const AlarmEpisode& e) { return e.onset > told.onset; });
        alarms_in_force_.insert(later, told);
    }
    for (const auto& subscriber : alarm_subscribers_) subscriber(event);
}

void Station::set_alarm_settings(const AlarmSettings& settings) {
    alarm_settings_ = settings;
    if (alarm_watcher_) alarm_watcher_->set_settings(settings);
}

void Station::start(StationOptions options) {
    ended_ = false;
    alarm_settings_ = options.alarm_settings;
    publishing_failed_ = std::move(options.publishing_failed);
    bool log_enabled;
    {
        std::lock_guard lock(state_.lock);
        log_enabled = state_.log_enabled;
    }
    state_.log_event = std::make_unique<ManualResetEvent>(log_enabled);
    if (options.archive_problem) {
        install_archive_reporter(std::move(options.archive_problem));
        reporter_installed_ = true;
    }
    std::vector<MakeCycleObserver> beside = {std::move(options.beside_the_link), start_log_writer};
    if (options.archive) beside.emplace_back([](AppState& state) { return start_archive_writer(state); });
    if (options.alarms) {
        AlarmWatcherOptions watching;
        // The writer's file when it has one; without a place for it the watcher reads nothing.
        if (options.archive) watching.archive_path = archive_path();
        watching.settings = options.alarm_settings;
        watching.clock = std::move(options.alarm_clock);
        watching.deliver = [alarms = alarms_, front_end = front_end_](const std::vector<AlarmEvent>& events,
                                                                      const std::vector<AlarmEpisode>& in_force) {
            {
                std::lock_guard lock(alarms->lock);
                for (const AlarmEvent& event : events) {
                    if (alarms->waiting.size() >= Alarms::LIMIT) alarms->waiting.pop_front();
                    alarms->waiting.push_back(event);
                }
                alarms->in_force = in_force;
                alarms->told = true;
            }
            windows().post_message(front_end, {MSG_ALARM, 0, 0, {}});
        };
        alarm_watcher_ = std::make_unique<AlarmWatcher>(std::move(watching));
        beside.emplace_back([watcher = alarm_watcher_.get()](AppState&) { return watcher->observer(); });
    }
    beside.emplace_back([records = records_, front_end = front_end_](AppState&) -> std::unique_ptr<CycleObserver> {
        return std::make_unique<RecordRelay>(records, front_end);
    });
    communication_.start(state_, all_cycle_observers(std::move(beside)));
}

bool Station::message(const WindowMessage& message) {
    if (backfill_ && backfill_->answer(message)) return true;
    switch (message.id) {
    case MSG_CYCLE_DONE:
        dde_follow_instrument(state_, message);
        if (backfill_) backfill_->cycle_done();
        break;
    case MSG_INSTRUMENT_IDENTIFIED: {
        // The service follows first, so that what a subscriber announces is already published.
        if (dde_follow_instrument(state_, message) == DdeFollow::START_FAILED && publishing_failed_)
            publishing_failed_(dde_start_failure());
        const std::optional<std::uint32_t> serial = instrument_serial_number(message);
        if (backfill_) backfill_->identified(serial);
        if (serial)
            for (const auto& subscriber : identified_subscribers_) subscriber(*serial);
        else
            for (const auto& subscriber : lost_subscribers_) subscriber();
        break;
    }
    case MSG_CYCLE_RECORDED: {
        std::deque<CycleReading> taken;
        {
            std::lock_guard lock(records_->lock);
            taken.swap(records_->waiting);
        }
        for (const CycleReading& reading : taken)
            for (const auto& subscriber : reading_subscribers_) subscriber(reading);
        break;
    }
    case MSG_ALARM: {
        std::deque<AlarmEvent> taken;
        {
            std::lock_guard lock(alarms_->lock);
            taken.swap(alarms_->waiting);
            if (alarms_->told) alarms_in_force_ = alarms_->in_force;
            alarms_->told = false;
        }
        for (const AlarmEvent& event : taken)
            for (const auto& subscriber : alarm_subscribers_) subscriber(event);
        break;
    }
    default: break;
    }
    return false;
}

bool Station::end() {
    if (ended_) return end_result_;
    ended_ = true;
    // Asked first, waited for after the link: the two ends run side by side.
    if (alarm_watcher_) alarm_watcher_->stop();
    dde_stop();
    end_result_ = end_run(state_, communication_);
    alarm_watcher_.reset();
    backfill_.reset();
    if (reporter_installed_) install_archive_reporter({});
    return end_result_;
}
