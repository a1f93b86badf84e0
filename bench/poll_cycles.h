#pragma once
// What the benchmarks of the running program share: when each poll cycle ended, a process's
// CPU time, and the spread of a set of times.
// The end of a cycle is taken at the simulator's receipt of the cycle's last command ("tim").

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/vt310-sim/simulator.h"

// User and system CPU seconds of a running process.
inline double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name in parentheses: state is the 3rd, utime the 14th, stime the 15th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The poll cycles the simulator has heard so far: one "tim" each.
inline std::size_t polls(const sim::Simulator& instrument) {
    const auto received = instrument.received();
    return static_cast<std::size_t>(std::count(received.begin(), received.end(), "tim"));
}

inline double median_ms(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double percentile_ms(std::vector<double> values, double p) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// The times at which the simulator heard each cycle's "tim", gathered on a thread of its own.
class CycleEnds {
public:
    using Clock = std::chrono::steady_clock;
    explicit CycleEnds(sim::Simulator& instrument)
        : thread_([this, &instrument] {
              std::size_t seen = 0;
              while (!stop_)
                  instrument.wait_for_commands(
                      [&](const std::vector<std::string>& heard) {
                          const auto count = static_cast<std::size_t>(std::count(heard.begin(), heard.end(), "tim"));
                          if (count > seen) {
                              std::lock_guard lock(mutex_);
                              for (; seen < count; ++seen) ends_.push_back(Clock::now());
                          }
                          return stop_.load();
                      },
                      std::chrono::milliseconds(200));
          }) {}
    ~CycleEnds() {
        stop_ = true;
        thread_.join();
    }
    std::vector<Clock::time_point> ends() {
        std::lock_guard lock(mutex_);
        return ends_;
    }

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Clock::time_point> ends_;
    std::thread thread_;
};

// How long after the end of the cycle before it each event came: the cycle that caused it.
inline std::vector<double> after_cycle_ends_ms(const std::vector<CycleEnds::Clock::time_point>& ends,
                                               const std::vector<CycleEnds::Clock::time_point>& events) {
    std::vector<double> latencies;
    for (const auto event : events) {
        const auto cycle = std::upper_bound(ends.begin(), ends.end(), event);
        if (cycle != ends.begin())
            latencies.push_back(std::chrono::duration<double, std::milli>(event - *std::prev(cycle)).count());
    }
    return latencies;
}
