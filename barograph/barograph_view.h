#pragma once
// What part of the archive the barograph shows, and how the rows become a curve: the spans,
// the newest minute at the right edge while the view follows it, scrolling and zooming back
// in time and where that stops, the gaps in the curve, and the minute still being measured.
// Times are UTC minutes since the epoch throughout; `now` is the minute being measured.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "archive/archive_rows.h"
#include "archive/minute_rows.h"

// 3 hours, 24 hours, 7 days, 28 days, a year.
inline constexpr std::array<std::int64_t, 5> BAROGRAPH_SPANS = {180, 1440, 7 * 1440, 28 * 1440, 365 * 1440};
// The longest span drawn from the archive's minute rows: a longer one is drawn from its rows
// gathered into hours (`ArchiveRows::hours`), so a year is some 8 800 rows, not 525 600.
inline constexpr std::int64_t BAROGRAPH_LONGEST_MINUTE_SPAN = 28 * 1440;
inline constexpr std::int64_t BAROGRAPH_HOUR_MINUTES = 60;

struct BarographView {
    int span = 1;           // index into BAROGRAPH_SPANS
    bool following = true;  // the right edge is the minute being measured, and moves with it
    std::int64_t end = 0;   // the right edge (exclusive) while not following
    friend bool operator==(const BarographView&, const BarographView&) = default;
};

std::int64_t view_minutes(const BarographView& view);
// Whether the view is drawn from the archive's rows gathered into hours.
bool view_in_hours(const BarographView& view);
// The shown minutes: [view_start, view_end).
std::int64_t view_end(const BarographView& view, std::int64_t now);
std::int64_t view_start(const BarographView& view, std::int64_t now);

// Moves the right edge by `minutes` (negative: back in time). The view never goes past the
// newest minute, where it follows again, nor so far back that its left edge passes the
// oldest row (`oldest`; without rows it stays on the newest).
BarographView scroll_view(BarographView view, std::int64_t minutes, std::int64_t now, std::optional<std::int64_t> oldest);
// Another span. A following view keeps following; else the middle of the view stays put,
// as far as the limits allow.
BarographView zoom_view(BarographView view, int span, std::int64_t now, std::optional<std::int64_t> oldest);

enum class ViewKey { OLDER, NEWER, ZOOM_IN, ZOOM_OUT, NEWEST, SPAN_3H, SPAN_24H, SPAN_7D, SPAN_28D, SPAN_1Y };
// The keys: a quarter of the span back or forward, the next shorter or longer span, back to
// the newest minute, one span straight.
BarographView view_after_key(BarographView view, ViewKey key, std::int64_t now, std::optional<std::int64_t> oldest);

// Whether the curve breaks between rows[i - 1] and rows[i]. Live rows are a minute apart, so
// more than 2 minutes between them is a gap. A record of the instrument's memory comes every
// recording interval, read from its spacing to the neighbouring memory record: a step longer
// than one and a half of those (and than 2 minutes) is a gap.
// Rows gathered into hours (`row_minutes` 60) break where more than two hours lie between
// them.
bool gap_before(const std::vector<MinuteRow>& rows, std::size_t i, std::int64_t row_minutes = 1);

// A mark of the time axis, in the machine's local time.
struct TimeTick {
    std::int64_t minute = 0;  // UTC
    bool midnight = false;    // a local midnight
    bool dated = false;       // its label names the day: every midnight, and the first mark
    friend bool operator==(const TimeTick&, const TimeTick&) = default;
};
// Marks every `step` minutes of local wall-clock time within [start, end): whole multiples of
// the step within the local day, or midnights for steps of a day or more. Where summer time
// starts or ends the marks keep to the wall clock, never repeating a moment.
std::vector<TimeTick> time_ticks(std::int64_t start, std::int64_t end, std::int64_t step);
// A mark at each local midnight that begins a month within [start, end), every one dated.
std::vector<TimeTick> month_ticks(std::int64_t start, std::int64_t end);

// A label of the time axis, placed: the tick it names, its row (0 under the plot, 1 the date
// under a time) and its horizontal extent in pixels.
struct AxisLabel {
    std::int64_t minute = 0;
    int row = 0;
    bool date = false;  // names the day, not the time
    double left = 0, right = 0;
    friend bool operator==(const AxisLabel&, const AxisLabel&) = default;
};
// The labels of `ticks`, centred on them: a time in row 0 and a date under each dated tick in
// row 1, or a date alone in row 0 where `dates_only`. A label that would touch the one before
// it in its row is left out (its tick line stays): where summer time starts, two ticks an
// hour apart can stand where two hours' width was planned.
std::vector<AxisLabel> time_axis_labels(const std::vector<TimeTick>& ticks, std::int64_t start, double minutes_per_pixel,
                                        double plot_left, double time_width, double date_width, bool dates_only);

// Empties `rows` to be filled with `count` rows, keeping its room while that is at most twice
// as much: a buffer filled again at every reading costs no allocation (a span's rows are
// blocks the heap maps and unmaps), and the room of a longer span shown before is let go.
void reuse_room(std::vector<MinuteRow>& rows, std::size_t count);

// The live readings of one instrument gathered into minutes, so the curve grows while the
// archive has not written them yet (it writes a minute once it is over, and a reader sees it
// only at its next reading).
// Its minutes are the archive's (MinuteGatherer): a clock set back ends the minute being
// measured and starts the earlier one again, combined with what was kept of it.
class LiveMinutes {
public:
    // A good reading, in tenths of hPa, taken during `minute`.
    void add(std::int32_t tenths, std::int64_t minute);
    void clear();
    // The minute being measured ends early: no reading will join it (the instrument is gone).
    void finish();
    // The minute being measured, as far as it has gone (with what was kept of it before a
    // clock set back returned to it).
    std::optional<MinuteRow> current() const;
    // The archive's rows of [first, end) with the live minutes the archive does not hold yet
    // put in, oldest first. Finished minutes the archive holds are forgotten here.
    std::vector<MinuteRow> merged(const std::vector<MinuteRow>& archive, std::int64_t first, std::int64_t end);
    // The same into `result`, whose room is used again: an open window merges at every reading.
    void merge_into(const std::vector<MinuteRow>& archive, std::int64_t first, std::int64_t end,
                    std::vector<MinuteRow>& result);
    std::size_t kept() const { return finished_.size(); }

private:
    // Keeps a finished minute in its place, combined with a row kept of the same minute.
    void keep(const MinuteRow& row);

    std::vector<MinuteRow> finished_;  // oldest first, one row a minute
    MinuteGatherer gatherer_;
};
