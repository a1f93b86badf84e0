#include "archive/minute_rows.h"

#include <algorithm>
#include <map>

std::int32_t rounded_mean(std::int64_t sum, std::int64_t count) {
    const std::int64_t magnitude = sum < 0 ? -sum : sum;
    const std::int64_t rounded = (2 * magnitude + count) / (2 * count);
    return static_cast<std::int32_t>(sum < 0 ? -rounded : rounded);
}

std::int64_t utc_minute(std::int64_t ms_since_epoch) {
    constexpr std::int64_t MINUTE_MS = 60'000;
    std::int64_t minute = ms_since_epoch / MINUTE_MS;
    if (ms_since_epoch % MINUTE_MS < 0) --minute;
    return minute;
}

std::optional<ArchivedRow> MinuteGatherer::add(std::uint32_t serial, std::int64_t minute, std::int32_t pressure) {
    std::optional<ArchivedRow> ended;
    if (open_ && (serial != serial_ || minute != minute_)) ended = finish();
    if (!open_) {
        open_ = true;
        serial_ = serial;
        minute_ = minute;
        sum_ = 0;
        count_ = 0;
        minimum_ = maximum_ = pressure;
    }
    sum_ += pressure;
    ++count_;
    minimum_ = std::min(minimum_, pressure);
    maximum_ = std::max(maximum_, pressure);
    return ended;
}

std::optional<ArchivedRow> MinuteGatherer::finish_unless(std::int64_t minute) {
    if (!open_ || minute == minute_) return std::nullopt;
    return finish();
}

std::optional<ArchivedRow> MinuteGatherer::finish() {
    if (!open_) return std::nullopt;
    open_ = false;
    return ArchivedRow{serial_, {minute_, rounded_mean(sum_, count_), minimum_, maximum_, count_, RowSource::LIVE}};
}

std::optional<MinuteRow> merged_row(const std::optional<MinuteRow>& stored, const MinuteRow& incoming) {
    if (!stored) return incoming;
    if (incoming.source == RowSource::MEMORY) return std::nullopt;
    if (stored->source == RowSource::MEMORY) return incoming;
    MinuteRow both = *stored;
    const std::int64_t count = std::int64_t{stored->count} + incoming.count;
    both.mean = rounded_mean(std::int64_t{stored->mean} * stored->count + std::int64_t{incoming.mean} * incoming.count,
                             count);
    both.minimum = std::min(stored->minimum, incoming.minimum);
    both.maximum = std::max(stored->maximum, incoming.maximum);
    both.count = static_cast<std::int32_t>(std::min<std::int64_t>(count, INT32_MAX));
    return both;
}

namespace {
// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t days_since_epoch(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}
}  // namespace

std::vector<MinuteRow> memory_minute_rows(const std::vector<LocalRecord>& records, std::int32_t utc_offset_s) {
    struct Gathered {
        std::int64_t sum = 0;
        std::int32_t minimum = INT32_MAX;
        std::int32_t maximum = INT32_MIN;
        std::int32_t count = 0;
    };
    std::map<std::int64_t, Gathered> minutes;
    for (const LocalRecord& record : records) {
        const SystemTime& t = record.time;
        if (!file_time(t)) continue;
        const std::int64_t local_s =
            (days_since_epoch(t.year, t.month, t.day) * 1440 + t.hour * 60 + t.minute) * 60 + t.second;
        Gathered& g = minutes[utc_minute((local_s - utc_offset_s) * 1000)];
        g.sum += record.pressure;
        g.minimum = std::min(g.minimum, record.pressure);
        g.maximum = std::max(g.maximum, record.pressure);
        ++g.count;
    }
    std::vector<MinuteRow> rows;
    rows.reserve(minutes.size());
    for (const auto& [minute, g] : minutes)
        rows.push_back({minute, rounded_mean(g.sum, g.count), g.minimum, g.maximum, g.count, RowSource::MEMORY});
    return rows;
}
