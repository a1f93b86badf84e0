#include "memory/backfill_archive.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
// How long the end of a run waits for a read stuck in the disk before leaving it behind.
constexpr auto READ_STOP_WAIT = std::chrono::milliseconds(500);

struct Question {
    std::uint64_t ticket = 0;
    std::string path;
    std::uint32_t serial = 0;
    std::int64_t first = 0, end = 0;
};
}  // namespace

// Shared with the worker, which may outlive its owner while the disk holds it.
struct BackfillArchiveReads::Shared {
    WindowHandle window;
    std::uint32_t message_id;
    ArchiveOpener open;
    std::mutex lock;  // guards everything below; never held across the archive's reads
    std::condition_variable wake;
    std::optional<Question> question;
    std::optional<std::pair<std::uint64_t, BackfillArchiveFacts>> answer;
    std::uint64_t last_ticket = 0;
    bool stopping = false;
    bool ended = false;
    std::thread thread;

    void run() {
        std::unique_ptr<ArchiveRows> reader;
        std::string reader_path;
        for (;;) {
            Question q;
            {
                std::unique_lock hold(lock);
                wake.wait(hold, [this] { return stopping || question.has_value(); });
                if (stopping) break;
                q = std::move(*question);
                question.reset();
            }
            BackfillArchiveFacts facts;
            if (!reader || reader_path != q.path) {
                reader = open(q.path);
                reader_path = q.path;
            }
            if (reader) {
                for (const MinuteRow& row : reader->rows(q.serial, q.first, q.end)) facts.held_minutes.push_back(row.minute);
                facts.floor = reader->backfill_floor(q.serial);
            }
            std::lock_guard hold(lock);
            // An owner gone meanwhile takes no answer: its window may be gone too.
            if (stopping) break;
            answer.emplace(q.ticket, std::move(facts));
            windows().post_message(window, {message_id, q.ticket, 0, {}});
        }
        std::lock_guard hold(lock);
        ended = true;
        wake.notify_all();
    }
};

BackfillArchiveReads::BackfillArchiveReads(WindowHandle window, std::uint32_t message_id, ArchiveOpener open)
    : shared_(std::make_shared<Shared>()) {
    shared_->window = window;
    shared_->message_id = message_id;
    shared_->open = std::move(open);
}

BackfillArchiveReads::~BackfillArchiveReads() {
    std::unique_lock hold(shared_->lock);
    if (!shared_->thread.joinable()) return;
    shared_->stopping = true;
    shared_->wake.notify_all();
    const bool ended = shared_->wake.wait_for(hold, READ_STOP_WAIT, [this] { return shared_->ended; });
    std::thread thread = std::move(shared_->thread);
    hold.unlock();
    if (ended) thread.join();
    else thread.detach();  // stuck in the disk: it touches nothing of ours when it comes back
}

std::uint64_t BackfillArchiveReads::ask(const std::string& path, std::uint32_t serial, std::int64_t first,
                                        std::int64_t end) {
    std::lock_guard hold(shared_->lock);
    const std::uint64_t ticket = ++shared_->last_ticket;
    shared_->question = Question{ticket, path, serial, first, end};
    shared_->answer.reset();
    if (!shared_->thread.joinable())
        shared_->thread = std::thread([shared = shared_] { shared->run(); });
    shared_->wake.notify_all();
    return ticket;
}

std::optional<BackfillArchiveFacts> BackfillArchiveReads::take(std::uint64_t ticket) {
    std::lock_guard hold(shared_->lock);
    if (!shared_->answer || shared_->answer->first != ticket) return std::nullopt;
    BackfillArchiveFacts facts = std::move(shared_->answer->second);
    shared_->answer.reset();
    return facts;
}
