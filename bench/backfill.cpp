// Back-fill of a day's outage at a 1-minute interval (1440 records, 45 pages) from the
// simulator paced at 9600 baud, one page per poll cycle beside polling: the wall time against
// the line's own limit (every byte that crossed the line, 10 bits each, plus the cycles'
// 250 ms pauses), and the oldest the live reading became meanwhile (the longest stretch
// between two poll cycles' ends).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>

#include "archive/archive_writer.h"
#include "bench/poll_cycles.h"
#include "link/communication_thread.h"
#include "link/cycle_observers.h"
#include "logging/log_writer.h"
#include "memory/backfill_driver.h"
#include "state/app_state.h"
#include "state/messages.h"
#include "state/program_start.h"
#include "tools/vt310-sim/simulator.h"

namespace {
constexpr WindowHandle MAIN = 9;

// The main window's message queue: the link's posts, served on the bench's own thread.
class Queue final : public NoWindowSystem {
public:
    bool post_message(WindowHandle window, const WindowMessage& message) override {
        if (window != MAIN) return true;
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
        ready_.notify_all();
        return true;
    }
    WindowMessage take() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !messages_.empty(); });
        WindowMessage m = messages_.front();
        messages_.pop_front();
        return m;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<WindowMessage> messages_;
};

void backfill_of_a_day(benchmark::State& bench) {
    // The port links are found where the program names them, as in every program.
    start_program("bench-backfill");
    char folder[] = "/tmp/vt310-bench-XXXXXX";
    if (!mkdtemp(folder)) return bench.SkipWithError("no temporary folder");
    setenv("VT310_PORTS", folder, 1);
    const std::string archive = std::string(folder) + "/archive.sqlite";
    for (auto _ : bench) {
        sim::Simulator instrument(sim::Options{.recording_interval_min = 1, .recording_mode = 3, .baud = 9600});
        instrument.set_clock_offset(std::chrono::seconds(-1440 * 60));
        instrument.advance_time(std::chrono::seconds(1440 * 60));
        instrument.start(std::string(folder) + "/COM1");
        AppState state;
        set_defaults(state);
        state.port_number = 1;
        state.main_window = MAIN;
        state.log_event = std::make_unique<ManualResetEvent>(false);
        Queue queue;
        WindowSystem* previous = install_window_system(&queue);
        BackfillDriver driver(state, MAIN);
        CycleEnds cycles(instrument);
        CommunicationThread comm;
        comm.start(state, all_cycle_observers({start_log_writer, [&archive](AppState& s) {
                                                   return start_archive_writer(s, ArchiveWriterOptions{archive, {}});
                                               }}));
        std::chrono::steady_clock::time_point start{};
        std::uint64_t received_before = 0, sent_before = 0;
        bool ended = false, failed = false;
        while (!ended) {
            const WindowMessage m = queue.take();
            if (m.id == MSG_INSTRUMENT_IDENTIFIED) driver.identified(instrument_serial_number(m));
            else if (m.id == MSG_CYCLE_DONE) driver.cycle_done();
            const bool survey = m.id == MSG_MEMORY_SURVEY;
            if (driver.answer(m) && survey) {
                // Timed from the first page's request: the pages alone.
                start = std::chrono::steady_clock::now();
                received_before = instrument.bytes_received();
                sent_before = instrument.bytes_sent();
            }
            if (driver.current() && !driver.running()) {
                ended = true;
                failed = driver.current()->pages_read() != 45 || driver.current()->minutes_filled() < 1439;
            }
        }
        const auto end = std::chrono::steady_clock::now();
        const double wall = std::chrono::duration<double>(end - start).count();
        const double bytes = static_cast<double>(instrument.bytes_received() - received_before + instrument.bytes_sent() - sent_before);
        const int pages = driver.current()->pages_read();
        const auto filled = driver.current()->minutes_filled();
        double oldest_reading = 0;
        const auto ends = cycles.ends();
        for (std::size_t i = 1; i < ends.size(); ++i)
            if (ends[i] > start && ends[i - 1] < end)
                oldest_reading = std::max(oldest_reading, std::chrono::duration<double>(ends[i] - ends[i - 1]).count());
        comm.stop_and_join();
        install_window_system(previous);
        if (failed) return bench.SkipWithError("the back-fill did not read 45 pages or fill the day");
        const double limit = bytes * 10.0 / 9600.0 + pages * 0.250;
        bench.SetIterationTime(wall);
        bench.counters["pages"] = pages;
        bench.counters["minutes_filled"] = static_cast<double>(filled);
        bench.counters["wall_s"] = wall;
        bench.counters["line_limit_s"] = limit;
        bench.counters["ratio"] = wall / limit;
        bench.counters["oldest_reading_s"] = oldest_reading;
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(backfill_of_a_day)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
}  // namespace

BENCHMARK_MAIN();
