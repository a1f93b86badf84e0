// Polls the simulator, run as a separate process at the real line speed, for a given time
// (60 s by default) and prints this process's CPU time per minute of polling and its peak
// resident memory. The simulator's own costs are not counted.
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "link/communication_thread.h"
#include "logging/log_writer.h"
#include "state/app_state.h"
#include "state/program_start.h"

// Passed to posix_spawn so the simulator inherits VT310_PORTS and finds its port link in the same
// folder.
extern char** environ;

namespace {
// Adds user and system time of the whole process, all threads included. For example, 1 s 500000 µs
// of user time and 0 s 250000 µs of system time give 1.75 s.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
}  // namespace

int main(int argc, char** argv) {
    start_program("bench-polling");
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    char folder[] = "/tmp/vt310-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    setenv("VT310_PORTS", folder, 1);

    // VT310_SIM, when set, overrides the built-in path to the simulator.
    const char* sim_path = getenv("VT310_SIM") ? getenv("VT310_SIM") : VT310_SIM_PATH;
    char* sim_argv[] = {const_cast<char*>(sim_path), const_cast<char*>("--port"), const_cast<char*>("1"),
                        const_cast<char*>("--baud"), const_cast<char*>("9600"), nullptr};
    int out[2];
    if (pipe(out) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t sim = 0;
    if (posix_spawn(&sim, sim_path, &actions, nullptr, sim_argv, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", sim_path);
        return 1;
    }
    close(out[1]);
    char ready[256];
    // Blocks until the simulator prints anything; the text itself is not checked.
    if (read(out[0], ready, sizeof ready) <= 0) return 1;  // its "ready" line

    AppState state;
    set_defaults(state);
    state.port_number = 1;
    state.log_event = std::make_unique<ManualResetEvent>(false);
    CommunicationThread comm;
    // Sampled just before the communication thread starts, so setup is left out and everything up
    // to the join is counted.
    const double cpu_before = cpu_seconds();
    comm.start(state, start_log_writer);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    comm.stop_and_join();
    const double cpu = cpu_seconds() - cpu_before;

    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);
    std::filesystem::remove_all(folder);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("polling for %d s at 9600 baud\n", seconds);
    // Scaled to a minute: 0.5 s over a 60 s run prints 0.500 s and 0.83 %.
    std::printf("cpu time per minute of polling: %.3f s (%.2f %% of one core; goal under 0.3 s)\n",
                cpu * 60.0 / seconds, cpu * 100.0 / seconds);
    // ru_maxrss is in kilobytes on Linux and covers the whole life of the process, setup included.
    std::printf("peak resident memory: %.1f MB (goal under 8 MB)\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
