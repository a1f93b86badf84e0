/*
 * Keeps one process-wide pointer to the current watcher and provides a poll(2) loop that can serve
 * as one. Each watch shares its Entry with the loop through a shared pointer. Destroying a watch
 * only marks the entry removed, and run_once drops marked entries before it polls. post queues
 * work under a mutex and writes a byte to a self-pipe whose read end is slot 0 of every poll, so a
 * waiting run_once wakes, serves descriptors first and then runs the queue.
 */
#include "ipc/descriptor_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace {
DescriptorWatcher* installed = nullptr;
}

DescriptorWatcher* descriptor_watcher() { return installed; }

// Returns the watcher it replaces, so a caller can put it back later; passing nullptr leaves none
// installed.
DescriptorWatcher* install_descriptor_watcher(DescriptorWatcher* watcher) {
    DescriptorWatcher* previous = installed;
    installed = watcher;
    return previous;
}

struct PollLoop::Entry {
    int descriptor;
    DescriptorReady ready;
    bool write_wanted = false;
    bool removed = false;
};

class PollLoop::Watch final : public DescriptorWatch {
public:
    explicit Watch(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    ~Watch() override { entry_->removed = true; }
    void want_write(bool wanted) override { entry_->write_wanted = wanted; }

private:
    std::shared_ptr<Entry> entry_;
};

PollLoop::PollLoop() {
    // O_NONBLOCK lets the drain loop in run_once stop at an empty pipe instead of blocking.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

PollLoop::~PollLoop() {
    for (int fd : wake_)
        if (fd >= 0) close(fd);
}

std::unique_ptr<DescriptorWatch> PollLoop::watch(int descriptor, DescriptorReady ready) {
    auto entry = std::make_shared<Entry>(Entry{descriptor, std::move(ready)});
    entries_.push_back(entry);
    return std::make_unique<Watch>(entry);
}

void PollLoop::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(work));
    }
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(wake_[1], &byte, 1);
}

void PollLoop::run_once(std::chrono::milliseconds wait) {
    std::erase_if(entries_, [](const auto& e) { return e->removed; });
    // A snapshot: callbacks may add or remove watches while these are served.
    const std::vector<std::shared_ptr<Entry>> watched = entries_;
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
    for (const auto& e : watched)
        fds.push_back({e->descriptor, static_cast<short>(POLLIN | (e->write_wanted ? POLLOUT : 0)), 0});
    if (poll(fds.data(), fds.size(), static_cast<int>(wait.count())) <= 0) return;
    for (std::size_t i = 0; i < watched.size(); ++i) {
        const short events = fds[i + 1].revents;
        // The removed check skips a watch that an earlier callback in this same pass destroyed.
        if (events == 0 || watched[i]->removed) continue;
        // Hang-up and error count as readable, so the owner's next read meets the end or the
        // error.
        const bool readable = events & (POLLIN | POLLHUP | POLLERR | POLLNVAL);
        watched[i]->ready(readable, (events & POLLOUT) != 0);
    }
    if (fds[0].revents) {
        char bytes[64];
        // Several posts may each have written a byte; all of them are drained so the next poll
        // does not return at once.
        while (read(wake_[0], bytes, sizeof bytes) > 0) {}
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(mutex_);
            // Swapping the queue out runs the work without the lock held, so work that posts again
            // lands in the next round.
            work.swap(posted_);
        }
        for (auto& w : work) w();
    }
}
