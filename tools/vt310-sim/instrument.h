#pragma once
// The instrument's own state and its answers, apart from the terminal that carries them.
// Plain records and procedures; the Simulator owns one InstrumentState under its lock.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/vt310-sim/simulator.h"

namespace sim::detail {

constexpr int MEMORY_WORDS = MEMORY_RECORDS * 3;
constexpr int MEMORY_PAGES = MEMORY_RECORDS / 32;
constexpr int HISTORY_MINUTES = 180;
constexpr std::uint16_t ERASE_KEY = 2750;
constexpr std::uint16_t ERASED_WORD = 0xFFFF;  // erased cells read as all ones
constexpr std::uint16_t RECORDING_MODE_BITS = RECORDING_ON | RECORDING_CONTINUOUS;

struct InstrumentState {
    std::uint32_t status = 0;
    std::int32_t pressure = 0;
    std::int32_t drift = 0;
    // The pressure's story: seconds of instrument time since `story_start` drive the ramp, the
    // steps and the weather. A clock set moves `story_start` with the clock, so the pressure
    // goes on without a jump; only time passing moves the story on.
    std::int64_t story_start = 0;
    std::int32_t ramp_tenths_per_hour = 0;
    std::vector<std::pair<std::int64_t, std::int32_t>> rate_changes;  // (second, tenths per hour), in order
    std::vector<std::pair<std::int64_t, std::int32_t>> steps;         // (second, tenths)
    Weather weather = Weather::FLAT;
    std::uint32_t serial_number = 0;
    std::string identification;
    // Instrument time = the computer's local time (read as if it were UTC) + this offset.
    std::int64_t clock_offset_s = 0;
    std::uint16_t interval_min = 1;
    std::uint16_t state_word = 0;
    std::uint16_t write_position = 0;  // W: 0..4096
    std::vector<std::uint16_t> memory = std::vector<std::uint16_t>(MEMORY_WORDS, ERASED_WORD);
    std::map<int, std::uint32_t> history;  // minutes ago -> "his" answer
    // Instrument time (s) up to which every due record has been stored.
    std::int64_t recorded_until = 0;
};

// Seconds of the computer's local wall clock, counted as if local time were UTC.
std::int64_t local_seconds_now();
std::int64_t instrument_seconds(const InstrumentState& state, std::int64_t local_now);
Simulator::Clock clock_fields(std::int64_t instrument_seconds);
std::int32_t pressure_at(const InstrumentState& state, std::int64_t instrument_seconds);
// What the ramp, the steps and the weather add to the set pressure at that moment, in tenths.
double story_offset(const InstrumentState& state, std::int64_t instrument_seconds);

void init_state(InstrumentState& state, const Options& options, std::int64_t local_now);
// Stores every record that fell due up to instrument time `until`.
void record_until(InstrumentState& state, std::int64_t until);
// Moves the clock without recording the skipped span (a clock set, not time passing).
void set_clock_offset(InstrumentState& state, std::int64_t offset_s, std::int64_t local_now);
// Stores the records of the `span` seconds up to now, as if the clock had run through them.
void back_fill(InstrumentState& state, std::int64_t span, std::int64_t local_now);
// Sets register 0 hour, 1 minute, 2 day, 3 month, 4 second; false when out of range.
bool set_clock_register(InstrumentState& state, std::int64_t reg, std::int64_t value, std::int64_t local_now);
bool set_recording_mode(InstrumentState& state, std::int64_t mode);
bool set_recording_interval(InstrumentState& state, std::int64_t minutes);
void erase_memory(InstrumentState& state);

enum class CommandKind {
    ERR, PRS, TIM, HIS, ERD, ID, MEM, IME_GET, IME_SET, STS_GET, STS_SET, XME_GET, XME_ERASE,
    RTC, RST, UNKNOWN,
};

struct Command {
    CommandKind kind = CommandKind::UNKNOWN;
    // Arguments; a missing or malformed number is -1, which every range check refuses.
    std::int64_t a = -1;
    std::int64_t b = -1;
};

Command parse_command(std::string_view line);
bool echoes_number(const Command& command);
bool is_page_read(const Command& command);

struct Twists {
    bool wrong_echo = false;
    bool bad_page_check = false;
};
// Carries the command out against the state (its clock read at local_now) and returns the
// whole answer, CR LF included; empty for "rst".
std::string answer_command(InstrumentState& state, const Command& command, std::int64_t local_now,
                           Twists twists = {});

}  // namespace sim::detail
