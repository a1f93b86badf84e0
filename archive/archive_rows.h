#pragma once
// The archive's rows as its readers see them: one row per instrument and minute of UTC time,
// made of the good readings of that minute, from live polling or from a record of the
// instrument's memory. A minute with no row is a gap: nothing was measured or kept then.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/alarm_episodes.h"

// Where a minute's row came from. Stored as these numbers.
enum class RowSource : std::int32_t { LIVE = 0, MEMORY = 1 };

struct MinuteRow {
    std::int64_t minute = 0;   // UTC minutes since 1970-01-01 00:00
    std::int32_t mean = 0;     // tenths of hPa, the readings' mean rounded half away from zero
    std::int32_t minimum = 0;  // tenths of hPa
    std::int32_t maximum = 0;  // tenths of hPa
    std::int32_t count = 0;    // readings the row is made of (1 for a memory record)
    RowSource source = RowSource::LIVE;
    friend bool operator==(const MinuteRow&, const MinuteRow&) = default;
};

// Minute rows (oldest first) gathered a row at a time into rows of `step` minutes counted from
// `origin`, for a reader that never holds the minutes. Each row stands at its step's first
// minute: the mean of the minutes' means (rounded half away from zero), the lowest minimum, the
// highest maximum, the readings summed, and live when any minute of it was live. A step that
// holds no minute gives no row.
class StepGatherer {
public:
    StepGatherer(std::int64_t origin, std::int64_t step) : origin_(origin), step_(step) {}
    void add(const MinuteRow& minute);  // oldest first
    std::vector<MinuteRow> finish();    // the steps' rows; the gatherer is empty again

private:
    void close();
    std::int64_t origin_;
    std::int64_t step_;
    std::vector<MinuteRow> steps_;
    double sum_ = 0;
    std::int64_t rows_ = 0;
};

// One row per UTC hour: the step of 60 minutes from the epoch, whose hours are UTC's.
class HourGatherer : public StepGatherer {
public:
    HourGatherer() : StepGatherer(0, 60) {}
};

// The hours of minute rows (oldest first) at once.
std::vector<MinuteRow> hour_rows(const std::vector<MinuteRow>& minutes);

// What a window or a tool reads of the archive. Implemented over the SQLite file; tests of
// the readers may hand rows of their own.
class ArchiveRows {
public:
    virtual ~ArchiveRows() = default;
    // Serial numbers of the instruments the archive has rows of, in ascending order.
    virtual std::vector<std::uint32_t> instruments() = 0;
    // The rows of `serial` with first_minute <= minute < end_minute, oldest first.
    virtual std::vector<MinuteRow> rows(std::uint32_t serial, std::int64_t first_minute, std::int64_t end_minute) = 0;
    // The minute a back-fill of `serial` set out to reach and has not reached yet (see
    // memory/backfill.h); empty when none is pending or the file keeps none.
    virtual std::optional<std::int64_t> backfill_floor(std::uint32_t /*serial*/) { return std::nullopt; }
    // The alarm episodes of `serial` that overlap [first_minute, end_minute) (one still in
    // force overlaps every span after its onset), oldest onset first; none when the file keeps
    // none.
    virtual std::vector<AlarmEpisode> episodes(std::uint32_t /*serial*/, std::int64_t /*first_minute*/,
                                               std::int64_t /*end_minute*/) {
        return {};
    }
    // The rows of `serial` with first_minute <= minute < end_minute gathered into UTC hours,
    // as `hour_rows` gathers them: a year of minutes read as some 8 800 rows. This one reads
    // every minute row into memory first; the archive's file gathers them as it steps
    // through them, never holding them.
    virtual std::vector<MinuteRow> hours(std::uint32_t serial, std::int64_t first_minute, std::int64_t end_minute) {
        return hour_rows(rows(serial, first_minute, end_minute));
    }
    // Empty while reading works; else what went wrong the last time, in a line a user reads.
    virtual std::string problem() const = 0;
};
