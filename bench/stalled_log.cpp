// The log file on a disk that stops answering: how many polls the communication thread
// makes in 10 s while the log writer is stuck in a write, against 10 s with a disk that
// answers, and how long the end of the run takes with the writer still stuck. The simulator
// is paced at 9600 baud; logging runs every second. A stall cannot be made of a real mount
// on every machine, so the write is held by the file-write seam that the tests use.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "station/shutdown.h"
#include "link/communication_thread.h"
#include "logging/log_writer.h"
#include "platform/event.h"
#include "platform/file_write.h"
#include "state/app_state.h"
#include "bench/poll_cycles.h"
#include "state/program_start.h"
#include "tools/vt310-sim/simulator.h"

namespace {
using Clock = std::chrono::steady_clock;

ManualResetEvent& stuck = *new ManualResetEvent;
ManualResetEvent& released = *new ManualResetEvent;

ssize_t stalled_write(int fd, const void* data, std::size_t size) {
    stuck.set();
    released.wait_for(std::chrono::minutes(10));
    return ::write(fd, data, size);
}

struct Figures {
    std::size_t polls = 0;
    double end_s = 0;
};

// One run logging every second; with `stall`, the figures are taken once a write is stuck.
Figures measure(const std::string& folder, bool stall, int seconds) {
    sim::Simulator instrument(sim::Options{.baud = 9600});
    if (!instrument.start(folder + "/COM1")) std::exit(1);
    AppState state;
    set_defaults(state);
    state.port_number = 1;
    const std::string log = folder + (stall ? "/stalled.csv" : "/answering.csv");
    set_log_file_name(state, log.c_str());
    state.log_enabled = true;
    state.log_format = LogFormat::LIST;
    state.log_interval_s = 1;
    state.log_file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    state.log_event = std::make_unique<ManualResetEvent>(true);
    if (stall) install_file_write(&stalled_write);
    CommunicationThread communication;
    communication.start(state, start_log_writer);
    // Both runs count from their first poll on, the stalled one once its write is stuck.
    if (!instrument.wait_for_commands([](const auto& r) { return std::count(r.begin(), r.end(), "tim") >= 1; }))
        std::exit(1);
    if (stall && !stuck.wait_for(std::chrono::seconds(30))) std::exit(1);
    Figures figures;
    const std::size_t before = polls(instrument);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    figures.polls = polls(instrument) - before;
    const auto stop = Clock::now();
    end_run(state, communication);
    figures.end_s = std::chrono::duration<double>(Clock::now() - stop).count();
    return figures;
}
}  // namespace

int main(int argc, char** argv) {
    start_program("bench-stalled-log");
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    char folder[] = "/tmp/vt310-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    setenv("VT310_PORTS", folder, 1);

    const Figures answering = measure(folder, false, seconds);
    const Figures stalled = measure(folder, true, seconds);
    released.set();  // the writer left behind ends; the process ends with it
    std::filesystem::remove_all(folder);

    const double change = 100.0 * (static_cast<double>(stalled.polls) - static_cast<double>(answering.polls)) /
                          static_cast<double>(std::max<std::size_t>(answering.polls, 1));
    std::printf("log file on a stalled disk, %d s at 9600 baud, a line every second\n", seconds);
    std::printf("polls with the disk answering: %zu\n", answering.polls);
    std::printf("polls with the log writer stuck: %zu (%+.1f %%; goal within 5 %%)\n", stalled.polls, change);
    std::printf("end of the run, stop to done: %.2f s answering, %.2f s with the writer stuck (goal under 3 s)\n",
                answering.end_s, stalled.end_s);
    return 0;
}
