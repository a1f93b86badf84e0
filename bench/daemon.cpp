// Figures of vt310d against the simulator, logging every second with the archive beside it:
// the time from its start to the first poll cycle, its CPU and peak memory while polling, its
// resident and private memory (read while it polls), and the time from SIGTERM to its end.
//   bench_daemon [seconds of polling, default 60]
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/poll_cycles.h"
#include "bench/process_figures.h"
#include "bench/program_folder.h"
#include "state/program_start.h"
#include "tests/support/child_process.h"

namespace {
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}
}  // namespace

int main(int argc, char** argv) {
    start_program("bench-daemon");
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const std::string folder = prepare_program_folder("vt310-bench-daemon");
    setenv("VT310_DDE_DIR", (folder + "/dde").c_str(), 1);
    sim::Simulator instrument;
    instrument.start(folder + "/ports/COM1");

    const auto started = Clock::now();
    const pid_t daemon =
        spawn_process({VT310D_PATH, "--log", folder + "/log.txt", "--interval", "1"}, folder + "/vt310d.err");
    const bool polled = instrument.wait_for_commands(
        [](const std::vector<std::string>& received) {
            return std::find(received.begin(), received.end(), "tim") != received.end();
        },
        10s);
    const double first_reading_ms = ms_since(started);
    int result = 0;
    if (!polled) {
        std::fprintf(stderr, "bench_daemon: no poll cycle; see %s/vt310d.err\n", folder.c_str());
        result = 1;
    } else {
        std::this_thread::sleep_for(1s);  // past the start's own work
        const double cpu_before = cpu_seconds(daemon);
        const auto from = Clock::now();
        const std::size_t polls_before = polls(instrument);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double cpu = cpu_seconds(daemon) - cpu_before;
        const double stretch = std::chrono::duration<double>(Clock::now() - from).count();
        const std::size_t polled_cycles = polls(instrument) - polls_before;
        // What of its resident memory is its own and what are pages of the libraries' files,
        // which the kernel shares with every process that maps them and may drop at will.
        const long own_kb = rollup_kb("Private_Dirty:", daemon), pss_kb = rollup_kb("Pss:", daemon);
        const long file_kb = status_kb("RssFile:", daemon), icu_kb = mapped_kb("libicu", daemon);
        const ResidentAndPrivate memory = resident_and_private(daemon);

        const auto stopping = Clock::now();
        kill(daemon, SIGTERM);
        int status = 0;
        rusage usage{};
        wait4(daemon, &status, 0, &usage);
        const double stop_ms = ms_since(stopping);
        std::printf("vt310d: start to the first poll cycle: %.1f ms (goal < 200 ms)\n", first_reading_ms);
        std::printf("vt310d: CPU over %d s of polling and logging: %.3f %% of one core, %zu poll cycles (goal < 0.3 %%)\n",
                    seconds, 100.0 * cpu / stretch, polled_cycles);
        std::printf("vt310d: peak resident memory: %.2f MB (goal < 6 MB)\n",
                    static_cast<double>(usage.ru_maxrss) / 1024.0);
        print_resident_and_private("vt310d", memory);
        std::printf("vt310d: while polling: its own memory (private, written) %.2f MB; pages of library files %.2f MB, "
                    "ICU's %.2f MB of them; proportional set %.2f MB\n",
                    own_kb / 1024.0, file_kb / 1024.0, icu_kb / 1024.0, pss_kb / 1024.0);
        std::printf("vt310d: SIGTERM to its end: %.1f ms, exit code %d (goal < 2000 ms, 0)\n", stop_ms,
                    WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    kill(daemon, SIGKILL);
    waitpid(daemon, nullptr, 0);
    std::filesystem::remove_all(folder);
    return result;
}
