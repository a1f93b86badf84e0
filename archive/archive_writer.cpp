#include "archive/archive_writer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <utility>

#include "archive/archive_database.h"
#include "archive/archive_place.h"
#include "platform/civil_time.h"
#include "state/program_start.h"

namespace {

// What the link's side, the memory readout and the owner share with the archive's thread,
// beyond the run: a thread left behind in a write holds it alone when the run has ended.
struct Leash {
    std::mutex lock;  // guards everything below but `ended`; never held across file I/O
    std::condition_variable wake;
    std::vector<ArchivedRow> incoming;
    std::vector<BackfillFloor> incoming_floors;
    bool stopping = false;
    bool in_file_io = false;
    bool left_behind = false;
    ManualResetEvent ended;
    std::string path;  // the file written; set before the writer is published
};

// Writers left behind by the end of their run that are still in a call to the disk.
std::atomic<int> writers_stuck{0};

std::mutex reporter_lock;  // guards `reporter`
ArchiveReporter reporter;

// The running writer that takes memory readouts; the newest started.
std::mutex running_lock;  // guards `running`
std::weak_ptr<Leash> running;

std::shared_ptr<Leash> running_leash() {
    std::lock_guard lock(running_lock);
    return running.lock();
}

void report(Leash& leash, const std::string& line) {
    {
        std::lock_guard lock(leash.lock);
        if (leash.left_behind) return;
    }
    ArchiveReporter current;
    {
        std::lock_guard lock(reporter_lock);
        current = reporter;
    }
    if (current) current(line);
    else report_problem(line);
}

void hand_over(Leash& leash, std::vector<ArchivedRow> rows) {
    {
        std::lock_guard lock(leash.lock);
        leash.incoming.insert(leash.incoming.end(), rows.begin(), rows.end());
    }
    leash.wake.notify_one();
}

// The archive's thread: writes what it was handed, and keeps what it could not write
// (bounded) for the next minute.
class ArchiveThreadBody {
public:
    ArchiveThreadBody(std::shared_ptr<Leash> leash, std::string path, std::size_t pending_limit)
        : leash_(std::move(leash)), path_(std::move(path)), pending_limit_(pending_limit) {}

    void run() {
        constexpr auto RETRY_PAUSE = std::chrono::minutes(1);
        for (;;) {
            bool last;
            {
                std::unique_lock lock(leash_->lock);
                const auto handed = [this] {
                    return !leash_->incoming.empty() || !leash_->incoming_floors.empty() || leash_->stopping;
                };
                if (pending_.empty() && floors_.empty()) leash_->wake.wait(lock, handed);
                else leash_->wake.wait_for(lock, RETRY_PAUSE, handed);
                pending_.insert(pending_.end(), leash_->incoming.begin(), leash_->incoming.end());
                leash_->incoming.clear();
                floors_.insert(floors_.end(), leash_->incoming_floors.begin(), leash_->incoming_floors.end());
                leash_->incoming_floors.clear();
                last = leash_->stopping;
            }
            // A week of minutes at most: the oldest go first.
            if (pending_.size() > pending_limit_)
                pending_.erase(pending_.begin(), pending_.end() - static_cast<std::ptrdiff_t>(pending_limit_));
            if (!pending_.empty() || !floors_.empty()) {
                set_in_file_io(true);
                write_pending();
                if (left_behind_after_file_io()) return;
            }
            if (last) {
                set_in_file_io(true);
                database_.reset();
                left_behind_after_file_io();
                return;
            }
        }
    }

private:
    void write_pending() {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!database_ && !open()) return;
            const ArchiveWrite result = database_->write(pending_, floors_);
            if (result == ArchiveWrite::WRITTEN) {
                pending_.clear();
                floors_.clear();
                failure_said_ = false;
                keep_rows_of_a_removed_wal();
                return;
            }
            const std::string reason = database_->problem();
            // A connection that the disk or the file refused is not trusted with the next try:
            // one made while the file could not be written keeps refusing after it can.
            if (result == ArchiveWrite::FAILED) database_.reset();
            if (result != ArchiveWrite::DAMAGED) return say_failure(reason);
            // Damaged under the writer's hands: open() moves it aside, and the rows go to the
            // new file at once.
            database_.reset();
        }
    }

    // A write-ahead file deleted while the archive is open (a clean-up of the folder) holds
    // the minutes written since the last checkpoint where no reader looks, and a reader that
    // opens the archive meanwhile makes a new, empty one. Its minutes are copied into the
    // archive file at once, and a new connection makes the write-ahead file again in its place.
    void keep_rows_of_a_removed_wal() {
        if (!database_->wal_gone()) return;
        const std::string wal = std::filesystem::path(path_).filename().string() + "-wal";
        if (!database_->checkpoint()) {
            if (!wal_said_)
                report(*leash_, "Usunięto plik " + wal +
                                    " otwartego archiwum; zapisanych w nim minut nie daje się przenieść do pliku "
                                    "archiwum: " +
                                    database_->problem() + ".");
            wal_said_ = true;
            return;
        }
        database_.reset();
        if (!wal_said_)
            report(*leash_,
                   "Usunięto plik " + wal + " otwartego archiwum; zapisane w nim minuty przeniesiono do pliku archiwum.");
        wal_said_ = true;
    }

    bool open() {
        std::string problem, moved_to;
        database_ = ArchiveDatabase::open(path_, problem, moved_to);
        if (!moved_to.empty())
            report(*leash_, "Plik archiwum był uszkodzony; odłożono go jako " +
                                std::filesystem::path(moved_to).filename().string() + " i założono nowy.");
        if (!database_) say_failure(problem);
        return database_ != nullptr;
    }

    void say_failure(const std::string& reason) {
        if (failure_said_) return;
        failure_said_ = true;
        report(*leash_, "Archiwum ciśnienia nie daje się zapisać: " + reason + ".");
    }

    void set_in_file_io(bool on) {
        std::lock_guard lock(leash_->lock);
        leash_->in_file_io = on;
    }

    bool left_behind_after_file_io() {
        std::lock_guard lock(leash_->lock);
        leash_->in_file_io = false;
        if (leash_->left_behind) --writers_stuck;
        return leash_->left_behind;
    }

    std::shared_ptr<Leash> leash_;
    std::string path_;
    std::size_t pending_limit_;
    std::unique_ptr<ArchiveDatabase> database_;
    std::vector<ArchivedRow> pending_;
    std::vector<BackfillFloor> floors_;  // written after pending_, in the same transaction
    bool failure_said_ = false;
    bool wal_said_ = false;
};

class ArchiveWriter final : public CycleObserver {
public:
    explicit ArchiveWriter(ArchiveWriterOptions options)
        : now_ms_(std::move(options.now_ms)),
          leash_(std::make_shared<Leash>()) {
        const std::string path = options.path.empty() ? archive_path() : options.path;
        leash_->path = path;
        thread_ = std::thread([body = ArchiveThreadBody(leash_, path, std::max<std::size_t>(1, options.pending_limit)),
                               leash = leash_]() mutable {
            body.run();
            leash->ended.set();
        });
        std::lock_guard lock(running_lock);
        running = leash_;
    }

    ~ArchiveWriter() override {
        {
            std::lock_guard lock(running_lock);
            if (running.lock() == leash_) running.reset();
        }
        if (auto row = gatherer_.finish()) hand_over(*leash_, {*row});
        {
            std::lock_guard lock(leash_->lock);
            leash_->stopping = true;
        }
        leash_->wake.notify_one();
        // Only the disk can hold the thread past the stop; it is left behind after a second.
        if (!leash_->ended.wait_for(ARCHIVE_WRITER_STOP_WAIT)) {
            std::lock_guard lock(leash_->lock);
            if (leash_->in_file_io) {
                leash_->left_behind = true;
                ++writers_stuck;
                thread_.detach();
                return;
            }
        }
        thread_.join();
    }

    void cycle_ended(const CycleReading& reading) override {
        const std::int64_t minute = utc_minute_of_ms(now_ms_ ? now_ms_() : reading.taken_ms);
        if (auto row = gatherer_.finish_unless(minute)) hand_over(*leash_, {*row});
        if (good_reading(reading))
            if (auto row = gatherer_.add(*reading.serial, minute, reading.pressure)) hand_over(*leash_, {*row});
    }

private:
    std::function<std::int64_t()> now_ms_;
    MinuteGatherer gatherer_;
    std::shared_ptr<Leash> leash_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<CycleObserver> start_archive_writer(AppState&, ArchiveWriterOptions options) {
    return std::make_unique<ArchiveWriter>(std::move(options));
}

std::unique_ptr<CycleObserver> start_archive_writer(AppState& state) { return start_archive_writer(state, {}); }

ArchiveReporter install_archive_reporter(ArchiveReporter new_reporter) {
    std::lock_guard lock(reporter_lock);
    return std::exchange(reporter, std::move(new_reporter));
}

bool archive_memory_rows(std::uint32_t serial, const std::vector<MinuteRow>& rows) {
    const std::shared_ptr<Leash> leash = running_leash();
    if (!leash) return false;
    std::vector<ArchivedRow> handed;
    handed.reserve(rows.size());
    for (const MinuteRow& row : rows) handed.push_back({serial, row});
    if (!handed.empty()) hand_over(*leash, std::move(handed));
    return true;
}

bool archive_backfill_floor(std::uint32_t serial, std::optional<std::int64_t> floor) {
    const std::shared_ptr<Leash> leash = running_leash();
    if (!leash) return false;
    {
        std::lock_guard lock(leash->lock);
        leash->incoming_floors.push_back({serial, floor});
    }
    leash->wake.notify_one();
    return true;
}

bool archive_writer_stuck() { return writers_stuck.load() > 0; }

std::string running_archive_path() {
    const std::shared_ptr<Leash> leash = running_leash();
    return leash ? leash->path : std::string();
}
