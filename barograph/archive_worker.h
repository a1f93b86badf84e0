#pragma once
// The barograph's readings of the archive, on a thread of their own: a window's thread does
// no disk I/O, so a disk that stops answering stops the curve from moving on, never the
// window (nor, in the desktop program, the main window and its polling).

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_rows.h"

struct ArchiveQuery {
    std::uint64_t id = 0;
    // The instrument; none: the one measured last is chosen (the newest row of the last day,
    // else of the last 28 days; without any, the highest serial number).
    std::optional<std::uint32_t> serial;
    std::optional<std::uint32_t> live;  // heard live: chosen before any other when none is given
    std::int64_t now = 0;               // the minute being measured
    std::int64_t first = 0, last = 0;   // the rows wanted: first <= minute < last
    // The oldest row of `serial` known already: the look for older ones starts there, so a
    // history already walked is not walked again at every query.
    std::optional<std::int64_t> oldest;
    // The rows gathered into hours wanted too: hours_first <= minute < hours_last (whole UTC
    // hours); none when the range is empty.
    std::int64_t hours_first = 0, hours_last = 0;
};

struct ArchiveAnswer {
    std::uint64_t id = 0;
    bool missing = true;  // no archive yet
    std::vector<std::uint32_t> instruments;
    std::optional<std::uint32_t> serial;  // the query's or the one chosen; none without rows
    std::int64_t first = 0, last = 0;
    std::vector<MinuteRow> rows;
    std::vector<AlarmEpisode> episodes;  // the instrument's alarms over the same minutes
    std::optional<std::int64_t> oldest;  // the instrument's oldest row
    std::int64_t hours_first = 0, hours_last = 0;
    std::vector<MinuteRow> hours;  // the query's hours, when it asked for them
    std::string problem;                 // the reader's, after these reads
};

class ArchiveWorker {
public:
    using OpenArchive = std::function<std::unique_ptr<ArchiveRows>()>;
    // `deliver` is called on the worker's thread with each answer, never after the worker's
    // destruction has begun.
    ArchiveWorker(OpenArchive open, std::function<void(ArchiveAnswer)> deliver);
    // Waits at most a second for a reading under way: one stuck on the disk is left behind
    // and its answer dropped.
    ~ArchiveWorker();
    // Replaces a query not begun yet.
    void ask(ArchiveQuery query);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// The instrument measured last of `serials` (not empty): the newest row of the last day, else
// of the last 28 days; without any, the highest serial number.
std::uint32_t newest_instrument(ArchiveRows& archive, const std::vector<std::uint32_t>& serials, std::int64_t now);

// The answer to one query, read on the calling thread: what the worker does.
ArchiveAnswer answer_query(ArchiveRows* archive, const ArchiveQuery& query);
