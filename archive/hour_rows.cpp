#include <algorithm>
#include <cmath>
#include <utility>

#include "archive/archive_rows.h"
#include "platform/civil_time.h"

void HourGatherer::close() {
    if (rows_) hours_.back().mean = static_cast<std::int32_t>(std::round(sum_ / static_cast<double>(rows_)));
    sum_ = 0;
    rows_ = 0;
}

void HourGatherer::add(const MinuteRow& row) {
    const std::int64_t hour = floor_div(row.minute, 60) * 60;
    if (hours_.empty() || hours_.back().minute != hour) {
        close();
        hours_.push_back({hour, 0, row.minimum, row.maximum, 0, row.source});
    }
    MinuteRow& h = hours_.back();
    h.minimum = std::min(h.minimum, row.minimum);
    h.maximum = std::max(h.maximum, row.maximum);
    h.count += row.count;
    if (row.source == RowSource::LIVE) h.source = RowSource::LIVE;
    sum_ += row.mean;
    ++rows_;
}

std::vector<MinuteRow> HourGatherer::finish() {
    close();
    return std::exchange(hours_, {});
}

std::vector<MinuteRow> hour_rows(const std::vector<MinuteRow>& minutes) {
    HourGatherer gatherer;
    for (const MinuteRow& row : minutes) gatherer.add(row);
    return gatherer.finish();
}
