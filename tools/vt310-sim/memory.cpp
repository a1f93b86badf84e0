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
constexpr double SECONDS_PER_HOUR = 3600.0;

// The week's story, hours into a week that repeats, against hPa: a high, a front passing (a
// fall of 15 hPa in a little over a day), the low, and the long rise after. The story's start
// falls in the rise, so the tendency at the start says "rising slowly" and the week before it
// holds the whole front. Its steepest fall stays under 3 hPa in three hours, the daily wave
// included: a newcomer's first week shows weather, not a storm warning.
struct StoryPoint {
    double hour;
    double hpa;
};
constexpr double WEEK_HOURS = 168.0;
constexpr StoryPoint WEEK_STORY[] = {{20, 2.5}, {76, 2.0}, {104, -13.0}, {116, -12.6}, {20 + WEEK_HOURS, 2.5}};
// The twice-daily wave of the air's tide: highest near 10 and 22 o'clock, in tenths.
constexpr double DAILY_WAVE_TENTHS = 4.0;
constexpr double DAILY_WAVE_PEAK_HOUR = 10.0;

// From 0 to 1 with the rate rising and falling over the first and last quarter and steady
// between, so no part of a change is much steeper than its average.
double eased(double u) {
    constexpr double EDGE = 0.25;
    constexpr double PEAK = 1.0 / (1.0 - EDGE);
    if (u <= EDGE) return PEAK * u * u / (2 * EDGE);
    if (u >= 1 - EDGE) return 1 - PEAK * (1 - u) * (1 - u) / (2 * EDGE);
    return PEAK * (EDGE / 2 + (u - EDGE));
}

double week_story_hpa(double hours) {
    double h = std::fmod(hours, WEEK_HOURS);
    if (h < WEEK_STORY[0].hour) h += WEEK_HOURS;
    for (std::size_t i = 1; i < std::size(WEEK_STORY); ++i) {
        const StoryPoint& a = WEEK_STORY[i - 1];
        const StoryPoint& b = WEEK_STORY[i];
        if (h <= b.hour) return a.hpa + (b.hpa - a.hpa) * eased((h - a.hour) / (b.hour - a.hour));
    }
    return WEEK_STORY[0].hpa;
}

// The ramp's rate as a base rate with changes at points in time; its integral from the start
// to `at` adds each change's share after its point.
double ramp_tenths(const InstrumentState& state, double at) {
    double total = state.ramp_tenths_per_hour * at;
    std::int32_t rate = state.ramp_tenths_per_hour;
    for (const auto& [from, next] : state.rate_changes) {
        const double change = next - rate;
        total += change * (std::max(0.0, at - static_cast<double>(from)) - std::max(0.0, -static_cast<double>(from)));
        rate = next;
    }
    return total / SECONDS_PER_HOUR;
}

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

double story_offset(const InstrumentState& state, std::int64_t instrument_seconds) {
    const std::int64_t since_start = instrument_seconds - state.story_start;
    double offset = ramp_tenths(state, static_cast<double>(since_start));
    // Steps before the start are counted back from it, so the start keeps the set pressure.
    for (const auto& [at, tenths] : state.steps)
        offset += (since_start >= at ? tenths : 0) - (0 >= at ? tenths : 0);
    if (state.weather == Weather::WEEK) {
        const double hours = static_cast<double>(since_start) / SECONDS_PER_HOUR;
        offset += 10.0 * (week_story_hpa(hours) - week_story_hpa(0));
        const double hour_of_day = static_cast<double>(instrument_seconds - floor_div(instrument_seconds, 86400) * 86400) / SECONDS_PER_HOUR;
        offset += DAILY_WAVE_TENTHS * std::cos(2.0 * std::numbers::pi * (hour_of_day - DAILY_WAVE_PEAK_HOUR) / 12.0);
    }
    return offset;
}

std::int32_t pressure_at(const InstrumentState& state, std::int64_t instrument_seconds) {
    const double phase = 2.0 * std::numbers::pi * static_cast<double>(instrument_seconds % DRIFT_PERIOD_S) /
                         static_cast<double>(DRIFT_PERIOD_S);
    const double story = story_offset(state, instrument_seconds);
    if (!std::isfinite(story)) return state.pressure;
    const double value = state.pressure + std::clamp(story, -1e12, 1e12) + state.drift * std::sin(phase);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::llround(value), std::numeric_limits<std::int32_t>::min(),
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
    state.story_start = state.recorded_until;
    state.ramp_tenths_per_hour = options.ramp_tenths_per_hour;
    for (const RateChange& change : options.rate_changes)
        state.rate_changes.emplace_back(change.minute * 60, change.tenths_per_hour);
    // Later changes win over earlier ones given for the same minute; the order in time counts.
    std::stable_sort(state.rate_changes.begin(), state.rate_changes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const Step& step : options.steps) state.steps.emplace_back(step.minute * 60, step.tenths);
    state.weather = options.weather;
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
    state.story_start += offset_s - state.clock_offset_s;
    state.clock_offset_s = offset_s;
    state.recorded_until = instrument_seconds(state, local_now);
}

void back_fill(InstrumentState& state, std::int64_t span, std::int64_t local_now) {
    const std::int64_t now = instrument_seconds(state, local_now);
    record_until(state, now);
    // What is due now is stored; the span before it is recorded as if it had just passed.
    state.recorded_until = now - span;
    record_until(state, now);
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
