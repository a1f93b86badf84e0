/*
 * Makes a live reading: a gap unless good, stamped now when untimed.
 */
#include "barograph/published_reading.h"

#include "state/app_state.h"

LiveReading live_reading(const PublishedRecord& record, std::int64_t now) {
    return {record.good && record.tenths != NO_VALUE ? record.tenths : NO_VALUE, record.taken.value_or(now)};
}
