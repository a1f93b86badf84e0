#include <algorithm>
#include <cmath>

#include "archive/archive_rows.h"
#include "platform/civil_time.h"

std::vector<MinuteRow> hour_rows(const std::vector<MinuteRow>& minutes) {
    std::vector<MinuteRow> hours;
    double sum = 0;
    std::int64_t rows = 0;
    const auto close = [&] {
        if (rows) hours.back().mean = static_cast<std::int32_t>(std::round(sum / static_cast<double>(rows)));
    };
    for (const MinuteRow& row : minutes) {
        const std::int64_t hour = floor_div(row.minute, 60) * 60;
        if (hours.empty() || hours.back().minute != hour) {
            close();
            hours.push_back({hour, 0, row.minimum, row.maximum, 0, row.source});
            sum = 0;
            rows = 0;
        }
        MinuteRow& h = hours.back();
        h.minimum = std::min(h.minimum, row.minimum);
        h.maximum = std::max(h.maximum, row.maximum);
        h.count += row.count;
        if (row.source == RowSource::LIVE) h.source = RowSource::LIVE;
        sum += row.mean;
        ++rows;
    }
    close();
    return hours;
}
