#pragma once
// The rules of the archive's rows apart from the file: how readings make a minute's row, and
// how a row meets the one the archive already holds for its minute.

#include <cstdint>
#include <optional>
#include <vector>

#include "archive/archive_rows.h"

// A row and the instrument it belongs to: what the archive stores.
struct ArchivedRow {
    std::uint32_t serial = 0;
    MinuteRow row;
    friend bool operator==(const ArchivedRow&, const ArchivedRow&) = default;
};

// sum / count rounded half away from zero; count > 0.
std::int32_t rounded_mean(std::int64_t sum, std::int64_t count);

// The good readings of the minute being measured, one instrument at a time: a minute's mean,
// minimum and maximum, for the archive's live rows and the barograph's live minutes alike. A
// reading belongs to the UTC minute it was taken in. Readings come in time order of the
// computer's clock; a clock set back ends the row being gathered as it stands and starts a new
// one of the earlier minute, which whoever keeps rows combines with the one it holds of that
// minute (merged_row): a row once ended never changes, and no reading is lost.
class MinuteGatherer {
public:
    // Adds a good reading taken in `minute`. Returns the row that ended with it: the earlier
    // minute's, or another instrument's.
    std::optional<ArchivedRow> add(std::uint32_t serial, std::int64_t minute, std::int32_t pressure);
    // The row being gathered once the clock is in another minute than its own: no good reading
    // will join it any more.
    std::optional<ArchivedRow> finish_unless(std::int64_t minute);
    // The row being gathered, however few readings it has: the end of a run.
    std::optional<ArchivedRow> finish();
    // The row being gathered as it stands, left open.
    std::optional<ArchivedRow> current() const;

private:
    bool open_ = false;
    std::uint32_t serial_ = 0;
    std::int64_t minute_ = 0;
    std::int64_t sum_ = 0;
    std::int32_t minimum_ = 0;
    std::int32_t maximum_ = 0;
    std::int32_t count_ = 0;
};

// What the archive keeps when `incoming` meets `stored` of the same instrument and minute:
// a live row replaces a memory row; two live rows (a restart within the minute, or two
// writers) combine into one with the count-weighted mean, the lower minimum, the higher
// maximum and the counts added; a memory row never replaces anything. Empty: the stored row
// stays as it is.
std::optional<MinuteRow> merged_row(const std::optional<MinuteRow>& stored, const MinuteRow& incoming);

