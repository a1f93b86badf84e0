// Reads the whole logging memory, 128 pages, through the page job, one page per poll cycle,
// from the simulator paced at 9600 baud, and compares the wall time with the line's own
// limit: every byte that crossed the line (10 bits each) plus the cycles' 250 ms pauses.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "link/command_protocol.h"
#include "link/communication_thread.h"
#include "logging/log_writer.h"
#include "state/app_state.h"
#include "state/messages.h"
#include "state/program_start.h"
#include "state/requests.h"
#include "tools/vt310-sim/simulator.h"

namespace {
constexpr WindowHandle READER = 9;

// Plays the memory readout window: each page answer places the request for the next page.
class PageReader final : public NoWindowSystem {
public:
    explicit PageReader(AppState& state) : state_(state) {}
    bool post_message(WindowHandle window, const WindowMessage& message) override {
        if (window != READER || message.id != MSG_MEMORY_PAGE) return true;
        std::lock_guard lock(mutex_);
        if (message.wparam != 0) failed_ = true;
        else if (++pages_ < MEMORY_PAGES) place_request(state_, request_code_for(JOB_READ_MEMORY_PAGE, static_cast<std::uint16_t>(pages_)), READER);
        done_.notify_all();
        return true;
    }
    void wait_until_done() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return failed_ || pages_ == MEMORY_PAGES; });
    }
    bool failed() { std::lock_guard lock(mutex_); return failed_; }

private:
    AppState& state_;
    std::mutex mutex_;
    std::condition_variable done_;
    int pages_ = 0;
    bool failed_ = false;
};

void full_memory_readout(benchmark::State& bench) {
    // The port links are found where the program names them, as in every program.
    start_program("bench-memory-readout");
    char folder[] = "/tmp/vt310-bench-XXXXXX";
    if (!mkdtemp(folder)) return bench.SkipWithError("no temporary folder");
    setenv("VT310_PORTS", folder, 1);
    for (auto _ : bench) {
        sim::Simulator instrument(sim::Options{.baud = 9600});
        instrument.start(std::string(folder) + "/COM1");
        AppState state;
        set_defaults(state);
        state.port_number = 1;
        state.log_event = std::make_unique<ManualResetEvent>(false);
        PageReader reader(state);
        WindowSystem* previous = install_window_system(&reader);
        CommunicationThread comm;
        comm.start(state, start_log_writer);
        // Wait for the first cycles to pass so that only the readout is timed.
        instrument.wait_for_commands([](const std::vector<std::string>& r) { return r.size() >= 6; });
        const auto received_before = instrument.bytes_received();
        const auto sent_before = instrument.bytes_sent();
        const auto start = std::chrono::steady_clock::now();
        place_request(state, request_code_for(JOB_READ_MEMORY_PAGE, 0), READER);
        reader.wait_until_done();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double bytes = static_cast<double>(instrument.bytes_received() - received_before + instrument.bytes_sent() - sent_before);
        comm.stop_and_join();
        install_window_system(previous);
        if (reader.failed()) return bench.SkipWithError("a page failed");
        const double limit = bytes * 10.0 / 9600.0 + MEMORY_PAGES * 0.250;
        bench.SetIterationTime(wall);
        bench.counters["wall_s"] = wall;
        bench.counters["line_limit_s"] = limit;
        bench.counters["ratio"] = wall / limit;
        bench.counters["bytes"] = bytes;
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(full_memory_readout)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
}  // namespace

BENCHMARK_MAIN();
