#pragma once
// What one cycle of the link came to, as data: the record the communication thread hands to
// everything that takes the reading (the display, the log, the archive, publishing, the
// barograph, the journal), each of which makes its own form of it. And the one rule of a
// reading that counts.

#include <cstdint>
#include <optional>

#include "platform/local_time.h"

// Marker of an absent value: no pressure, no port chosen, a failed page. Not of a serial
// number, which may be any 32-bit number (see instrument_message).
constexpr std::int32_t NO_VALUE = 0x7FFFFFFF;

// Status word: the instrument's eight bits from "err" and two of the program's own.
constexpr std::uint32_t STATUS_NO_RTC = 0x1;
constexpr std::uint32_t STATUS_RTC_NOT_SET = 0x2;
constexpr std::uint32_t STATUS_OVER_RANGE = 0x4;
constexpr std::uint32_t STATUS_CALIBRATION_ERROR = 0x8;
constexpr std::uint32_t STATUS_SENSOR0_ERROR = 0x10;
constexpr std::uint32_t STATUS_SENSOR1_ERROR = 0x20;
constexpr std::uint32_t STATUS_SENSOR2_ERROR = 0x40;
constexpr std::uint32_t STATUS_NO_MEMORY = 0x80;
constexpr std::uint32_t STATUS_WAITING = 0x10000;
constexpr std::uint32_t STATUS_NO_LINK = 0x20000;

struct CycleReading {
    // The instrument identified on the line; none while there is no link.
    std::optional<std::uint32_t> serial;
    std::int32_t pressure = NO_VALUE;  // tenths of hPa, NO_VALUE when none was read
    // The instrument's status word as read, or the program's own words: STATUS_WAITING before
    // the first cycle, STATUS_NO_LINK after a failed connection or a lost link.
    std::uint32_t status = STATUS_WAITING;
    // The instrument's clock as the cycle read it; month 0 when none was read.
    SystemTime instrument_time{};
    // The computer's clock when the cycle ended: milliseconds since 1970-01-01 00:00 UTC.
    std::int64_t taken_ms = 0;
};

// Whether a reading counts: a pressure was read from an identified instrument and its status
// has no bit but the clock's. The clock's bits say nothing of the pressure (live rows take
// the computer's clock); no link, the wait, an error of a sensor or of the range leave a gap.
bool good_reading(const CycleReading& reading);

// The computer's clock now, in milliseconds since 1970-01-01 00:00 UTC.
std::int64_t utc_now_ms();
