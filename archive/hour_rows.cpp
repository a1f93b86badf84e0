/*
 * Groups minute rows into rows of whole steps of step_ minutes, counted from origin_. add starts a
 * new step whenever a row falls outside the last one, and close then writes that step's mean. The
 * mean is the rounded plain average of the rows' means; it is not weighted by count. Rows must
 * arrive in time order, or a step would appear twice. hour_rows runs every row through an
 * HourGatherer.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include "archive/archive_rows.h"
#include "platform/civil_time.h"

void StepGatherer::close() {
    // The mean is written only at close, because sum_ and rows_ hold the sums for the step at the
    // back. With no rows gathered, the placeholder 0 set by add stays.
    if (rows_) steps_.back().mean = static_cast<std::int32_t>(std::round(sum_ / static_cast<double>(rows_)));
    sum_ = 0;
    rows_ = 0;
}

void StepGatherer::add(const MinuteRow& row) {
    // Aligns the minute down to its step: with origin_ 0 and step_ 60, minute 125 goes to 120.
    const std::int64_t at = origin_ + floor_div(row.minute - origin_, step_) * step_;
    if (steps_.empty() || steps_.back().minute != at) {
        close();
        steps_.push_back({at, 0, row.minimum, row.maximum, 0, row.source});
    }
    MinuteRow& step = steps_.back();
    step.minimum = std::min(step.minimum, row.minimum);
    step.maximum = std::max(step.maximum, row.maximum);
    step.count += row.count;
    if (row.source == RowSource::LIVE) step.source = RowSource::LIVE;
    sum_ += row.mean;
    ++rows_;
}

std::vector<MinuteRow> StepGatherer::finish() {
    close();
    return std::exchange(steps_, {});
}

std::vector<MinuteRow> hour_rows(const std::vector<MinuteRow>& minutes) {
    HourGatherer gatherer;
    for (const MinuteRow& row : minutes) gatherer.add(row);
    return gatherer.finish();
}
