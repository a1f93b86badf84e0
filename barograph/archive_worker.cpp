#include "barograph/archive_worker.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "barograph/barograph_view.h"

struct ArchiveWorker::Shared {
    std::mutex lock;
    std::condition_variable wake;
    std::optional<ArchiveQuery> query;
    bool ended = false;  // the owner is gone: nothing more is read or delivered
    bool busy = false;   // a query is being read
    OpenArchive open;
    std::function<void(ArchiveAnswer)> deliver;
};

std::uint32_t newest_instrument(ArchiveRows& archive, const std::vector<std::uint32_t>& serials, std::int64_t now) {
    for (const std::int64_t back : {std::int64_t{1440}, BAROGRAPH_LONGEST_MINUTE_SPAN}) {
        std::optional<std::pair<std::int64_t, std::uint32_t>> newest;
        for (std::uint32_t serial : serials) {
            const std::vector<MinuteRow> rows = archive.rows(serial, now + 1 - back, now + 1);
            if (!rows.empty() && (!newest || rows.back().minute > newest->first)) newest = {rows.back().minute, serial};
        }
        if (newest) return newest->second;
    }
    return serials.back();
}

namespace {
// Back 28 days at a time from `before`, until a year passes without a row.
std::optional<std::int64_t> oldest_row(ArchiveRows& archive, std::uint32_t serial, std::int64_t before) {
    const std::int64_t window = BAROGRAPH_LONGEST_MINUTE_SPAN;
    std::optional<std::int64_t> oldest;
    for (int empty = 0; empty < 14; before -= window) {
        const std::vector<MinuteRow> rows = archive.rows(serial, before - window, before);
        if (rows.empty()) {
            ++empty;
            continue;
        }
        empty = 0;
        oldest = rows.front().minute;
    }
    return oldest;
}
}  // namespace

ArchiveAnswer answer_query(ArchiveRows* archive, const ArchiveQuery& query) {
    ArchiveAnswer answer;
    answer.id = query.id;
    answer.first = query.first;
    answer.last = query.last;
    answer.missing = archive == nullptr;
    answer.serial = query.serial ? query.serial : query.live;
    if (!archive) return answer;
    answer.instruments = archive->instruments();
    if (!answer.serial && !answer.instruments.empty()) answer.serial = newest_instrument(*archive, answer.instruments, query.now);
    if (answer.serial) {
        answer.rows = archive->rows(*answer.serial, query.first, query.last);
        const bool hours = query.hours_last > query.hours_first;
        if (hours) {
            answer.hours_first = query.hours_first;
            answer.hours_last = query.hours_last;
            answer.hours = archive->hours(*answer.serial, query.hours_first, query.hours_last);
        }
        // A span drawn from hours marks the episodes of its whole length, not only its last minutes.
        answer.episodes =
            archive->episodes(*answer.serial, hours ? std::min(query.first, query.hours_first) : query.first, query.last);
        std::int64_t before = answer.rows.empty() ? query.first : answer.rows.front().minute;
        if (query.oldest && answer.serial == query.serial) before = std::min(before, *query.oldest);
        answer.oldest = oldest_row(*archive, *answer.serial, before);
        if (!answer.rows.empty()) answer.oldest = std::min(answer.oldest.value_or(answer.rows.front().minute), answer.rows.front().minute);
    }
    answer.problem = archive->problem();
    return answer;
}

ArchiveWorker::ArchiveWorker(OpenArchive open, std::function<void(ArchiveAnswer)> deliver)
    : shared_(std::make_shared<Shared>()) {
    shared_->open = std::move(open);
    shared_->deliver = std::move(deliver);
    std::thread([shared = shared_] {
        std::unique_ptr<ArchiveRows> archive;
        for (;;) {
            ArchiveQuery query;
            {
                std::unique_lock lock(shared->lock);
                shared->wake.wait(lock, [&] { return shared->ended || shared->query; });
                if (shared->ended) return;
                query = *shared->query;
                shared->query.reset();
                shared->busy = true;
            }
            // Opened once it exists; asked again at each query until then.
            if (!archive && shared->open) archive = shared->open();
            ArchiveAnswer answer = answer_query(archive.get(), query);
            std::lock_guard lock(shared->lock);
            shared->busy = false;
            shared->wake.notify_all();
            if (shared->ended) return;
            shared->deliver(std::move(answer));
        }
    }).detach();
}

ArchiveWorker::~ArchiveWorker() {
    std::unique_lock lock(shared_->lock);
    shared_->ended = true;
    shared_->wake.notify_all();
    // A reading under way ends within moments, with the archive its owner may take away next;
    // one stuck on a disk that does not answer is left behind after a second.
    shared_->wake.wait_for(lock, std::chrono::seconds(1), [this] { return !shared_->busy; });
}

void ArchiveWorker::ask(ArchiveQuery query) {
    std::lock_guard lock(shared_->lock);
    shared_->query = std::move(query);
    shared_->wake.notify_all();
}
