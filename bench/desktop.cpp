// Whole-program figures of vt310 on the offscreen platform against the simulator paced at
// 9600 baud: time from start to the first reading, CPU over a stretch of polling, and peak
// resident memory against an empty Qt Widgets window measured the same way; beside it the
// resident set and private memory of both, read while they run side by side.
//   bench_desktop [seconds of polling, default 300]
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_figures.h"
#include "bench/program_folder.h"
#include "state/program_start.h"
#include "tools/vt310-sim/simulator.h"

extern char** environ;

namespace {
struct Usage {
    double cpu_s;
    double peak_mb;
};

pid_t spawn(const std::string& program, const std::string& argument = {}) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    if (!argument.empty()) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

Usage finish(pid_t pid, bool terminate) {
    if (terminate) kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return {cpu, static_cast<double>(usage.ru_maxrss) / 1024.0};
}
}  // namespace

int main(int argc, char** argv) {
    start_program("bench-desktop");
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 300;
    const std::string folder = prepare_program_folder("vt310-bench");
    sim::Simulator instrument(sim::Options{.baud = 9600});
    instrument.start(folder + "/ports/COM1");

    const std::string program = getenv("VT310_PROGRAM") ? getenv("VT310_PROGRAM") : VT310_PROGRAM_PATH;
    const auto start = std::chrono::steady_clock::now();
    const pid_t vt310 = spawn(program);
    if (vt310 < 0) return 1;
    // The first reading is complete when its cycle has read the instrument's clock.
    instrument.wait_for_commands([](const std::vector<std::string>& r) {
        return std::find(r.begin(), r.end(), "tim") != r.end();
    }, std::chrono::seconds(30));
    const double first_reading = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The empty window runs through the last 3 s of the stretch and both are read together:
    // a library's pages count as private to a process while no other maps them, so read
    // alone each would own all of Qt, or not, by what else happened to run on the machine.
    // Side by side they share Qt, and each one's private memory is what it holds alone.
    std::this_thread::sleep_for(std::chrono::seconds(std::max(seconds - 3, 0)));
    const pid_t empty = spawn(EMPTY_WINDOW_PATH, "5");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const ResidentAndPrivate program_memory = resident_and_private(vt310);
    const ResidentAndPrivate empty_memory = empty < 0 ? ResidentAndPrivate{} : resident_and_private(empty);
    const Usage program_usage = finish(vt310, true);
    std::filesystem::remove_all(folder);
    if (empty < 0) return 1;
    const Usage empty_usage = finish(empty, false);  // it quits by itself 2 s later

    std::printf("start to first reading: %.3f s (goal under 1 s)\n", first_reading);
    std::printf("cpu over %d s of polling: %.2f s = %.3f %% of one core (goal under 1 %%)\n", seconds,
                program_usage.cpu_s, program_usage.cpu_s * 100.0 / seconds);
    std::printf("peak resident memory: %.1f MB; empty Qt Widgets window: %.1f MB; ratio %.2f (goal at most 1.5)\n",
                program_usage.peak_mb, empty_usage.peak_mb, program_usage.peak_mb / empty_usage.peak_mb);
    print_resident_and_private("vt310", program_memory);
    print_resident_and_private("empty Qt Widgets window", empty_memory);
    return 0;
}
