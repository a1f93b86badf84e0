// Figures of the MQTT bridge between the running program (offscreen, against the simulator)
// and a mosquitto broker on loopback: how soon a subscriber has the pressure after the end of
// the poll cycle that read it, and the bridge's CPU, peak memory, and resident and private
// memory meanwhile.
//   bench_mqtt [seconds of the stretch, default 30]
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/poll_cycles.h"
#include "bench/process_figures.h"
#include "bench/program_folder.h"
#include "state/program_start.h"
#include "tests/support/child_process.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_subscriber.h"

namespace {
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
}  // namespace

// Starts a loopback broker, the simulator, the program and the bridge, waits for the first
// pressure at a subscriber, then times one stretch of polling and prints latency, CPU and memory;
// returns 1 if the broker fails or no pressure arrives within 30 s.
int main(int argc, char** argv) {
    start_program("bench-mqtt");
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const std::string folder = prepare_program_folder("vt310-bench-mqtt");
    setenv("VT310_DDE_DIR", (folder + "/dde").c_str(), 1);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);  // no config of the user's
    std::filesystem::create_directories(folder + "/broker");
    MosquittoBroker broker(folder + "/broker");
    if (!broker.start()) {
        std::fprintf(stderr, "bench_mqtt: %s\n", broker.error().c_str());
        return 1;
    }
    sim::Simulator instrument;
    instrument.start(folder + "/ports/COM1");
    // Created before the program is spawned, so its thread is already watching when the first
    // cycle's "tim" arrives and every cycle end gets a time.
    CycleEnds cycles(instrument);
    const pid_t vt310 = spawn_process({VT310_PROGRAM_PATH}, "/dev/null");
    // The bridge's output goes to bridge.out in the folder, which the error message below points
    // to.
    const pid_t bridge = spawn_process({VT310_MQTT_PATH, "--host", "127.0.0.1", "--port", std::to_string(broker.port())},
                               folder + "/bridge.out");
    // The "+" is the MQTT single-level wildcard, so pressure for any instrument serial matches.
    MqttSubscriber subscriber(broker.port(), "vt310/+/pressure");

    // Copies the receipt time of every message heard so far; it is called again each time a fresh
    // view is needed.
    auto pressure_times = [&] {
        std::vector<Clock::time_point> times;
        for (const auto& message : subscriber.messages()) times.push_back(message.received);
        return times;
    };
    // Checks every 50 ms, for at most 30 s, whether any pressure has arrived yet.
    for (auto limit = Clock::now() + 30s; pressure_times().empty() && Clock::now() < limit;)
        std::this_thread::sleep_for(50ms);
    int result = 0;
    if (pressure_times().empty()) {
        std::fprintf(stderr, "bench_mqtt: no pressure reached the subscriber; see %s/bridge.out\n", folder.c_str());
        result = 1;
    } else {
        std::this_thread::sleep_for(1s);  // past the values sent at once, not caused by a cycle
        const auto from = Clock::now();
        // The CPU sample is taken inside the from/to bracket, so its difference covers the same
        // stretch that the wall time divides by.
        const double cpu_before = cpu_seconds(bridge);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double cpu = cpu_seconds(bridge) - cpu_before;
        const auto to = Clock::now();
        std::vector<Clock::time_point> stretch;
        for (const auto t : pressure_times())
            if (t >= from && t < to) stretch.push_back(t);
        const auto ends = cycles.ends();
        // Each message is measured from the latest cycle end at or before it; ends at 1000 ms and
        // 3000 ms and a message at 3012 ms give 12 ms. A message before the first recorded end is
        // dropped.
        const auto latencies = after_cycle_ends_ms(ends, stretch);
        const auto cycles_in_stretch = std::count_if(ends.begin(), ends.end(), [&](auto t) { return t >= from && t < to; });
        // Read while the bridge still runs, before the SIGTERM below.
        const ResidentAndPrivate memory = resident_and_private(bridge);

        kill(bridge, SIGTERM);
        int status = 0;
        rusage usage{};
        // wait4 reaps the bridge and fills usage with its own figures; ru_maxrss is in kilobytes
        // on Linux, hence the division by 1024.
        wait4(bridge, &status, 0, &usage);
        std::printf("mqtt: pressure at a subscriber after the end of a poll cycle: median %.3f ms, 95th %.3f ms "
                    "(%zu messages in %ld poll cycles; goal < 20 ms at the median)\n",
                    median_ms(latencies), percentile_ms(latencies, 0.95), stretch.size(),
                    static_cast<long>(cycles_in_stretch));
        std::printf("mqtt: bridge CPU over %d s of polling: %.3f %% of one core (goal < 0.5 %%)\n", seconds,
                    100.0 * cpu / std::chrono::duration<double>(to - from).count());
        std::printf("mqtt: bridge peak resident memory: %.2f MB (goal < 6 MB)\n",
                    static_cast<double>(usage.ru_maxrss) / 1024.0);
        print_resident_and_private("mqtt: bridge", memory);
    }
    // The teardown runs on both the failure and the success path, in reverse order of start-up.
    kill(bridge, SIGTERM);
    waitpid(bridge, nullptr, 0);
    kill(vt310, SIGTERM);
    waitpid(vt310, nullptr, 0);
    broker.stop();
    std::filesystem::remove_all(folder);
    return result;
}
