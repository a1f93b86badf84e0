#pragma once
// The archive, read-only, on a thread of its own: the answers that read it (the barograph's
// columns, the rows, the alarm episodes) and, once a minute and at each new instrument, the
// weather of the instruments it knows. A disk that does not answer holds this thread only;
// the server answers what waits here after a while, and the end leaves it to its disk.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "tools/vt310-web/web_state.h"

using ArchiveQuery = std::variant<ColumnsQuery, MinutesQuery, EventsQuery>;

class ArchiveWorker {
public:
    // `done(answer)` is called on the worker's thread when a job's answer is ready.
    using Done = std::function<void(WebAnswer answer)>;

    ArchiveWorker(std::string path, std::shared_ptr<WebState> state, std::chrono::milliseconds weather_every);
    // Waits a second for a read in progress, then leaves it to its disk.
    ~ArchiveWorker();
    ArchiveWorker(const ArchiveWorker&) = delete;
    ArchiveWorker& operator=(const ArchiveWorker&) = delete;

    // Queues a query; false when too many wait already (the disk is slow or stalled).
    bool submit(ArchiveQuery query, Done done);
    // Reads the weather again soon: a new instrument is heard.
    void refresh_weather();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// Queries that may wait for the archive at once; more are refused with 503.
constexpr std::size_t ARCHIVE_QUEUE_LIMIT = 64;
