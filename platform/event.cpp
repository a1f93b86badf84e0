#include "platform/event.h"

#include <algorithm>

void StopSignal::request() {
    std::lock_guard lock(mutex_);
    requested_.store(true, std::memory_order_release);
    wake_.notify_all();
    // Registered events are being waited on; their waiters re-check the stop flag. Done
    // under our mutex so that no waiter can detach (and its event die) in between.
    for (ManualResetEvent* event : watchers_) event->wake_all();
}

bool StopSignal::sleep_for(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, duration, [this] { return requested(); });
}

void StopSignal::attach(ManualResetEvent* event) {
    std::lock_guard lock(mutex_);
    watchers_.push_back(event);
}

void StopSignal::detach(ManualResetEvent* event) {
    std::lock_guard lock(mutex_);
    watchers_.erase(std::find(watchers_.begin(), watchers_.end(), event));
}

void ManualResetEvent::set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    changed_.notify_all();
}

void ManualResetEvent::reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool ManualResetEvent::is_set() const {
    std::lock_guard lock(mutex_);
    return set_;
}

void ManualResetEvent::wake_all() {
    // Taking the mutex orders the wake after a waiter's predicate check.
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

bool ManualResetEvent::wait(StopSignal& stop) {
    stop.attach(this);
    bool signalled;
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return set_ || stop.requested(); });
        signalled = set_ && !stop.requested();
    }
    stop.detach(this);
    return signalled;
}

bool ManualResetEvent::wait_for(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, duration, [this] { return set_; });
}
