/*
 * Keeps the barograph's view inside the recorded time, decides where the curve breaks, places the
 * time axis's marks and labels, and holds live minutes until the archive has them. Every view
 * change ends in `clamped`, which turns a view at or past the newest minute back into a following
 * one. LiveMinutes takes readings through its gatherer and keeps each finished minute in
 * `finished_`, sorted by minute. `merge_into` first drops the finished minutes the archive now
 * holds. It then lays the finished minutes and the open minute over the archive's rows. The tick
 * functions work in local wall-clock minutes and map each mark back to UTC.
 */
#include "barograph/barograph_view.h"

#include <algorithm>

#include "archive/minute_rows.h"
#include "platform/civil_time.h"

namespace {
// Out-of-range indices go to the nearest span: 7 gives 4 (a year), -1 gives 0 (3 hours).
int valid_span(int span) { return std::clamp(span, 0, static_cast<int>(BAROGRAPH_SPANS.size()) - 1); }

// A finished live minute is kept this long at most: a view never asks for older ones, and
// an archive that never writes them (none yet) must not make the list grow without end.
constexpr std::int64_t LIVE_KEPT_MINUTES = BAROGRAPH_LONGEST_MINUTE_SPAN + 2 * 180;

// With now 1000, oldest 500 and a 180-minute span, the earliest end is 680, so an end of 600
// becomes 680. An end of 1001 or more follows again, with `end` reset to 0.
BarographView clamped(BarographView view, std::int64_t now, std::optional<std::int64_t> oldest) {
    view.span = valid_span(view.span);
    const std::int64_t newest_end = now + 1;
    if (view.following || !oldest) return {view.span, true, 0};
    // The min keeps a span longer than the whole record at the newest edge rather than past it.
    const std::int64_t earliest_end = std::min(newest_end, *oldest + view_minutes(view));
    view.end = std::max(view.end, earliest_end);
    if (view.end >= newest_end) return {view.span, true, 0};
    return view;
}
}  // namespace

// Only the year span is longer than 28 days.
bool view_in_hours(const BarographView& view) { return view_minutes(view) > BAROGRAPH_LONGEST_MINUTE_SPAN; }

std::int64_t view_minutes(const BarographView& view) { return BAROGRAPH_SPANS[static_cast<std::size_t>(valid_span(view.span))]; }
// Following, the right edge is just past `now`, so the minute being measured is shown.
std::int64_t view_end(const BarographView& view, std::int64_t now) { return view.following ? now + 1 : view.end; }
std::int64_t view_start(const BarographView& view, std::int64_t now) { return view_end(view, now) - view_minutes(view); }

BarographView scroll_view(BarographView view, std::int64_t minutes, std::int64_t now, std::optional<std::int64_t> oldest) {
    // Zero minutes only applies the limits again, so a following view keeps following.
    if (minutes == 0) return clamped(view, now, oldest);
    // The move starts from the edge as shown, even while following. With now 1000, scrolling by
    // -45 gives an end of 956 that no longer follows.
    view.end = view_end(view, now) + minutes;
    view.following = false;
    return clamped(view, now, oldest);
}

BarographView zoom_view(BarographView view, int span, std::int64_t now, std::optional<std::int64_t> oldest) {
    span = valid_span(span);
    if (view.following) return clamped({span, true, 0}, now, oldest);
    // With an end of 2000 and 24 hours, the middle is 1280. Zooming to 3 hours gives an end of
    // 1370, which puts the 180 minutes around 1280.
    const std::int64_t middle = view_end(view, now) - view_minutes(view) / 2;
    return clamped({span, false, middle + BAROGRAPH_SPANS[static_cast<std::size_t>(span)] / 2}, now, oldest);
}

BarographView view_after_key(BarographView view, ViewKey key, std::int64_t now, std::optional<std::int64_t> oldest) {
    // A quarter of 3 hours is 45 minutes. Zooming below span 0 or above span 4 is held at the end
    // by `valid_span`.
    const std::int64_t quarter = view_minutes(view) / 4;
    switch (key) {
    case ViewKey::OLDER: return scroll_view(view, -quarter, now, oldest);
    case ViewKey::NEWER: return scroll_view(view, quarter, now, oldest);
    case ViewKey::ZOOM_IN: return zoom_view(view, view.span - 1, now, oldest);
    case ViewKey::ZOOM_OUT: return zoom_view(view, view.span + 1, now, oldest);
    case ViewKey::NEWEST: return clamped({view.span, true, 0}, now, oldest);
    case ViewKey::SPAN_3H: return zoom_view(view, 0, now, oldest);
    case ViewKey::SPAN_24H: return zoom_view(view, 1, now, oldest);
    case ViewKey::SPAN_7D: return zoom_view(view, 2, now, oldest);
    case ViewKey::SPAN_28D: return zoom_view(view, 3, now, oldest);
    case ViewKey::SPAN_1Y: return zoom_view(view, 4, now, oldest);
    }
    // Reached only for a value outside the enumerators; the view is returned unchanged.
    return view;
}

bool gap_before(const std::vector<MinuteRow>& rows, std::size_t i, std::int64_t row_minutes) {
    if (i == 0 || i >= rows.size()) return false;
    const MinuteRow& a = rows[i - 1];
    const MinuteRow& b = rows[i];
    const std::int64_t step = b.minute - a.minute;
    // Hour rows: with 60, a step over 120 minutes breaks the curve.
    if (row_minutes > 1) return step > 2 * row_minutes;
    if (step <= 2) return false;
    if (a.source == RowSource::LIVE && b.source == RowSource::LIVE) return true;
    // The recording interval, from the memory records next to the step on either side.
    std::optional<std::int64_t> interval;
    // The shorter spacing of the two sides is taken as the interval.
    const auto consider = [&](std::int64_t spacing) { interval = interval ? std::min(*interval, spacing) : spacing; };
    if (a.source == RowSource::MEMORY && i >= 2 && rows[i - 2].source == RowSource::MEMORY)
        consider(a.minute - rows[i - 2].minute);
    if (b.source == RowSource::MEMORY && i + 1 < rows.size() && rows[i + 1].source == RowSource::MEMORY)
        consider(rows[i + 1].minute - b.minute);
    // Two lone records: nothing tells their interval, so they are joined.
    if (!interval) return false;
    // Above one and a half intervals: with an interval of 10, a step of 16 breaks (32 > 30) and a
    // step of 15 does not.
    return step * 2 > *interval * 3;
}

void LiveMinutes::add(std::int32_t tenths, std::int64_t minute) {
    // One instrument's minutes: the gatherer's serial number is of no account here.
    if (const auto ended = gatherer_.add(0, minute, tenths)) keep(ended->row);
}

void LiveMinutes::keep(const MinuteRow& row) {
    const auto at = std::lower_bound(finished_.begin(), finished_.end(), row.minute,
                                     [](const MinuteRow& kept, std::int64_t m) { return kept.minute < m; });
    if (at != finished_.end() && at->minute == row.minute) {
        // When `merged_row` gives nothing, the kept row stays as it was.
        if (const auto both = merged_row(*at, row)) *at = *both;
    } else {
        finished_.insert(at, row);
    }
    // The list is never empty here, so `back()` is valid. Rows more than 28 days and 6 hours older
    // than the newest kept minute are dropped from the front.
    const std::int64_t oldest = finished_.back().minute - LIVE_KEPT_MINUTES;
    finished_.erase(finished_.begin(),
                    std::find_if(finished_.begin(), finished_.end(), [&](const MinuteRow& r) { return r.minute >= oldest; }));
}

namespace {
// The local wall clock of a UTC minute, in minutes since the epoch as if it were UTC.
std::int64_t wall_minute(std::int64_t minute) { return floor_div(local_civil_seconds(minute * 60), 60); }

// The UTC minute a wall-clock time stands for; a time summer time skipped comes out as the
// moment after the skip.
std::int64_t utc_of_wall(std::int64_t wall) {
    const std::vector<std::int64_t> candidates = local_to_utc_candidates(wall * 60);
    return utc_minute_of_s(candidates.front());
}
}  // namespace

std::vector<TimeTick> time_ticks(std::int64_t start, std::int64_t end, std::int64_t step) {
    std::vector<TimeTick> ticks;
    if (step <= 0 || end <= start) return ticks;
    const std::int64_t align = std::min<std::int64_t>(step, 1440);
    // The start's wall time is rounded up to a whole multiple of the step, at most a day. With a
    // step of 60, 10:17 gives 11:00.
    std::int64_t wall = floor_div(wall_minute(start) + align - 1, align) * align;
    // The guard bounds the loop however small the step.
    for (int guard = 0; guard < 2000; ++guard, wall += step) {
        const std::int64_t minute = utc_of_wall(wall);
        if (minute >= end) break;
        // When the clock is set back, a later wall time can map to a UTC minute already marked; it
        // is skipped.
        if (minute < start || (!ticks.empty() && minute <= ticks.back().minute)) continue;
        // The fields come from the mapped minute, so a wall time that was skipped is not taken for
        // a midnight.
        const SystemTime fields = civil_fields(wall_minute(minute) * 60);
        const bool midnight = fields.hour == 0 && fields.minute == 0;
        // Every mark is dated for steps of a day or more.
        ticks.push_back({minute, midnight, midnight || ticks.empty() || step >= 1440});
    }
    return ticks;
}

std::vector<TimeTick> month_ticks(std::int64_t start, std::int64_t end) {
    std::vector<TimeTick> ticks;
    if (end <= start) return ticks;
    const SystemTime first = civil_fields(wall_minute(start) * 60);
    std::int64_t year = first.year;
    unsigned month = first.month;
    // 2400 months bounds the loop at 200 years; the first of the start's month is skipped when it
    // lies before `start`.
    for (int guard = 0; guard < 2400; ++guard) {
        const std::int64_t minute = utc_of_wall(days_from_civil(year, month, 1) * 1440);
        if (minute >= end) break;
        if (minute >= start) ticks.push_back({minute, true, true});
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    return ticks;
}

std::vector<AxisLabel> time_axis_labels(const std::vector<TimeTick>& ticks, std::int64_t start, double minutes_per_pixel,
                                        double plot_left, double time_width, double date_width, bool dates_only) {
    std::vector<AxisLabel> labels;
    // The right edge of the last label placed in each row. Labels are placed left to right, and
    // one that overlaps is dropped.
    std::optional<double> row_end[2];
    const auto place = [&](std::int64_t minute, int row, bool date, double x) {
        const double width = date ? date_width : time_width;
        const AxisLabel label{minute, row, date, x - width / 2, x + width / 2};
        // Edge to edge is apart; a hundredth of a pixel is only the arithmetic's.
        if (row_end[row] && label.left < *row_end[row] - 0.01) return;
        row_end[row] = label.right;
        labels.push_back(label);
    };
    for (const TimeTick& tick : ticks) {
        const double x = plot_left + static_cast<double>(tick.minute - start) / minutes_per_pixel;
        if (dates_only) {
            place(tick.minute, 0, true, x);
            continue;
        }
        place(tick.minute, 0, false, x);
        if (tick.dated) place(tick.minute, 1, true, x);
    }
    return labels;
}

void LiveMinutes::finish() {
    // The ended minute is kept like one closed by a later reading.
    if (const auto ended = gatherer_.finish()) keep(ended->row);
}

void LiveMinutes::clear() {
    finished_.clear();
    // The open minute is thrown away too, not kept.
    gatherer_ = MinuteGatherer{};
}

std::optional<MinuteRow> LiveMinutes::current() const {
    const auto open = gatherer_.current();
    if (!open) return std::nullopt;
    // After a clock set back, the minute it returned to may already be kept; both parts are
    // combined.
    const auto at = std::lower_bound(finished_.begin(), finished_.end(), open->row.minute,
                                     [](const MinuteRow& kept, std::int64_t m) { return kept.minute < m; });
    if (at != finished_.end() && at->minute == open->row.minute)
        if (const auto both = merged_row(*at, open->row)) return both;
    return open->row;
}

void reuse_room(std::vector<MinuteRow>& rows, std::size_t count) {
    // With a count of 1000, a room of 2500 is let go and 1000 reserved, while a room of 1800 is
    // kept.
    if (rows.capacity() > 2 * count) rows = {};
    rows.clear();
    rows.reserve(count);
}

std::vector<MinuteRow> LiveMinutes::merged(const std::vector<MinuteRow>& archive, std::int64_t first, std::int64_t end) {
    std::vector<MinuteRow> result;
    merge_into(archive, first, end, result);
    return result;
}

void LiveMinutes::merge_into(const std::vector<MinuteRow>& archive, std::int64_t first, std::int64_t end,
                             std::vector<MinuteRow>& result) {
    // A binary search, so the archive's rows must be sorted by minute.
    const auto held = [&](std::int64_t minute) {
        const auto it = std::lower_bound(archive.begin(), archive.end(), minute,
                                         [](const MinuteRow& row, std::int64_t m) { return row.minute < m; });
        return it != archive.end() && it->minute == minute;
    };
    // The archive's own row of a finished minute is the one to keep: it may hold readings of
    // another program polling the same instrument.
    if (!archive.empty()) {
        // Only minutes up to the archive's newest row can be held, which keeps later live minutes
        // from being searched.
        const std::int64_t newest_held = archive.back().minute;
        finished_.erase(std::remove_if(finished_.begin(), finished_.end(),
                                       [&](const MinuteRow& r) { return r.minute <= newest_held && held(r.minute); }),
                        finished_.end());
    }
    // A copy, so the open minute put in below never enters `finished_`.
    std::vector<MinuteRow> live = finished_;
    const std::optional<MinuteRow> measured = current();
    if (measured) {
        // In its place, which is before the last kept minute after a clock set back.
        const auto at = std::lower_bound(live.begin(), live.end(), measured->minute,
                                         [](const MinuteRow& kept, std::int64_t m) { return kept.minute < m; });
        if (at != live.end() && at->minute == measured->minute) *at = *measured;
        else live.insert(at, *measured);
    }
    // The minute being measured replaces whatever the archive has of it so far.
    const auto archived = [&](const MinuteRow& r) { return !measured || r.minute != measured->minute; };
    // Room for every row, though live rows outside the window are left out.
    reuse_room(result, archive.size() + live.size());
    auto a = archive.begin();
    for (const MinuteRow& row : live) {
        // Only the live rows are limited to [first, end); every archive row is passed on.
        if (row.minute < first || row.minute >= end) continue;
        for (; a != archive.end() && a->minute < row.minute; ++a)
            if (archived(*a)) result.push_back(*a);
        // An archive row of the same minute wins, unless it is the minute being measured.
        if (a != archive.end() && a->minute == row.minute && archived(*a)) continue;  // held by the archive
        result.push_back(row);
    }
    // Archive rows newer than the last live row.
    for (; a != archive.end(); ++a)
        if (archived(*a)) result.push_back(*a);
}
