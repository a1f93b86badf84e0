/*
 * Bins minute rows into one column per pixel, and cuts them into runs of one source without gaps;
 * curve_runs bins each run through curve_columns, so every drawn stretch shares one scale.
 */
#include "barograph/curve_columns.h"

#include <algorithm>
#include <cmath>

#include "barograph/barograph_view.h"

std::vector<CurveColumn> curve_columns(const std::vector<MinuteRow>& rows, std::size_t first, std::size_t last,
                                       const CurveScale& scale) {
    std::vector<CurveColumn> columns;
    last = std::min(last, rows.size());
    long current = -1;
    double sum = 0;
    int count = 0;
    CurveColumn column;
    for (std::size_t i = first; i < last; ++i) {
        const MinuteRow& row = rows[i];
        // Example: start 1000, left 50, 2 minutes a pixel: minute 1002 lands at x 51.25 and 1003
        // at 51.75, both in pixel 51; 1004 at 52.25 starts a new column.
        const double x = scale.left + (static_cast<double>(row.minute - scale.start) + 0.5) / scale.minutes_per_pixel;
        const long pixel = std::lround(std::floor(x));
        const double mean = from_hpa(row.mean / 10.0, scale.unit);
        const double low = from_hpa(row.minimum / 10.0, scale.unit), high = from_hpa(row.maximum / 10.0, scale.unit);
        // Rows arrive oldest first, so a column closes when the pixel changes; its x stays the
        // first row's.
        if (pixel != current) {
            if (count) {
                column.mean = sum / count;
                columns.push_back(column);
            }
            current = pixel;
            column = {x, 0, low, high};
            sum = 0;
            count = 0;
        }
        column.low = std::min(column.low, low);
        column.high = std::max(column.high, high);
        sum += mean;
        ++count;
    }
    if (count) {
        column.mean = sum / count;
        columns.push_back(column);
    }
    return columns;
}

std::vector<CurveRun> curve_runs(const std::vector<MinuteRow>& rows, std::size_t count, std::int64_t row_minutes,
                                 const CurveScale& scale) {
    std::vector<CurveRun> runs;
    count = std::min(count, rows.size());
    std::size_t run = 0;
    for (std::size_t i = 1; i <= count; ++i) {
        const bool ends = i == count || gap_before(rows, i, row_minutes) || rows[i].source != rows[i - 1].source;
        if (!ends) continue;
        const bool joined = run > 0 && !gap_before(rows, run, row_minutes);
        // Example: LIVE, LIVE, ARCHIVE without gaps gives runs of rows 0 to 1 and 1 to 2, so the
        // archive line starts at the live line's last point.
        const std::size_t from = joined ? run - 1 : run;
        runs.push_back({rows[run].source, curve_columns(rows, from, i, scale)});
        run = i;
    }
    return runs;
}
