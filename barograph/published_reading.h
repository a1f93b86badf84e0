#pragma once
// The live reading as the barograph draws it from a reading of the publishing service
// (state/published_reader.h): the pressure only when the service says the reading counts, by
// the archive's rule, so that the live minutes are the ones the archive will hold.

#include <cstdint>

#include "state/published_record.h"

struct LiveReading {
    std::int32_t tenths;  // NO_VALUE: a gap
    std::int64_t utc_s;   // when it was taken
};

// `now` stands for the time a service that does not say took the reading.
LiveReading live_reading(const PublishedRecord& record, std::int64_t now);
