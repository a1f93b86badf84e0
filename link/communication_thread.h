#pragma once
// The communication thread: owns the instrument's port for the whole run, identifies the
// instrument, polls it, runs the windows' jobs and rebuilds the link whenever it fails. It
// also starts the log writer thread, which it resumes after its first cycle or its first
// failed connection, whichever comes first.

#include <thread>

#include "state/app_state.h"

constexpr auto POLL_PAUSE = std::chrono::milliseconds(250);
constexpr auto RECONNECT_PAUSE = std::chrono::milliseconds(500);

// The thread body. Returns only once state.stop is requested, after it has stopped and
// joined the log writer thread.
void communication_thread(AppState& state);

// The owner of the running communication thread.
class CommunicationThread {
public:
    CommunicationThread() = default;
    ~CommunicationThread();  // stops and joins a thread still running
    CommunicationThread(const CommunicationThread&) = delete;
    CommunicationThread& operator=(const CommunicationThread&) = delete;

    void start(AppState& state);
    // Raises the stop signal and waits for both worker threads to end. The UI thread calls
    // this only once sends to windows fail at once (see the window interface), or it uses
    // request_stop() and serves its events until ended() says so.
    void stop_and_join();
    void request_stop();
    // True once the thread body (and the log writer with it) has finished, or within the
    // wait; the thread may still need joining.
    bool wait_ended(std::chrono::milliseconds wait);
    bool running() const { return thread_.joinable(); }

private:
    AppState* state_ = nullptr;
    ManualResetEvent ended_;
    std::thread thread_;
};
