/*
 * Applies the rule of a reading that counts, and reads the computer's clock in milliseconds.
 */
#include "state/reading.h"

#include <chrono>

bool good_reading(const CycleReading& reading) {
    constexpr std::uint32_t CLOCK_BITS = STATUS_NO_RTC | STATUS_RTC_NOT_SET;
    // Only the two clock bits are masked out: status 0x3 still counts, while 0x4 (over range) or
    // 0x10000 (waiting) does not.
    return reading.serial && reading.pressure != NO_VALUE && (reading.status & ~CLOCK_BITS) == 0;
}

std::int64_t utc_now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
