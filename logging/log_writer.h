#pragma once
// The log writer thread: every log_interval_s seconds of running communication it appends
// one record of the current pressure to the log file. It holds no lock while it writes, so
// a disk that stops answering stalls the log alone, never the polling, the display or the
// end of the program.

#include <chrono>
#include <memory>
#include <thread>

#include "link/communication_thread.h"
#include "platform/event.h"
#include "state/app_state.h"

// How long the end of a run waits for a writer stuck in a write before leaving it behind.
constexpr auto LOG_WRITER_STOP_WAIT = std::chrono::milliseconds(1000);

// The log writer's thread, created at once and held at a gate until resume_once(). Each
// record holds the pressure of the last cycle it was told of (NO_VALUE before any). It
// returns only when state.stop is requested, and lets its interval count seconds only while
// state.log_event is set. As the communication thread's observer it is resumed after the
// first cycle or the first failed connection, whichever comes first, and joined when that
// thread ends.
class LogWriterThread final : public CycleObserver {
public:
    explicit LogWriterThread(AppState& state);
    // Called once state.stop is raised. Joins the writer; one still stuck in file I/O after
    // LOG_WRITER_STOP_WAIT is left behind, and touches nothing of the run when (if ever)
    // its write returns.
    ~LogWriterThread() override;
    LogWriterThread(const LogWriterThread&) = delete;
    LogWriterThread& operator=(const LogWriterThread&) = delete;

    void resume_once();
    // Keeps the cycle's pressure for the next record, and lets the first record be written.
    void cycle_ended(const CycleReading& reading) override;

    struct Leash;  // what the writer and its owner share beyond the run

private:
    std::shared_ptr<Leash> leash_;
    ManualResetEvent gate_;
    bool resumed_ = false;
    std::thread thread_;
};

// What the program gives the communication thread to run beside the link: the log writer.
std::unique_ptr<CycleObserver> start_log_writer(AppState& state);
