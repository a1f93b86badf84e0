// The logging memory: records on the instrument clock, full and wrapped memory, erase, and
// clock settings that must not count as time passing.

#include <gtest/gtest.h>
#include <time.h>

#include <regex>

#include "tests/sim/sim_client.h"
#include "tools/vt310-sim/simulator.h"

namespace {

using namespace sim_test;

// A record read back from the memory words, with whether its stored words match what encode_record
// makes of its fields.
struct Decoded {
    sim::Record record;
    bool check_ok = false;
};

// index counts records of three words each. The check is not computed here: the fields are
// re-encoded and all three words compared, so a bad check byte or a stray bit outside the fields
// makes check_ok false.
Decoded decode(const std::vector<std::uint16_t>& memory, int index) {
    const std::uint16_t w0 = memory[3 * index], w1 = memory[3 * index + 1], w2 = memory[3 * index + 2];
    Decoded d;
    d.record.pressure = w0;
    d.record.minute = static_cast<std::uint8_t>(w1 & 0xFF);
    d.record.hour = static_cast<std::uint8_t>((w1 >> 8) & 0x1F);
    // Day bit 4 comes from bit 15 of word 1 and bits 0-3 from the top nibble of word 2: 0x8D1E and
    // 0x9CFD give 16 + 9 = 25.
    d.record.day = static_cast<std::uint8_t>(((w1 >> 15) & 1) << 4 | (w2 >> 12));
    d.record.month = static_cast<std::uint8_t>((w2 >> 8) & 0x0F);
    d.check_ok = sim::encode_record(d.record) == std::array<std::uint16_t, 3>{w0, w1, w2};
    return d;
}

// Local wall-clock seconds counted as if they were UTC, so whole multiples of 86400 fall on local
// midnights and gmtime_r gives back the local calendar date.
std::int64_t local_seconds_now() {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return timegm(&local);
}

TEST(Recording, StoresARecordEachIntervalOfInstrumentTime) {
    sim::Options options;
    options.pressure = 9876;
    options.recording_interval_min = 10;
    sim::Simulator simulator(options);
    // No start() is needed: advance_time drives the instrument clock without a terminal.
    simulator.advance_time(std::chrono::hours(1));
    EXPECT_EQ(simulator.write_position(), 0) << "recording is off";

    // Recording is switched on here with interval 10 and mode 1.
    simulator.set_recording(10, 1);
    simulator.advance_time(std::chrono::hours(1));
    ASSERT_EQ(simulator.write_position(), 6);
    const std::vector<std::uint16_t> memory = simulator.memory_words();
    int previous = -1;
    for (int i = 0; i < 6; ++i) {
        const Decoded d = decode(memory, i);
        EXPECT_TRUE(d.check_ok) << i;
        EXPECT_EQ(d.record.pressure, 9876);
        EXPECT_EQ(d.record.minute % 10, 0) << "records fall on the interval's multiples";
        const int minute_of_day = d.record.hour * 60 + d.record.minute;
        if (previous >= 0) {
            // Each record is ten minutes after the one before, wrapping at midnight: 23:50 is
            // followed by 0:00.
            EXPECT_EQ(minute_of_day, (previous + 10) % 1440) << i;
        }
        previous = minute_of_day;
    }
    const Decoded newest = decode(memory, 5);
    const sim::Simulator::Clock clock = simulator.clock();
    // The newest record carries the clock's minute rounded down to the interval: at 14:37 it shows
    // 14:30.
    EXPECT_EQ(newest.record.minute, clock.minute / 10 * 10);
    EXPECT_EQ(newest.record.hour, clock.hour);
    EXPECT_EQ(newest.record.day, clock.day);
    EXPECT_EQ(newest.record.month, clock.month);
    EXPECT_EQ(memory[3 * 6], 0xFFFF) << "past W the memory is still erased";
}

TEST(Recording, BlockingModeFillsUpAndWaitsForAnErase) {
    sim::Options options;
    options.recording_interval_min = 60;
    options.recording_mode = 1;
    sim::Simulator simulator(options);
    ASSERT_TRUE(simulator.start());
    TerminalClient client(simulator.device_path());

    // 4100 hourly records fall due, but the memory stops at 4096; 0x1000 is 4096.
    simulator.advance_time(std::chrono::hours(4100));
    EXPECT_EQ(simulator.write_position(), 4096);
    EXPECT_EQ(simulator.state_word(), sim::RECORDING_ON);
    EXPECT_EQ(client.ask("xme"), "xme:1000\r\n");
    const std::vector<std::uint16_t> full = simulator.memory_words();
    simulator.advance_time(std::chrono::hours(48));
    EXPECT_EQ(simulator.memory_words(), full) << "a full memory in blocking mode is never overwritten";

    // With the data error set, the erase still answers done and the state word afterwards is
    // RECORDING_ON alone.
    simulator.set_data_error(true);
    EXPECT_EQ(client.ask("sts"), "sts:8001\r\n");
    EXPECT_EQ(client.ask("xme 2750"), "xme:done\r\n");
    EXPECT_EQ(simulator.state_word(), sim::RECORDING_ON);
    EXPECT_EQ(client.ask("xme"), "xme:0\r\n");
    simulator.advance_time(std::chrono::hours(3));
    EXPECT_EQ(simulator.write_position(), 3) << "recording goes on after the erase";
}

TEST(Recording, ContinuousModeWrapsAndKeepsTheNewest) {
    sim::Options options;
    options.recording_interval_min = 1440;  // at midnight, so every record is one day on
    options.recording_mode = 3;
    sim::Simulator simulator(options);
    const std::int64_t start = local_seconds_now();
    constexpr std::int64_t DAYS = 20000;
    simulator.advance_time(std::chrono::days(DAYS));

    const int w = simulator.write_position();
    // 20000 records into a ring of 4096: 20000 − 4 × 4096 = 3616.
    EXPECT_EQ(w, DAYS % 4096);
    EXPECT_EQ(simulator.state_word(), sim::RECORDING_ON | sim::RECORDING_CONTINUOUS | sim::MEMORY_WRAPPED);
    // From W round the ring: oldest to newest, the last one this (instrument) midnight.
    const std::int64_t newest = (start + DAYS * 86400) / 86400 * 86400;
    const std::vector<std::uint16_t> memory = simulator.memory_words();
    for (int k = 0; k < sim::MEMORY_RECORDS; ++k) {
        const time_t when = static_cast<time_t>(newest - std::int64_t{sim::MEMORY_RECORDS - 1 - k} * 86400);
        tm expected{};
        gmtime_r(&when, &expected);
        // k = 0 is the slot at W, the oldest record, 4095 days before the newest; k = 4095 is slot
        // W − 1.
        const Decoded d = decode(memory, (w + k) % sim::MEMORY_RECORDS);
        ASSERT_TRUE(d.check_ok) << k;
        ASSERT_EQ(d.record.day, expected.tm_mday) << k;
        ASSERT_EQ(d.record.month, expected.tm_mon + 1) << k;
        // Interval 1440 puts every record at 0:00.
        ASSERT_EQ(d.record.hour * 60 + d.record.minute, 0) << k;
    }
}

TEST(Recording, ClockSettingsShowInTimAndRecordNothing) {
    sim::Options options;
    options.recording_interval_min = 60;
    options.recording_mode = 1;
    sim::Simulator simulator(options);
    ASSERT_TRUE(simulator.start());
    TerminalClient client(simulator.device_path());

    // The instrument runs 400 days behind, so the first setting (into the computer's year)
    // jumps the clock a year ahead: a setting, not elapsed time. Day before month: a day that
    // the current month lacks would otherwise roll over.
    simulator.set_clock_offset(-std::chrono::days(400));
    // The rtc field numbers as these cases use them: 2 is the day, 3 the month, 0 the hour, 1 the
    // minute and 4 the second.
    const std::pair<const char*, const char*> settings[] = {
        {"rtc 2 9", "rtc:9\r\n"},   {"rtc 3 6", "rtc:6\r\n"},
        {"rtc 0 13", "rtc:13\r\n"}, {"rtc 1 7", "rtc:7\r\n"},   {"rtc 4 10", "rtc:10\r\n"},
    };
    for (const auto& [command, answer] : settings) EXPECT_EQ(client.ask(command), answer) << command;
    const std::string tim = client.ask("tim");
    std::smatch second;
    // tim lists day:month:hour:minute:second; the second may have moved on from 10 by the time tim
    // is asked, hence 10 to 15.
    ASSERT_TRUE(std::regex_match(tim, second, std::regex(R"(tim:9:6:13:7:(\d+)\r\n)"))) << tim;
    EXPECT_GE(std::stoi(second[1]), 10);
    EXPECT_LE(std::stoi(second[1]), 15);
    const sim::Simulator::Clock clock = simulator.clock();
    EXPECT_EQ(clock.day, 9);
    EXPECT_EQ(clock.month, 6);
    EXPECT_EQ(clock.hour, 13);
    // Hourly recording is on in mode 1, yet the jump of a year writes no record.
    EXPECT_EQ(simulator.write_position(), 0);

    // 31 June is normalised, not refused: the echo matches and the clock reads 1 July.
    EXPECT_EQ(client.ask("rtc 2 31"), "rtc:31\r\n");
    // The hour 13 and minute 7 stay as set across the normalisation.
    EXPECT_TRUE(client.ask("tim").starts_with("tim:1:7:13:7:"));
}

}  // namespace
