#pragma once
// What the server's threads share: the live reading the follower fills in, and what the
// archive's worker read of each instrument's weather. Held under `lock` only to copy in or
// out, never across I/O: a stalled disk or service holds its own thread, never the server's.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/vt310-web/web_answers.h"

struct WebState {
    std::mutex lock;
    LiveReading live;
    std::vector<InstrumentWeather> weather;      // the instruments the archive told of lately
    std::map<std::uint32_t, std::optional<int>> heights;  // station heights, as the worker read them
    std::string archive_problem;                 // the archive's sentence; empty while it reads
    bool archive_read = false;                   // the worker has read the archive at least once

    struct Snapshot {
        LiveReading live;
        std::optional<InstrumentWeather> weather;  // of the live instrument
        std::optional<int> height_m;
        std::vector<InstrumentWeather> all_weather;
        std::string archive_problem;
    };
    Snapshot snapshot() {
        std::lock_guard hold(lock);
        Snapshot copy{live, std::nullopt, std::nullopt, weather, archive_problem};
        if (live.record && live.record->serial) {
            for (const InstrumentWeather& instrument : weather)
                if (instrument.serial == *live.record->serial) copy.weather = instrument;
            if (const auto height = heights.find(*live.record->serial); height != heights.end()) copy.height_m = height->second;
        }
        return copy;
    }
};
