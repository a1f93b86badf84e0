#pragma once
// The live reading, followed on a thread of its own through the one reader of the publishing
// service, across the restarts of whichever program holds the port. Each record heard, and
// each change of state, is told through `changed` (from this thread): the server wakes its
// push streams, the archive's worker reads the weather of an instrument it had not seen.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "tools/vt310-web/web_state.h"

class LiveFollower {
public:
    // `changed(new_instrument)`: new_instrument is set for the first record of an instrument
    // in this run of the program followed.
    LiveFollower(std::string service_folder, std::optional<std::uint32_t> serial, WebState& state,
                 std::function<void(std::optional<std::uint32_t> new_instrument)> changed, std::FILE* out);
    ~LiveFollower();  // stops the thread
    LiveFollower(const LiveFollower&) = delete;
    LiveFollower& operator=(const LiveFollower&) = delete;

private:
    void run();

    std::string folder_;
    std::optional<std::uint32_t> serial_;
    WebState& state_;
    std::function<void(std::optional<std::uint32_t>)> changed_;
    std::FILE* out_;
    int stop_pipe_[2] = {-1, -1};
    std::thread thread_;
};

// After this many of the program's poll cycles without a record, the reading is stale.
constexpr int STALE_CYCLES = 3;
