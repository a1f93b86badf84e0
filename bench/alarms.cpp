// Figures of the alarm watcher. In-process: the CPU of one judgement over an archive holding
// three days of minutes, and of its observer's share of a poll cycle, made into its share of
// a core while polling (four cycles a second, a judgement a minute). As vt310d runs it: the
// time from a storm's minutes reaching the archive to the alarm's line, and vt310d's CPU
// while polling with the watcher and without it.
//   bench_alarms [seconds of polling for each run, default 60]
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "archive/archive_database.h"
#include "bench/poll_cycles.h"
#include "bench/program_folder.h"
#include "state/program_start.h"
#include "station/alarm_watcher.h"
#include "tests/support/child_process.h"

namespace {
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
constexpr std::uint32_t SERIAL = 4242;

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool write_minutes(const std::string& path, std::int64_t from, std::int64_t to, std::int32_t start, std::int32_t end) {
    std::string problem, moved;
    auto db = ArchiveDatabase::open(path, problem, moved);
    if (!db) return false;
    std::vector<ArchivedRow> rows;
    for (std::int64_t m = from; m < to; ++m) {
        const auto mean = static_cast<std::int32_t>(start + (end - start) * (m - from) / std::max<std::int64_t>(1, to - 1 - from));
        rows.push_back({SERIAL, {m, mean, mean, mean, 1, RowSource::LIVE}});
    }
    return db->write(rows) == ArchiveWrite::WRITTEN;
}

std::set<std::string> threads() {
    std::set<std::string> tids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) tids.insert(entry.path().filename());
    return tids;
}

// A thread's time on a CPU, in nanoseconds as the scheduler counts it (schedstat's first field).
double thread_cpu_seconds(const std::string& tid) {
    std::ifstream schedstat("/proc/self/task/" + tid + "/schedstat");
    unsigned long long ns = 0;
    schedstat >> ns;
    return static_cast<double>(ns) / 1e9;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// vt310d polling the simulator for `seconds`: its CPU share of one core. With `storm`, the
// storm's minutes go into its archive once it polls, and `raised_s` gets the time to its line.
double daemon_run(const std::string& folder, int seconds, bool alarms, double* raised_s) {
    std::filesystem::remove_all(folder + "/data");
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    const std::string archive = folder + "/data/vt310/archive.sqlite";
    sim::Simulator instrument;
    instrument.set_serial_number(SERIAL);
    instrument.start(folder + "/ports/COM1");
    const std::string err = folder + (alarms ? "/alarms.err" : "/none.err");
    std::vector<std::string> args = {VT310D_PATH, "--port", "1", "--no-log"};
    if (!alarms) args.push_back("--no-alarms");
    const pid_t daemon = spawn_process(args, err);
    const bool polled = instrument.wait_for_commands(
        [](const std::vector<std::string>& received) {
            return std::count(received.begin(), received.end(), "tim") >= 3;
        },
        10s);
    double share = -1;
    if (polled) {
        std::this_thread::sleep_for(1s);  // past the start's own work
        const double cpu_before = cpu_seconds(daemon);
        const auto from = Clock::now();
        if (raised_s) {
            // The minutes of a fall of 7 hPa over the three hours before this one, ending at the
            // instrument's reading: a storm, critical.
            const std::int64_t now = std::time(nullptr) / 60;
            write_minutes(archive, now - 200, now, 10202, 10132);
            const auto written = Clock::now();
            *raised_s = -1;
            while (Clock::now() - written < 90s) {
                if (file_text(err).find("alarm storm") != std::string::npos) {
                    *raised_s = std::chrono::duration<double>(Clock::now() - written).count();
                    break;
                }
                std::this_thread::sleep_for(20ms);
            }
        }
        std::this_thread::sleep_until(from + std::chrono::seconds(seconds));
        share = 100.0 * (cpu_seconds(daemon) - cpu_before) / std::chrono::duration<double>(Clock::now() - from).count();
    }
    kill(daemon, SIGTERM);
    waitpid(daemon, nullptr, 0);
    return share;
}
}  // namespace

int main(int argc, char** argv) {
    start_program("bench-alarms");
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const std::string folder = prepare_program_folder("vt310-bench-alarms");
    setenv("VT310_DDE_DIR", (folder + "/dde").c_str(), 1);

    // One judgement over an archive of three days, the newest minutes a storm.
    const std::string archive = folder + "/judged.sqlite";
    const std::int64_t now = std::time(nullptr) / 60;
    write_minutes(archive, now - 3 * 1440, now - 200, 10202, 10202);
    write_minutes(archive, now - 200, now, 10202, 10132);
    std::atomic<int> deliveries{0};
    AlarmWatcherOptions options;
    options.archive_path = archive;
    options.deliver = [&deliveries](const std::vector<AlarmEvent>&, const std::vector<AlarmEpisode>&) { ++deliveries; };
    double judgement_ms = 0, observer_ns = 0;
    {
        const std::set<std::string> before_watcher = threads();
        AlarmWatcher watcher(options);
        std::string watcher_thread;
        for (const std::string& tid : threads())
            if (!before_watcher.count(tid)) watcher_thread = tid;
        const auto observer = watcher.observer();
        CycleReading reading;
        reading.serial = SERIAL;
        reading.pressure = 10132;
        reading.taken_ms = static_cast<std::int64_t>(std::time(nullptr)) * 1000;
        observer->cycle_ended(reading);
        while (deliveries.load() < 1) std::this_thread::sleep_for(1ms);
        // The watcher's own thread's CPU over many judgements, each given time to end.
        constexpr int JUDGEMENTS = 500;
        const double before = thread_cpu_seconds(watcher_thread);
        for (int i = 0; i < JUDGEMENTS; ++i) {
            watcher.judge_now();
            std::this_thread::sleep_for(20ms);
        }
        judgement_ms = 1000.0 * (thread_cpu_seconds(watcher_thread) - before) / JUDGEMENTS;
        if (watcher_thread.empty() || deliveries.load() < 1) std::fprintf(stderr, "bench_alarms: the watcher's thread not found\n");
        constexpr int CYCLES = 1'000'000;
        const double cycles_before = process_cpu_seconds();
        for (int i = 0; i < CYCLES; ++i) observer->cycle_ended(reading);
        observer_ns = 1e9 * (process_cpu_seconds() - cycles_before) / CYCLES;
    }
    const double share = 100.0 * (judgement_ms / 1000.0 + 4 * 60 * observer_ns / 1e9) / 60.0;
    std::printf("alarm watcher: one judgement, three days of minutes in the archive: %.3f ms of its thread's CPU\n",
                judgement_ms);
    std::printf("alarm watcher: its observer per poll cycle: %.0f ns\n", observer_ns);
    std::printf("alarm watcher: share of one core while polling (4 cycles/s, a judgement a minute): %.5f %% (goal < 0.01 %%)\n",
                share);

    double raised_s = -1;
    const double with_alarms = daemon_run(folder, seconds, true, &raised_s);
    const double without = daemon_run(folder, seconds, false, nullptr);
    std::printf("vt310d: a storm's minutes in the archive to its alarm line: %.1f s (goal < 60 s)\n", raised_s);
    std::printf("vt310d: CPU over %d s of polling: %.3f %% of one core with the alarms, %.3f %% without\n", seconds,
                with_alarms, without);
    std::filesystem::remove_all(folder);
    return raised_s >= 0 && raised_s < 60 ? 0 : 1;
}
