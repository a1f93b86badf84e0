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

    // Creates (or joins) the marker at `path` (default: marker_path()). Its folder must be
    // the user's own and closed to others: in a folder that another user may write in, a
    // marker planted there could keep the program from starting.
    Result create(const std::string& path = marker_path());
    void close();

    // ${XDG_RUNTIME_DIR}/<marker>-<uid>.lock; without a runtime folder, <marker>.lock in the
    // program's private folder (private_program_folder), which is made (0700) when missing;
    // the marker's name is the program's (program_places).
    static std::string marker_path();

private:
    int fd_ = -1;
};
