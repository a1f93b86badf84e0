/*
 * Builds a minute's row from single readings and settles what the archive keeps when two rows meet
 * for one minute. MinuteGatherer holds one open row at a time. add closes that row when the
 * instrument or the minute changes, finish_unless closes it once the clock has passed its minute,
 * and current reads it without closing it. Means are rounded half away from zero by rounded_mean,
 * which uses integers alone.
 */
#include "archive/minute_rows.h"

#include <algorithm>

std::int32_t rounded_mean(std::int64_t sum, std::int64_t count) {
    const std::int64_t magnitude = sum < 0 ? -sum : sum;
    // Rounds the magnitude and then puts the sign back, so halves go away from zero: sum -7, count
    // 2 gives (14 + 2) / 4 = 4, and so -4.
    const std::int64_t rounded = (2 * magnitude + count) / (2 * count);
    return static_cast<std::int32_t>(sum < 0 ? -rounded : rounded);
}

std::optional<ArchivedRow> MinuteGatherer::add(std::uint32_t serial, std::int64_t minute, std::int32_t pressure) {
    std::optional<ArchivedRow> ended;
    // Any other minute ends the row, an earlier one included, so a clock set back never reopens a
    // row already returned.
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
    std::optional<ArchivedRow> row = current();
    open_ = false;
    return row;
}

std::optional<ArchivedRow> MinuteGatherer::current() const {
    if (!open_) return std::nullopt;
    return ArchivedRow{serial_, {minute_, rounded_mean(sum_, count_), minimum_, maximum_, count_, RowSource::LIVE}};
}

std::optional<MinuteRow> merged_row(const std::optional<MinuteRow>& stored, const MinuteRow& incoming) {
    if (!stored) return incoming;
    if (incoming.source == RowSource::MEMORY) return std::nullopt;
    if (stored->source == RowSource::MEMORY) return incoming;
    MinuteRow both = *stored;
    // Products and the sum use 64 bits: stored 10130 × 30 plus incoming 10140 × 10 is 405300, over
    // 40 rows, which gives 10133.
    const std::int64_t count = std::int64_t{stored->count} + incoming.count;
    both.mean = rounded_mean(std::int64_t{stored->mean} * stored->count + std::int64_t{incoming.mean} * incoming.count,
                             count);
    both.minimum = std::min(stored->minimum, incoming.minimum);
    both.maximum = std::max(stored->maximum, incoming.maximum);
    // The added count is capped at INT32_MAX so that it still fits the row's 32-bit field.
    both.count = static_cast<std::int32_t>(std::min<std::int64_t>(count, INT32_MAX));
    return both;
}

