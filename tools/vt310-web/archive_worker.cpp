/*
 * Runs every archive read on one detached thread that owns the reader. `submit` queues a query
 * with its callback, `refresh_weather` raises a flag, and the thread wakes on either, or when the
 * weather interval runs out, all under the Shared lock. Queued queries go before a weather pass
 * and are served one at a time, each answer handed to its callback on the worker's thread. A
 * weather pass swaps the instruments' weather and station heights into WebState under its own
 * lock. Shared is held by both the object and the thread, so the destructor can leave a thread
 * stuck in a read still holding its share.
 */
#include "tools/vt310-web/archive_worker.h"

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "archive/archive_reader.h"
#include "barograph/station_height.h"

// The meeting point of the object and its thread. The flags and the queue are read and written
// only under `lock`, and `wake` is signalled after each change the thread or the destructor waits
// for.
struct ArchiveWorker::Shared {
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    bool done = false;  // the worker has ended
    // Starts true, so the thread's first wake reads the weather at once.
    bool weather_due = true;
    std::deque<std::pair<ArchiveQuery, Done>> jobs;
    std::shared_ptr<WebState> state;
};

namespace {
// Copies the serial out under WebState's lock, so the worker never holds that lock while it reads
// the disk.
std::optional<std::uint32_t> live_serial(WebState& state) {
    std::lock_guard hold(state.lock);
    if (state.live.record) return state.live.record->serial;
    return std::nullopt;
}

// Reads everything without WebState's lock and moves the whole result in at the end, so a reader
// sees either the old set or the new one. The live instrument is added when the recent list lacks
// it: serials {101, 205} with 330 live become {101, 205, 330}. A live serial already listed is not
// added twice.
void read_weather_into(ArchiveRows& reader, WebState& state) {
    // Minutes since 1970, the unit the weather reads take.
    const std::int64_t now = std::time(nullptr) / 60;
    const std::optional<std::uint32_t> live = live_serial(state);
    std::vector<std::uint32_t> serials = recent_instruments(reader, now);
    if (live && std::find(serials.begin(), serials.end(), *live) == serials.end()) serials.push_back(*live);
    std::vector<InstrumentWeather> weather;
    std::map<std::uint32_t, std::optional<int>> heights;
    for (const std::uint32_t serial : serials) {
        weather.push_back(read_weather(reader, serial, now));
        heights[serial] = load_station_height(serial);
    }
    std::lock_guard hold(state.lock);
    state.weather = std::move(weather);
    state.heights = std::move(heights);
    state.archive_problem = reader.problem();
    state.archive_read = true;
}

// The events branch uses std::get: the other two alternatives have returned already. Only the
// columns answer takes the station height lookup and the current time.
WebAnswer answer(ArchiveRows& reader, const ArchiveQuery& query, std::optional<std::uint32_t> live) {
    const std::int64_t now = std::time(nullptr);
    if (const auto* columns = std::get_if<ColumnsQuery>(&query))
        return columns_answer(&reader, *columns, live, load_station_height, now);
    if (const auto* minutes = std::get_if<MinutesQuery>(&query)) return minutes_answer(&reader, *minutes, live);
    return events_answer(&reader, std::get<EventsQuery>(query), live);
}

void work(std::shared_ptr<ArchiveWorker::Shared> shared, std::string path, std::chrono::milliseconds weather_every) {
    // Opened read-only; a missing file reads as no instruments, and the reader opens it once
    // a logger has made it.
    const std::unique_ptr<ArchiveRows> reader = open_archive_reader(path);
    // Due at once, so the first wait does not block on the clock.
    auto next_weather = std::chrono::steady_clock::now();
    for (;;) {
        std::optional<std::pair<ArchiveQuery, ArchiveWorker::Done>> job;
        bool weather = false;
        {
            std::unique_lock hold(shared->lock);
            // When the wait ends at `next_weather` with no job and no flag, the else branch below
            // still runs a weather pass. That is how the periodic read happens without
            // `weather_due` being set.
            shared->wake.wait_until(hold, next_weather,
                                    [&] { return shared->stop || !shared->jobs.empty() || shared->weather_due; });
            if (shared->stop) break;
            // Jobs come first, so a requested weather pass waits until the queue is empty.
            if (!shared->jobs.empty()) {
                job.emplace(std::move(shared->jobs.front()));
                shared->jobs.pop_front();
            } else {
                weather = true;
                shared->weather_due = false;
            }
        }
        if (job) {
            // The live serial is read afresh for each job, so a query without a serial follows
            // whichever instrument is heard now.
            WebAnswer result = answer(*reader, job->first, live_serial(*shared->state));
            job->second(std::move(result));
            continue;
        }
        if (weather) {
            // The next deadline is set before the read, so the interval counts from the start of
            // each pass, not its end.
            next_weather = std::chrono::steady_clock::now() + weather_every;
            read_weather_into(*reader, *shared->state);
        }
    }
    // Set under the lock and signalled, so the destructor's bounded wait can end early.
    std::lock_guard hold(shared->lock);
    shared->done = true;
    shared->wake.notify_all();
}
}  // namespace

ArchiveWorker::ArchiveWorker(std::string path, std::shared_ptr<WebState> state, std::chrono::milliseconds weather_every)
    : shared_(std::make_shared<Shared>()) {
    shared_->state = std::move(state);
    // The thread takes its own copy of `shared_`, which keeps Shared alive after this object is
    // gone. It is detached, so a thread blocked on the disk never holds up destruction.
    std::thread(work, shared_, std::move(path), weather_every).detach();
}

ArchiveWorker::~ArchiveWorker() {
    std::unique_lock hold(shared_->lock);
    shared_->stop = true;
    // Jobs not yet started are dropped, and their callbacks are never called.
    shared_->jobs.clear();
    shared_->wake.notify_all();
    // The worker holds its own share of what it touches: one stuck in the disk is left behind.
    shared_->wake.wait_for(hold, std::chrono::seconds(1), [this] { return shared_->done; });
}

// A job already taken by the worker no longer counts toward the limit, so up to
// ARCHIVE_QUEUE_LIMIT can wait behind one being answered. Nothing is queued once stop is set.
bool ArchiveWorker::submit(ArchiveQuery query, Done done) {
    std::lock_guard hold(shared_->lock);
    if (shared_->stop || shared_->jobs.size() >= ARCHIVE_QUEUE_LIMIT) return false;
    shared_->jobs.emplace_back(std::move(query), std::move(done));
    shared_->wake.notify_all();
    return true;
}

// A request made during a pass leaves the flag set, so one more pass follows that one.
void ArchiveWorker::refresh_weather() {
    std::lock_guard hold(shared_->lock);
    shared_->weather_due = true;
    shared_->wake.notify_all();
}
