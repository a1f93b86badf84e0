// Figures of the publishing service in the running program (offscreen) against the
// simulator: how soon an advise update follows the end of a poll cycle, a request's round
// trip, and the program's CPU with 50 clients holding links on all three items (against the
// same stretch without clients), with every link's updates counted against the cycles; then
// a flood: one client starts and stops an advise link in a loop while a reference client
// holds a link, whose updates a second are counted beside the program's CPU.
//   bench_publishing [seconds of each CPU stretch, default 30]
// The end of a cycle is taken at the simulator's receipt of the cycle's last command ("tim"),
// so the latency includes reading that answer and showing the reading.
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/poll_cycles.h"
#include "bench/program_folder.h"
#include "ipc/dde.h"
#include "ipc/dde_client.h"
#include "state/program_start.h"
#include "tools/vt310-sim/simulator.h"

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
constexpr int CLIENTS = 50;
constexpr const char* ITEMS[] = {"Wynik", "Pomiar", "Status"};

std::size_t cycles_between(const std::vector<Clock::time_point>& ends, Clock::time_point from, Clock::time_point to) {
    return static_cast<std::size_t>(std::count_if(ends.begin(), ends.end(), [&](auto t) { return t >= from && t < to; }));
}
}  // namespace

int main(int argc, char** argv) {
    start_program("bench-publishing");
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const std::string folder = prepare_program_folder("vt310-bench-dde");
    const std::string services = folder + "/dde";
    setenv("VT310_DDE_DIR", services.c_str(), 1);

    sim::Simulator instrument;
    instrument.start(folder + "/ports/COM1");
    CycleEnds cycles(instrument);
    const std::string program = getenv("VT310_PROGRAM") ? getenv("VT310_PROGRAM") : VT310_PROGRAM_PATH;
    std::vector<char*> program_argv{const_cast<char*>(program.c_str()), nullptr};
    pid_t vt310 = 0;
    if (posix_spawn(&vt310, program.c_str(), nullptr, nullptr, program_argv.data(), environ) != 0) return 1;

    std::string topic;
    for (auto limit = Clock::now() + 30s; topic.empty() && Clock::now() < limit; std::this_thread::sleep_for(50ms)) {
        const auto pairs = dde_wild_connect(services, "", "", CF_TEXT);
        if (pairs.size() == 1) topic = pairs[0].topic;
    }
    if (topic.empty()) {
        std::fprintf(stderr, "bench_publishing: the program published no topic\n");
        kill(vt310, SIGTERM);
        return 1;
    }

    // Advise latency: each update against the end of the cycle that caused it.
    std::vector<double> latencies;
    {
        DdeClient client;
        DdeUpdate update;
        client.connect(services, "VT310", topic);
        client.advise_start("Wynik", CF_TEXT);
        client.next_update(update, 5s);  // the value at once, not caused by a cycle
        for (int i = 0; i < 100 && client.next_update(update, 5s) == DdeClientResult::OK; ++i) {
            const auto received = Clock::now();
            const auto ends = cycles.ends();
            if (!ends.empty() && ends.back() < received)
                latencies.push_back(std::chrono::duration<double, std::milli>(received - ends.back()).count());
        }
    }

    // Request round trip on one conversation.
    std::vector<double> round_trips;
    {
        DdeClient client;
        client.connect(services, "VT310", topic);
        std::string data;
        for (int i = 0; i < 2000; ++i) {
            const auto start = Clock::now();
            if (client.request("Pomiar", CF_TEXT, data) != DdeClientResult::OK) break;
            round_trips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }

    // CPU without clients, then with 50 clients on all three items, each link's updates counted.
    const double idle_start = cpu_seconds(vt310);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double idle_cpu = cpu_seconds(vt310) - idle_start;

    std::vector<std::unique_ptr<DdeClient>> clients;
    for (int i = 0; i < CLIENTS; ++i) {
        auto& c = clients.emplace_back(std::make_unique<DdeClient>());
        c->connect(services, "VT310", topic);
        for (const char* item : ITEMS) c->advise_start(item, CF_TEXT);
    }
    std::vector<std::array<long, 3>> counts(CLIENTS, {0, 0, 0});
    // Drain the first values and any update already on the way, then count a whole stretch.
    const auto drain = [&](bool count) {
        std::vector<pollfd> fds;
        for (auto& c : clients) fds.push_back({c->descriptor(), POLLIN, 0});
        poll(fds.data(), fds.size(), 100);
        for (int i = 0; i < CLIENTS; ++i) {
            DdeUpdate update;
            while (clients[i]->next_update(update, 0ms) == DdeClientResult::OK)
                if (count)
                    for (int item = 0; item < 3; ++item)
                        if (update.item == ITEMS[item]) ++counts[i][item];
        }
    };
    for (auto until = Clock::now() + 1s; Clock::now() < until;) drain(false);
    const auto busy_from = Clock::now();
    const double busy_start = cpu_seconds(vt310);
    for (auto until = busy_from + std::chrono::seconds(seconds); Clock::now() < until;) drain(true);
    const auto busy_to = Clock::now();
    const double busy_cpu = cpu_seconds(vt310) - busy_start;
    const std::size_t busy_cycles = cycles_between(cycles.ends(), busy_from, busy_to);
    long fewest = counts[0][0], most = counts[0][0], missed = 0;
    for (const auto& client : counts)
        for (long n : client) {
            fewest = std::min(fewest, n);
            most = std::max(most, n);
            missed += std::max<long>(0, static_cast<long>(busy_cycles) - 1 - n);  // one cycle may straddle an edge
        }

    clients.clear();

    // The flood: the reference client should hear one update a cycle, whatever the other does.
    long reference_updates = 0, loops = 0;
    std::atomic<long> loop_count{0};
    double flood_cpu = 0, flood_s = 0;
    std::size_t flood_cycles = 0;
    {
        DdeClient reference, looping;
        reference.connect(services, "VT310", topic);
        reference.advise_start("Wynik", CF_TEXT);
        looping.connect(services, "VT310", topic);
        std::atomic<bool> flooding{true};
        std::thread flood([&] {
            while (flooding && looping.advise_start("Wynik", CF_TEXT) == DdeClientResult::OK &&
                   looping.advise_stop("Wynik", CF_TEXT) == DdeClientResult::OK) {
                DdeUpdate first;
                while (looping.next_update(first, 0ms) == DdeClientResult::OK) {}
                ++loop_count;
            }
        });
        DdeUpdate update;
        for (auto until = Clock::now() + 1s; Clock::now() < until;) reference.next_update(update, 100ms);
        const auto from = Clock::now();
        const double cpu_start = cpu_seconds(vt310);
        const long loops_start = loop_count;
        for (auto until = from + std::chrono::seconds(seconds); Clock::now() < until;)
            if (reference.next_update(update, 100ms) == DdeClientResult::OK) ++reference_updates;
        const auto to = Clock::now();
        flood_cpu = cpu_seconds(vt310) - cpu_start;
        loops = loop_count - loops_start;
        flood_s = std::chrono::duration<double>(to - from).count();
        flood_cycles = cycles_between(cycles.ends(), from, to);
        flooding = false;
        flood.join();
    }

    kill(vt310, SIGTERM);
    waitpid(vt310, nullptr, 0);
    std::filesystem::remove_all(folder);

    std::printf("publishing: advise update after the end of a poll cycle: median %.3f ms, 95th %.3f ms (%zu updates; goal < 5 ms)\n",
                median_ms(latencies), percentile_ms(latencies, 0.95), latencies.size());
    std::printf("publishing: request round trip: median %.3f ms, 99th %.3f ms (%zu requests; goal < 1 ms)\n",
                median_ms(round_trips), percentile_ms(round_trips, 0.99), round_trips.size());
    std::printf("publishing: program CPU over %d s: %.2f %% of one core without clients, %.2f %% with %d clients x 3 links (goal < 2 %%)\n",
                seconds, 100.0 * idle_cpu / seconds, 100.0 * busy_cpu / std::chrono::duration<double>(busy_to - busy_from).count(),
                CLIENTS);
    std::printf("publishing: %zu poll cycles in that stretch; updates per link %ld..%ld; missed updates: %ld\n", busy_cycles,
                fewest, most, missed);
    std::printf("publishing: while another client started and stopped a link %.0f times a second, a reference link got "
                "%.1f updates a second (%.1f poll cycles a second); program CPU %.2f %% of one core\n",
                static_cast<double>(loops) / flood_s, static_cast<double>(reference_updates) / flood_s,
                static_cast<double>(flood_cycles) / flood_s, 100.0 * flood_cpu / flood_s);
    return missed == 0 ? 0 : 1;
}
