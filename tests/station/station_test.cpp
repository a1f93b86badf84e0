// A consumer of the reading as one subscriber of the station, the core every program that owns
// the port runs: the link against the simulator on a pseudo-terminal, the station's messages
// served on this thread's loop as vt310d serves them.
#include "station/station.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "ipc/descriptor_watch.h"
#include "platform/windowless.h"
#include "state/messages.h"
#include "tests/support/temp_folder.h"
#include "tools/vt310-sim/simulator.h"

namespace {
using namespace std::chrono_literals;

constexpr std::uint32_t SERIAL = 4242;

class StationTest : public ::testing::Test {
protected:
    StationTest() {
        setenv("VT310_PORTS", ports.path().c_str(), 1);
        setenv("LC_ALL", "C", 1);
        set_defaults(state);
        state.port_number = 1;
        state.log_enabled = false;
        state.main_window = WindowlessSystem::PROGRAM_WINDOW;
        install_window_system(&windowless);
        install_descriptor_watcher(&loop);
    }
    ~StationTest() override {
        station.end();
        install_descriptor_watcher(nullptr);
        install_window_system(nullptr);
    }

    template <typename Done>
    bool serve_until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop.run_once(20ms);
        }
        return true;
    }

    TempFolder ports;
    AppState state;
    PollLoop loop;
    WindowlessSystem windowless{[this](const WindowMessage& m) { loop.post([this, m] { station.message(m); }); },
                                [](int, const std::string&) {}};
    Station station{state};
    sim::Simulator sim;
};

// The subscriber hears the instrument come, then its every reading, then its loss and the
// failed connections' records, in that order, on the loop's thread; a reading with the clock
// not set counts.
TEST_F(StationTest, ASubscriberHearsTheInstrumentItsReadingsAndItsLossInOrder) {
    sim.set_serial_number(SERIAL);
    sim.set_status(STATUS_RTC_NOT_SET);
    ASSERT_TRUE(sim.start(ports.file("COM1")));
    std::vector<std::string> heard;
    std::vector<CycleReading> readings;
    std::vector<std::string> publishing_failures;
    station.attach(WindowlessSystem::PROGRAM_WINDOW, false);
    station.on_identified([&](std::uint32_t serial) { heard.push_back("identified " + std::to_string(serial)); });
    station.on_lost([&] { heard.push_back("lost"); });
    station.on_reading([&](const CycleReading& reading) {
        heard.push_back(reading.serial ? "reading" : "no link");
        readings.push_back(reading);
    });
    StationOptions options;
    options.archive = false;
    options.publishing_failed = [&](const std::string& why) { publishing_failures.push_back(why); };
    const std::int64_t started_ms = utc_now_ms();
    station.start(std::move(options));

    ASSERT_TRUE(serve_until([&] { return readings.size() >= 3; }));
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), "identified 4242");
    for (const CycleReading& reading : readings) {
        EXPECT_EQ(reading.serial, SERIAL);
        EXPECT_EQ(reading.pressure, 10132);
        EXPECT_EQ(reading.status, STATUS_RTC_NOT_SET);
        EXPECT_NE(reading.instrument_time.month, 0);
        EXPECT_GE(reading.taken_ms, started_ms);
        EXPECT_LE(reading.taken_ms, utc_now_ms());
        EXPECT_TRUE(good_reading(reading));
    }
    for (std::size_t i = 1; i < readings.size(); ++i) EXPECT_GE(readings[i].taken_ms, readings[i - 1].taken_ms);

    sim.hang_up();
    ASSERT_TRUE(serve_until([&] { return !readings.back().serial; }));
    const CycleReading& loss = readings.back();
    EXPECT_EQ(loss.pressure, NO_VALUE);
    EXPECT_EQ(loss.status, STATUS_NO_LINK);
    EXPECT_FALSE(good_reading(loss));
    ASSERT_TRUE(serve_until([&] { return std::find(heard.begin(), heard.end(), "lost") != heard.end(); }));
    // One identification, the readings, then the loss told once among the failed connections'.
    std::vector<std::string> order;
    for (const std::string& what : heard)
        if (order.empty() || order.back() != what) order.push_back(what);
    const std::vector<std::string> expected = {"identified 4242", "reading", "no link", "lost"};
    const std::vector<std::string> expected_other = {"identified 4242", "reading", "lost", "no link"};
    EXPECT_TRUE(order == expected || order == expected_other) << ::testing::PrintToString(order);
    EXPECT_TRUE(publishing_failures.empty()) << publishing_failures.front();
}

}  // namespace
