// The pressure as a function of time: ramps, steps, the week's weather, in live answers and in
// the records of the memory alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/sim/sim_client.h"
#include "tools/vt310-sim/simulator.h"

namespace {

using namespace sim_test;

int answered_number(TerminalClient& client, const std::string& command) {
    const std::string answer = client.ask(command);
    const std::size_t colon = answer.find(':');
    EXPECT_NE(colon, std::string::npos) << command << " -> " << answer;
    return colon == std::string::npos ? -1 : std::stoi(answer.substr(colon + 1));
}

// The pressures of the records from the oldest (at W once wrapped) to the newest.
std::vector<int> recorded_pressures(const sim::Simulator& simulator) {
    const std::vector<std::uint16_t> memory = simulator.memory_words();
    const int w = simulator.write_position();
    const bool wrapped = (simulator.state_word() & sim::MEMORY_WRAPPED) != 0;
    std::vector<int> out;
    const int count = wrapped ? sim::MEMORY_RECORDS : w;
    for (int k = 0; k < count; ++k) out.push_back(memory[3 * ((wrapped ? w : 0) + k) % (3 * sim::MEMORY_RECORDS)]);
    return out;
}

TEST(PressureStory, ABackFilledRampIsAFallEndingNow) {
    sim::Options options;
    options.ramp_tenths_per_hour = -23;
    options.recording_mode = 3;
    sim::Simulator simulator(options);
    simulator.back_fill(180);
    ASSERT_TRUE(simulator.start());
    TerminalClient client(simulator.device_path());

    const std::vector<int> records = recorded_pressures(simulator);
    ASSERT_EQ(records.size(), 180u);
    EXPECT_TRUE(std::is_sorted(records.rbegin(), records.rend())) << "each record has its own minute's pressure";
    // 179 minutes from the oldest to the newest record, the newest at most a minute before now.
    EXPECT_NEAR(records.front(), 10132 + 69, 1);
    EXPECT_NEAR(records.back(), 10132, 1);
    EXPECT_NEAR(answered_number(client, "prs"), 10132, 1) << "the set pressure is the one at the start";
    EXPECT_NEAR(answered_number(client, "his 180"), 10132 + 69, 1);
    EXPECT_NEAR(answered_number(client, "his 60"), 10132 + 23, 1);
}

TEST(PressureStory, RampsAndStepsPlayAStorm) {
    // Falling 3 hPa an hour until an hour after the start, then holding, then a drop of 5 hPa
    // at 90 minutes; everything counted from the start, before it too.
    sim::Options options;
    options.ramp_tenths_per_hour = -30;
    options.rate_changes = {{60, 0}};
    options.steps = {{90, -50}};
    sim::Simulator simulator(options);
    ASSERT_TRUE(simulator.start());
    TerminalClient client(simulator.device_path());
    simulator.advance_time(std::chrono::minutes(120));

    struct Case {
        int minutes_ago;  // now is 120 minutes after the start
        int expected;
    };
    const Case cases[] = {{180, 10132 + 30}, {120, 10132}, {90, 10132 - 15}, {45, 10132 - 30}, {10, 10132 - 80}};
    for (const Case& c : cases)
        EXPECT_NEAR(answered_number(client, "his " + std::to_string(c.minutes_ago)), c.expected, 1) << c.minutes_ago;
    EXPECT_NEAR(answered_number(client, "prs"), 10132 - 80, 1);

    // A rate set on the way goes on from where the pressure is, and leaves the past alone.
    simulator.set_ramp(60);
    simulator.advance_time(std::chrono::minutes(30));
    EXPECT_NEAR(answered_number(client, "prs"), 10132 - 50, 1);
    EXPECT_NEAR(answered_number(client, "his 30"), 10132 - 80, 1);
    simulator.set_pressure(10000);
    EXPECT_NEAR(answered_number(client, "prs"), 10000, 1);
    simulator.advance_time(std::chrono::minutes(30));
    EXPECT_NEAR(answered_number(client, "prs"), 10030, 1) << "the ramp goes on from the pressure set";
}

TEST(PressureStory, ASetClockIsNotTimePassing) {
    sim::Options options;
    options.ramp_tenths_per_hour = -60;
    sim::Simulator simulator(options);
    ASSERT_TRUE(simulator.start());
    TerminalClient client(simulator.device_path());
    const int before = answered_number(client, "prs");
    simulator.set_clock_offset(std::chrono::hours(5));
    EXPECT_NEAR(answered_number(client, "prs"), before, 1);
    EXPECT_EQ(client.ask("rtc 0 3"), "rtc:3\r\n");
    EXPECT_NEAR(answered_number(client, "prs"), before, 1);
    simulator.advance_time(std::chrono::hours(1));
    EXPECT_NEAR(answered_number(client, "prs"), before - 60, 1);
}

TEST(PressureStory, AWeekOfWeatherHasAFrontPassingAndGoesOnSlowly) {
    sim::Options options;
    options.weather = sim::Weather::WEEK;
    options.recording_interval_min = 5;
    options.recording_mode = 3;
    sim::Simulator simulator(options);
    constexpr int PER_HOUR = 12;
    simulator.back_fill(7 * 24 * PER_HOUR);
    ASSERT_TRUE(simulator.start());
    TerminalClient client(simulator.device_path());
    const std::vector<int> p = recorded_pressures(simulator);
    ASSERT_EQ(p.size(), 7u * 24 * PER_HOUR);

    // The largest change over a span, falling (most negative) or rising, from the records.
    const auto steepest = [&](int hours, bool falling) {
        int best = 0;
        for (std::size_t i = 0; i + hours * PER_HOUR < p.size(); ++i) {
            const int change = p[i + hours * PER_HOUR] - p[i];
            best = falling ? std::min(best, change) : std::max(best, change);
        }
        return best;
    };
    const auto low = std::min_element(p.begin(), p.end());
    const int high_before = *std::max_element(p.begin(), low);
    EXPECT_GE(high_before - *low, 140) << "a front of 15 hPa";
    EXPECT_LE(steepest(24, true), -120) << "most of it within a day";
    EXPECT_GE(p.back() - *low, 100) << "and the rise after";
    EXPECT_GT(low - p.begin(), 24 * PER_HOUR) << "the front lies within the week, not at its edge";
    // Weather, not a storm: the steepest three hours stay under the storm's 3 hPa, but are
    // "falling" and not "slowly".
    EXPECT_GT(steepest(3, true), -30);
    EXPECT_LT(steepest(3, true), -15);
    // The week ends rising, at the set pressure and its daily wave, and goes on from there.
    EXPECT_GT(p.back() - p[p.size() - 1 - 3 * PER_HOUR], 0);
    EXPECT_NEAR(p.back(), 10132, 6);
    EXPECT_NEAR(answered_number(client, "prs"), p.back(), 2);
    simulator.advance_time(std::chrono::hours(12));
    const int later = answered_number(client, "prs");
    EXPECT_GT(later, p.back() + 10) << "still rising, half a day on";
    EXPECT_LT(later, p.back() + 40);
}

}  // namespace
