#pragma once
// The communication thread: owns the instrument's port for the whole run, identifies the
// instrument, polls it, runs the windows' jobs and rebuilds the link whenever it fails.
// Beside the link it runs what its owner hands it, told of the end of every cycle and every
// failed connection: the program hands it the log writer, whose room stands above this one.

#include <functional>
#include <memory>
#include <thread>

#include "state/app_state.h"
#include "state/reading.h"

constexpr auto POLL_PAUSE = std::chrono::milliseconds(250);
constexpr auto RECONNECT_PAUSE = std::chrono::milliseconds(500);

// What runs beside the link for as long as the thread runs. It is made on the thread when the
// thread starts and destroyed on it before the thread ends, so a thread it started and joins
// when destroyed (the log writer's) has ended before the owner sees the thread ended.
class CycleObserver {
public:
    virtual ~CycleObserver() = default;
    // After every poll cycle and every failed connection, on the communication thread, with
    // what it came to; the observer makes its own form of the record.
    virtual void cycle_ended(const CycleReading& reading) = 0;
};
using MakeCycleObserver = std::function<std::unique_ptr<CycleObserver>(AppState&)>;

// The thread body. Returns only once state.stop is requested, after it has destroyed the
// observer that `make_observer` made (an empty one makes none).
void communication_thread(AppState& state, const MakeCycleObserver& make_observer);

// The owner of the running communication thread.
class CommunicationThread {
public:
    CommunicationThread() = default;
    ~CommunicationThread();  // stops and joins a thread still running
    CommunicationThread(const CommunicationThread&) = delete;
    CommunicationThread& operator=(const CommunicationThread&) = delete;

    // `make_observer`: what runs beside the link; the program gives start_log_writer.
    void start(AppState& state, MakeCycleObserver make_observer);
    // Raises the stop signal and waits for both worker threads to end. The UI thread calls
    // this only once sends to windows fail at once (see the window interface), or it uses
    // request_stop() and serves its events until ended() says so.
    void stop_and_join();
    void request_stop();
    // True once the thread body (and the observer with it) has finished, or within the
    // wait; the thread may still need joining.
    bool wait_ended(std::chrono::milliseconds wait);
    bool running() const { return thread_.joinable(); }

private:
    AppState* state_ = nullptr;
    ManualResetEvent ended_;
    std::thread thread_;
};
