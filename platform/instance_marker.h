#pragma once
// Marks that an instance of the program runs: a lock file held for the whole run, which the
// kernel drops when the process dies, so a crashed instance leaves no stale marker.

#include <string>

class InstanceMarker {
public:
    enum class Result { FAILED, FIRST_INSTANCE, ANOTHER_RUNS };

    InstanceMarker() = default;
    ~InstanceMarker();
    InstanceMarker(const InstanceMarker&) = delete;
    InstanceMarker& operator=(const InstanceMarker&) = delete;

    // Creates (or joins) the marker at `path` (default: marker_path()).
    Result create(const std::string& path = marker_path());
    void close();

    // ${XDG_RUNTIME_DIR:-/tmp}/VT310Test-<uid>.lock
    static std::string marker_path();

private:
    int fd_ = -1;
};
