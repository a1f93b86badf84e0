// The instrument's clock and its logging memory.

#include <time.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "platform/civil_time.h"
#include "tools/vt310-sim/instrument.h"

namespace sim {

std::array<std::uint16_t, 3> encode_record(const Record& record) {
    const std::uint16_t pressure = record.pressure;
    const std::uint8_t time_high = static_cast<std::uint8_t>((record.hour & 0x1F) | ((record.day >> 4) & 1) << 7);
    const std::uint8_t date_high = static_cast<std::uint8_t>((record.month & 0x0F) | (record.day & 0x0F) << 4);
    const unsigned sum = (pressure & 0xFFu) + (pressure >> 8) + record.minute + time_high + date_high;
    const std::uint8_t check = static_cast<std::uint8_t>(~sum & 0xFFu);
    return {pressure, static_cast<std::uint16_t>(record.minute | time_high << 8),
            static_cast<std::uint16_t>(check | date_high << 8)};
}

namespace detail {
namespace {

// A slow wander: one full swing an hour, so that three hours of history see it whole.
constexpr std::int64_t DRIFT_PERIOD_S = 3600;

bool is_continuous(const InstrumentState& state) { return (state.state_word & RECORDING_CONTINUOUS) != 0; }

void store_record(InstrumentState& state, std::int64_t when) {
    if (state.write_position >= MEMORY_RECORDS) {
        if (!is_continuous(state)) return;  // blocking mode: full until erased
        state.write_position = 0;
        state.state_word |= MEMORY_WRAPPED;
    }
    const Simulator::Clock fields = clock_fields(when);
    Record record;
    record.pressure = static_cast<std::uint16_t>(std::clamp<std::int32_t>(pressure_at(state, when), 0, 0xFFFF));
    record.minute = static_cast<std::uint8_t>(fields.minute);
    record.hour = static_cast<std::uint8_t>(fields.hour);
    record.day = static_cast<std::uint8_t>(fields.day);
    record.month = static_cast<std::uint8_t>(fields.month);
    const auto words = encode_record(record);
    std::copy(words.begin(), words.end(), state.memory.begin() + 3 * state.write_position);
    ++state.write_position;
    // In continuous mode W always names the oldest record, so it never rests on 4096.
    if (state.write_position == MEMORY_RECORDS && is_continuous(state)) {
        state.write_position = 0;
        state.state_word |= MEMORY_WRAPPED;
    }
}

}  // namespace

std::int64_t local_seconds_now() { return local_civil_seconds(time(nullptr)); }

std::int64_t instrument_seconds(const InstrumentState& state, std::int64_t local_now) {
    return local_now + state.clock_offset_s;
}

Simulator::Clock clock_fields(std::int64_t instrument_seconds) {
    const SystemTime t = civil_fields(instrument_seconds);
    return {t.day, t.month, t.hour, t.minute, t.second};
}

std::int32_t pressure_at(const InstrumentState& state, std::int64_t instrument_seconds) {
    const double phase = 2.0 * std::numbers::pi * static_cast<double>(instrument_seconds % DRIFT_PERIOD_S) /
                         static_cast<double>(DRIFT_PERIOD_S);
    const std::int64_t value = state.pressure + std::lround(state.drift * std::sin(phase));
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max()));
}

void init_state(InstrumentState& state, const Options& options, std::int64_t local_now) {
    state = InstrumentState{};
    state.status = options.status;
    state.pressure = options.pressure;
    state.drift = options.drift < 0 ? -options.drift : options.drift;
    state.serial_number = options.serial_number;
    state.identification = options.identification;
    state.clock_offset_s = options.clock_offset.count();
    set_recording_interval(state, options.recording_interval_min);
    set_recording_mode(state, options.recording_mode);
    state.recorded_until = instrument_seconds(state, local_now);
}

void record_until(InstrumentState& state, std::int64_t until) {
    // A clock that went back (a clock set is handled apart) waits until it passes the last record.
    if (until <= state.recorded_until) return;
    const std::int64_t from = state.recorded_until;
    state.recorded_until = until;
    if (!(state.state_word & RECORDING_ON)) return;
    if (state.write_position >= MEMORY_RECORDS && !is_continuous(state)) return;

    // Records fall due on the instrument clock's multiples of the interval (midnight-aligned
    // for intervals that divide a day).
    const std::int64_t step = std::int64_t{state.interval_min} * 60;
    std::int64_t first = (floor_div(from, step) + 1) * step;
    if (first > until) return;
    std::int64_t count = floor_div(until - first, step) + 1;
    if (is_continuous(state) && count > MEMORY_RECORDS) {
        // Only the last 4096 survive; the ones before merely move W round the ring.
        const std::int64_t skipped = count - MEMORY_RECORDS;
        // (The 4096 stores that follow wrap the ring, and set MEMORY_WRAPPED, in any case.)
        state.write_position = static_cast<std::uint16_t>((state.write_position + skipped) % MEMORY_RECORDS);
        first += skipped * step;
        count = MEMORY_RECORDS;
    } else if (!is_continuous(state)) {
        count = std::min<std::int64_t>(count, MEMORY_RECORDS - state.write_position);
    }
    for (std::int64_t i = 0; i < count; ++i) store_record(state, first + i * step);
}

void set_clock_offset(InstrumentState& state, std::int64_t offset_s, std::int64_t local_now) {
    state.clock_offset_s = offset_s;
    state.recorded_until = instrument_seconds(state, local_now);
}

bool set_clock_register(InstrumentState& state, std::int64_t reg, std::int64_t value, std::int64_t local_now) {
    struct Range { std::int64_t low, high; };
    static constexpr Range ranges[] = {{0, 23}, {0, 59}, {1, 31}, {1, 12}, {0, 59}};
    if (reg < 0 || reg > 4) return false;
    const Range range = ranges[reg];
    if (value < range.low || value > range.high) return false;

    SystemTime fields = civil_fields(instrument_seconds(state, local_now));
    // The instrument keeps no year; a set date lands in the computer's year.
    fields.year = civil_fields(local_now).year;
    const auto v = static_cast<std::uint16_t>(value);
    switch (reg) {
        case 0: fields.hour = v; break;
        case 1: fields.minute = v; break;
        case 2: fields.day = v; break;
        case 3: fields.month = v; break;
        default: fields.second = v; break;
    }
    // Counted from the calendar's days, an impossible date (31 February) runs on into March.
    const std::int64_t wanted = civil_seconds(fields);
    set_clock_offset(state, wanted - local_now, local_now);
    return true;
}

bool set_recording_mode(InstrumentState& state, std::int64_t mode) {
    std::uint16_t bits = 0;
    if (mode == 1) bits = RECORDING_ON;
    else if (mode == 3) bits = RECORDING_ON | RECORDING_CONTINUOUS;
    else if (mode != 0) return false;
    state.state_word = static_cast<std::uint16_t>((state.state_word & ~RECORDING_MODE_BITS) | bits);
    return true;
}

bool set_recording_interval(InstrumentState& state, std::int64_t minutes) {
    if (minutes < 1 || minutes > 1440) return false;
    state.interval_min = static_cast<std::uint16_t>(minutes);
    return true;
}

void erase_memory(InstrumentState& state) {
    std::fill(state.memory.begin(), state.memory.end(), ERASED_WORD);
    state.write_position = 0;
    state.state_word &= static_cast<std::uint16_t>(~(MEMORY_WRAPPED | MEMORY_DATA_ERROR));
}

}  // namespace detail
}  // namespace sim
