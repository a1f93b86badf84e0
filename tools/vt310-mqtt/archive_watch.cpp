/*
 * Runs archive reads on a detached worker thread. ask puts one question into Shared under its
 * mutex and wakes the worker. The worker reads each asked instrument's weather, adding the
 * archive's recent instruments when asked, then stores the answer and writes a byte to a
 * non-blocking pipe. The owner polls descriptor and calls take, which drains the pipe and moves
 * out the newest answer. The watch and the worker each hold Shared through a shared_ptr, so it
 * outlives a watch whose worker is still reading.
 */
#include "tools/vt310-mqtt/archive_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

#include "archive/archive_reader.h"

struct ArchiveWatch::Shared {
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    bool done = false;  // the worker has ended
    // Holds the serials and the recent flag in one slot: an ask replaces a question the worker has
    // not yet taken.
    std::optional<std::pair<std::vector<std::uint32_t>, bool>> question;
    // Holds one slot: a newer answer overwrites one the owner has not taken.
    std::optional<std::vector<InstrumentWeather>> answer;
    // The owner reads end 0 and the worker writes end 1. Both are -1 if pipe2 failed. They are
    // closed when the last shared_ptr lets go.
    int pipe[2] = {-1, -1};
    ~Shared() {
        for (const int end : pipe)
            if (end >= 0) ::close(end);
    }
};

namespace {
void work(std::shared_ptr<ArchiveWatch::Shared> shared, std::string path) {
    std::unique_ptr<ArchiveRows> reader;
    for (;;) {
        std::pair<std::vector<std::uint32_t>, bool> question;
        {
            std::unique_lock lock(shared->lock);
            shared->wake.wait(lock, [&] { return shared->stop || shared->question; });
            if (shared->stop) break;
            question = std::move(*shared->question);
            shared->question.reset();
        }
        std::optional<std::vector<InstrumentWeather>> answer;
        // No file, no logger keeps one here: nothing to tell, rather than every alarm off.
        std::error_code error;
        if (std::filesystem::exists(path, error)) {
            // The reader is opened the first time the file exists, and is kept for later
            // questions.
            if (!reader) reader = open_archive_reader(path);
            const std::int64_t now = std::time(nullptr) / 60;
            std::vector<std::uint32_t> serials = question.first;
            if (question.second)
                for (const std::uint32_t serial : recent_instruments(*reader, now))
                    if (std::find(serials.begin(), serials.end(), serial) == serials.end()) serials.push_back(serial);
            answer.emplace();
            for (const std::uint32_t serial : serials) answer->push_back(read_weather(*reader, serial, now));
        }
        std::lock_guard lock(shared->lock);
        // A read that finishes after stop was set is dropped.
        if (shared->stop) break;
        // With no file there is no answer and no wake byte.
        if (!answer) continue;
        shared->answer = std::move(answer);
        const char byte = 1;
        // A failed write to a full pipe loses nothing, because the bytes already waiting keep it
        // readable.
        [[maybe_unused]] const auto written = ::write(shared->pipe[1], &byte, 1);
    }
    std::lock_guard lock(shared->lock);
    shared->done = true;
    shared->wake.notify_all();
}
}  // namespace

ArchiveWatch::ArchiveWatch(std::string path) : shared_(std::make_shared<Shared>()) {
    // After a failure, descriptor returns -1.
    if (::pipe2(shared_->pipe, O_CLOEXEC | O_NONBLOCK) != 0) shared_->pipe[0] = shared_->pipe[1] = -1;
    std::thread(work, shared_, std::move(path)).detach();
}

ArchiveWatch::~ArchiveWatch() {
    std::unique_lock lock(shared_->lock);
    shared_->stop = true;
    shared_->wake.notify_all();
    // The worker holds its own share of what it touches: one stuck in the disk is left behind.
    shared_->wake.wait_for(lock, std::chrono::seconds(1), [this] { return shared_->done; });
}

int ArchiveWatch::descriptor() const { return shared_->pipe[0]; }

void ArchiveWatch::ask(std::vector<std::uint32_t> serials, bool recent) {
    std::lock_guard lock(shared_->lock);
    shared_->question.emplace(std::move(serials), recent);
    shared_->wake.notify_all();
}

std::optional<std::vector<InstrumentWeather>> ArchiveWatch::take() {
    char bytes[64];
    // The read end is non-blocking, so this loop empties every wake byte and stops when none are
    // left.
    while (::read(shared_->pipe[0], bytes, sizeof bytes) > 0) {
    }
    std::lock_guard lock(shared_->lock);
    auto answer = std::move(shared_->answer);
    shared_->answer.reset();
    return answer;
}
