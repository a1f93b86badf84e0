// Figures of vt310-web beside vt310d and the simulator: idle (resident and private memory),
// with 100 push streams held (its CPU and peak memory, and the time from the end of a poll
// cycle to the push at a page), and with 500 idle connections held on top (the time a new
// request takes). Figures only: no goal is judged here.
//   bench_web_server [seconds with the push streams, default 60]
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/poll_cycles.h"
#include "bench/process_figures.h"
#include "bench/program_folder.h"
#include "state/program_start.h"
#include "tests/web_server/web_process.h"

namespace {
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Returns the gap in milliseconds as a fraction, so sub-millisecond push and request times are not
// rounded to zero.
double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Push streams read on one thread: the time each reading event arrived, per stream.
class Streams {
public:
    // Every connection is opened and has sent its request before the reader thread starts; run()
    // walks clients_ without the lock, so the vector must not change after this.
    Streams(int port, int count) {
        for (int i = 0; i < count; ++i) {
            clients_.push_back(std::make_unique<RawClient>(port));
            clients_.back()->send("GET /api/stream HTTP/1.1\r\nHost: bench\r\n\r\n");
        }
        thread_ = std::thread([this] { run(); });
    }
    // The thread checks stop_ once per sweep, so the join waits at most one sweep over all streams
    // plus its 1 ms sleep.
    ~Streams() {
        stop_ = true;
        thread_.join();
    }
    // Hands back a copy taken under the lock, so the caller can filter it while the thread keeps
    // appending.
    std::vector<Clock::time_point> arrivals() {
        std::lock_guard hold(lock_);
        return arrivals_;
    }
    std::size_t open() {
        std::size_t count = 0;
        for (auto& client : clients_) count += !client->closed();
        return count;
    }

private:
    // Each sweep reads what every stream has so far without waiting: the predicate never matches
    // and the timeout is zero. All "event: reading" marks in the returned text are counted, and
    // only those beyond seen[i] get a timestamp. For example, 3 marks found with seen[i] at 1
    // stamp two arrivals with the present time. An arrival is thus timed when the sweep notices
    // it, up to a sweep plus 1 ms late.
    void run() {
        std::vector<std::size_t> seen(clients_.size(), 0);
        while (!stop_) {
            for (std::size_t i = 0; i < clients_.size(); ++i) {
                const std::string& got = clients_[i]->read_until([](const std::string&) { return false; }, 0ms);
                std::size_t events = 0;
                for (auto at = got.find("event: reading"); at != std::string::npos; at = got.find("event: reading", at + 1))
                    ++events;
                if (events > seen[i]) {
                    std::lock_guard hold(lock_);
                    for (; seen[i] < events; ++seen[i]) arrivals_.push_back(Clock::now());
                }
            }
            std::this_thread::sleep_for(1ms);
        }
    }
    std::vector<std::unique_ptr<RawClient>> clients_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<Clock::time_point> arrivals_;
    std::thread thread_;
};

// Only answers with status 200 are timed, so fewer than `count` times may come back; main prints
// how many of the 20 were answered.
std::vector<double> request_times(int port, int count) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const auto asked = Clock::now();
        if (get(port, "/api/reading").status == 200) times.push_back(ms_between(asked, Clock::now()));
    }
    return times;
}
}  // namespace

int main(int argc, char** argv) {
    start_program("bench-web-server");
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const std::string folder = prepare_program_folder("vt310-bench-web");
    // Set before any process is spawned, so vt310d and vt310-web inherit these folders inside the
    // private run folder.
    setenv("VT310_DDE_DIR", (folder + "/dde").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    sim::Simulator instrument;
    instrument.start(folder + "/ports/COM1");
    CycleEnds cycles(instrument);
    // Port 1 matches the COM1 that prepare_program_folder saved and the simulator listens on.
    const pid_t logger = spawn_process({VT310D_PATH, "--port", "1", "--no-log"}, folder + "/vt310d.err");
    WebProcess web(folder + "/web.out");
    // Port 0 lets the system pick a free port; web.port() reports the one it got.
    web.start({"--listen", "127.0.0.1:0"});
    const int port = web.port();
    int result = 0;
    // On failure no figures are taken, but the logger is still stopped and the folder removed
    // below.
    if (port <= 0 || !web.wait_for("following the instrument", 30s)) {
        std::fprintf(stderr, "bench_web_server: vt310-web did not follow the logger; see %s\n", folder.c_str());
        result = 1;
    } else {
        const pid_t pid = web.pid();
        std::this_thread::sleep_for(2s);  // past the start's own work
        // Read while vt310-web runs, since its /proc files vanish once it ends.
        const ResidentAndPrivate idle = resident_and_private(pid);

        Streams streams(port, 100);
        // Each stream is sent one event at once; these 2 s keep it out of the counted stretch, and
        // the filter below drops anything before `from`.
        std::this_thread::sleep_for(2s);  // past the first event each stream is sent at once
        const auto from = Clock::now();
        const double cpu_before = cpu_seconds(pid);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        // CPU is divided by the measured stretch (to - from) rather than `seconds`, since the
        // sleep can overrun.
        const double cpu = cpu_seconds(pid) - cpu_before;
        const auto to = Clock::now();
        const ResidentAndPrivate pushing = resident_and_private(pid);
        std::vector<Clock::time_point> stretch;
        for (const auto t : streams.arrivals())
            if (t >= from && t < to) stretch.push_back(t);
        const auto latencies = after_cycle_ends_ms(cycles.ends(), stretch);
        const auto ends = cycles.ends();
        const auto cycles_in_stretch = std::count_if(ends.begin(), ends.end(), [&](auto t) { return t >= from && t < to; });

        // 500 connections that send nothing, held beside the streams (a client has 10 s to
        // send its headers: the requests are timed at once).
        std::vector<std::unique_ptr<RawClient>> idle_connections;
        // The requests are timed right after these connections open, well within the 10 s a client
        // has to send its headers.
        for (int i = 0; i < 500; ++i) idle_connections.push_back(std::make_unique<RawClient>(port));
        const auto times = request_times(port, 20);
        // Counted while the idle connections are still held, to show whether holding them closed
        // any stream.
        const std::size_t streams_open = streams.open();
        idle_connections.clear();

        // The high-water mark must be read before web.stop(), while /proc still holds the process.
        const long peak_kb = status_kb("VmHWM:", pid);
        const auto stopping = Clock::now();
        const int code = web.stop();
        print_resident_and_private("vt310-web idle, following the logger", idle);
        std::printf("vt310-web: 100 push streams held for %d s: CPU %.3f %% of one core, %zu pushes in %ld poll cycles\n",
                    seconds, 100.0 * cpu / std::chrono::duration<double>(to - from).count(), stretch.size(),
                    static_cast<long>(cycles_in_stretch));
        print_resident_and_private("vt310-web with 100 push streams", pushing);
        std::printf("vt310-web: peak resident memory %.2f MB\n", static_cast<double>(peak_kb) / 1024.0);
        std::printf("vt310-web: end of a poll cycle to the push at a page: median %.3f ms, 95th %.3f ms\n",
                    median_ms(latencies), percentile_ms(latencies, 0.95));
        std::printf("vt310-web: a new request with 100 streams and 500 idle connections held: median %.3f ms, "
                    "slowest %.3f ms (%zu answered of 20; %zu streams still open)\n",
                    median_ms(times), times.empty() ? -1.0 : *std::max_element(times.begin(), times.end()),
                    times.size(), streams_open);
        std::printf("vt310-web: SIGTERM to its end %.1f ms, exit code %d\n", ms_between(stopping, Clock::now()), code);
    }
    kill(logger, SIGTERM);
    waitpid(logger, nullptr, 0);
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing at the end of the run.
    std::filesystem::remove_all(folder, ignored);
    return result;
}
