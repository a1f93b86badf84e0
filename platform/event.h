#pragma once
// Waiting primitives of the worker threads. Every wait of a worker can be cut short by the
// program's stop signal, so that shutdown can stop and join the workers instead of leaving
// them to die with the process.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

class ManualResetEvent;

// Raised once, at shutdown. Sleeps of the workers wait on it.
class StopSignal {
public:
    StopSignal() = default;
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void request();
    bool requested() const { return requested_.load(std::memory_order_acquire); }
    // Sleeps for the given time; returns false at once when the stop is (or becomes) requested.
    bool sleep_for(std::chrono::milliseconds duration);

private:
    friend class ManualResetEvent;
    void attach(ManualResetEvent* event);
    void detach(ManualResetEvent* event);

    std::atomic<bool> requested_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<ManualResetEvent*> watchers_;
};

// An event that stays signalled until it is reset, like its Windows namesake.
class ManualResetEvent {
public:
    explicit ManualResetEvent(bool initially_set = false) : set_(initially_set) {}
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    void set();
    void reset();
    bool is_set() const;
    // Waits until the event is signalled; returns false when the stop is requested first.
    bool wait(StopSignal& stop);
    // Waits at most the given time; true when the event is signalled.
    bool wait_for(std::chrono::milliseconds duration);

private:
    friend class StopSignal;
    void wake_all();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool set_;
};
