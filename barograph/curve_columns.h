#pragma once
// The curve's rows binned a pixel column at a time, as every barograph draws them: the mean
// of the column's rows as the line, their lowest minimum to highest maximum as the band. A
// window's painter and the web page's curve take their columns from here, so 28 days of
// minutes cost about as much to draw as 3 hours, and both show the same curve.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/archive_rows.h"
#include "barograph/pressure_units.h"

struct CurveColumn {
    double x = 0;  // the first row's middle in the column, in pixels
    double mean = 0, low = 0, high = 0;  // in the unit
    friend bool operator==(const CurveColumn&, const CurveColumn&) = default;
};

// Where the rows fall on the picture: minute `start` at pixel `left`, `minutes_per_pixel`
// minutes to a pixel column. A row stands at its minute's middle.
struct CurveScale {
    std::int64_t start = 0;
    double minutes_per_pixel = 1;
    double left = 0;
    PressureUnit unit = PressureUnit::HPA;
};

// rows[first, last) binned, one column for each pixel column they fall in.
std::vector<CurveColumn> curve_columns(const std::vector<MinuteRow>& rows, std::size_t first, std::size_t last,
                                       const CurveScale& scale);

// A stretch of the curve drawn in one go: rows of one source without a gap between them.
struct CurveRun {
    RowSource source = RowSource::LIVE;
    std::vector<CurveColumn> columns;
};

// The runs of the first `count` rows (oldest first; `row_minutes` 60 for rows gathered into
// hours): split where a gap lies between two rows (the gap stays open) and where the source
// changes. A run that follows another without a gap starts at that one's last row, so a
// change of source is drawn as a change of line, not as a gap.
std::vector<CurveRun> curve_runs(const std::vector<MinuteRow>& rows, std::size_t count, std::int64_t row_minutes,
                                 const CurveScale& scale);
