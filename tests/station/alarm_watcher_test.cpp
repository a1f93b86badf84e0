// The alarm watcher through the core: a Station against the simulator on a pseudo-terminal,
// its messages served on this thread's loop as vt310d serves them, the archive a file of the
// test's own written before the start.
#include "station/alarm_watcher.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_database.h"
#include "archive/archive_reader.h"
#include "ipc/descriptor_watch.h"
#include "platform/civil_time.h"
#include "platform/windowless.h"
#include "station/station.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/stalled_disk.h"
#include "tests/support/temp_folder.h"
#include "tools/vt310-sim/simulator.h"

namespace {
using namespace std::chrono_literals;

constexpr std::uint32_t SERIAL = 4242;

class AlarmWatcherTest : public ::testing::Test {
protected:
    AlarmWatcherTest() {
        setenv("VT310_PORTS", ports.path().c_str(), 1);
        setenv("LC_ALL", "C", 1);
        install_window_system(&windowless);
        install_descriptor_watcher(&loop);
        sim.set_serial_number(SERIAL);
        new_run();
    }
    ~AlarmWatcherTest() override {
        station->end();
        install_descriptor_watcher(nullptr);
        install_window_system(nullptr);
    }

    // A station as a program makes it at its start, the one before ended: a restart.
    void new_run() {
        if (station) station->end();
        station.reset();
        // A program's state, stop signal and all, is its own.
        state = std::make_unique<AppState>();
        set_defaults(*state);
        state->port_number = 1;
        state->log_enabled = false;
        state->main_window = WindowlessSystem::PROGRAM_WINDOW;
        station = std::make_unique<Station>(*state);
    }

    template <typename Done>
    bool serve_until(Done done, std::chrono::seconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop.run_once(20ms);
        }
        return true;
    }

    // The last three hours and forty minutes of SERIAL in the archive: 1010.0 hPa, then a fall
    // of 7 hPa over the three hours ending now.
    std::string write_storm() {
        const std::string path = data.file("vt310/archive.sqlite");
        std::string problem, moved_to;
        auto database = ArchiveDatabase::open(path, problem, moved_to);
        EXPECT_TRUE(database) << problem;
        const std::int64_t now = utc_minute_of_ms(utc_now_ms());
        std::vector<ArchivedRow> rows;
        for (std::int64_t m = now - ALARM_ROWS_MINUTES; m < now; ++m) {
            const double hpa = m <= now - 180 ? 1010.0 : 1010.0 - 7.0 * static_cast<double>(m - (now - 180)) / 180.0;
            const auto tenths = static_cast<std::int32_t>(std::lround(hpa * 10));
            rows.push_back({SERIAL, {m, tenths, tenths, tenths, 12, RowSource::LIVE}});
        }
        EXPECT_EQ(database->write(rows), ArchiveWrite::WRITTEN) << database->problem();
        return path;
    }

    TempFolder ports;
    TempFolder data;
    ScopedVariable data_home{"XDG_DATA_HOME", data.path().c_str()};
    std::unique_ptr<AppState> state;
    PollLoop loop;
    std::unique_ptr<Station> station;
    WindowlessSystem windowless{[this](const WindowMessage& m) { loop.post([this, m] { station->message(m); }); },
                                [](int, const std::string&) {}};
    sim::Simulator sim;
    std::vector<AlarmEvent> heard;
};

// A fall of 7 hPa in the three hours ending now, in the archive before the start: the storm
// alarm, critical, reaches the front-end as soon as the instrument is heard, is in force, and
// is kept in the archive; a restart raises it no more.
TEST_F(AlarmWatcherTest, AStormInTheArchiveRaisesTheCriticalAlarmOnce) {
    const std::string path = write_storm();
    sim.set_pressure(10030);
    ASSERT_TRUE(sim.start(ports.file("COM1")));
    station->attach(WindowlessSystem::PROGRAM_WINDOW);
    station->on_alarm([&](const AlarmEvent& event) { heard.push_back(event); });
    station->start({});
    ASSERT_TRUE(serve_until([&] { return !heard.empty(); }));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].change, AlarmEvent::Change::ONSET);
    EXPECT_EQ(heard[0].episode.kind, AlarmKind::STORM);
    EXPECT_EQ(heard[0].episode.level, AlarmLevel::CRITICAL);
    EXPECT_EQ(heard[0].episode.serial, SERIAL);
    EXPECT_LE(heard[0].episode.figure, -60);
    EXPECT_EQ(station->alarms_in_force(), std::vector<AlarmEpisode>{heard[0].episode});
    auto reader = open_archive_reader(path);
    ASSERT_TRUE(serve_until([&] { return !reader->episodes(SERIAL, 0, INT64_MAX).empty(); }));
    EXPECT_EQ(reader->episodes(SERIAL, 0, INT64_MAX), std::vector<AlarmEpisode>{heard[0].episode});
    // The program started again: the episode is taken over, in force, and not raised again.
    new_run();
    heard.clear();
    station->attach(WindowlessSystem::PROGRAM_WINDOW);
    station->on_alarm([&](const AlarmEvent& event) { heard.push_back(event); });
    std::vector<CycleReading> readings;
    station->on_reading([&](const CycleReading& reading) { readings.push_back(reading); });
    station->start({});
    ASSERT_TRUE(serve_until([&] { return station->alarms_in_force().size() == 1 && readings.size() >= 2; }))
        << station->alarms_in_force().size() << " in force, readings " << readings.size();
    station->alarm_watcher()->judge_now();
    const std::size_t seen = readings.size();
    ASSERT_TRUE(serve_until([&] { return readings.size() >= seen + 2; }));
    EXPECT_TRUE(heard.empty()) << heard.size();
    EXPECT_EQ(station->alarms_in_force().front().onset, reader->episodes(SERIAL, 0, INT64_MAX).front().onset);
}

// Without an archive: ten minutes (of the watcher's clock) with no good reading raise data
// stopped, and the first good reading ends it at once.
TEST_F(AlarmWatcherTest, DataStoppedOnAfterTheSilenceOffAtTheFirstGoodReading) {
    std::atomic<std::int64_t> shift_ms{0};
    ASSERT_TRUE(sim.start(ports.file("COM1")));
    std::vector<CycleReading> readings;
    station->attach(WindowlessSystem::PROGRAM_WINDOW, false);
    station->on_alarm([&](const AlarmEvent& event) { heard.push_back(event); });
    station->on_reading([&](const CycleReading& reading) { readings.push_back(reading); });
    StationOptions options;
    options.archive = false;
    options.alarm_clock = [&] { return utc_now_ms() + shift_ms.load(); };
    station->start(std::move(options));
    ASSERT_TRUE(serve_until([&] { return !readings.empty() && good_reading(readings.back()); }));

    // The sensor fails: readings go on, none of them good.
    sim.set_status(STATUS_CALIBRATION_ERROR);
    ASSERT_TRUE(serve_until([&] { return !good_reading(readings.back()); }));
    shift_ms = 9 * 60'000;
    station->alarm_watcher()->judge_now();
    std::size_t seen = readings.size();
    ASSERT_TRUE(serve_until([&] { return readings.size() >= seen + 2; }));
    EXPECT_TRUE(heard.empty()) << "nine minutes are not ten";
    shift_ms = 11 * 60'000;
    station->alarm_watcher()->judge_now();
    ASSERT_TRUE(serve_until([&] { return !heard.empty(); }));
    EXPECT_EQ(heard[0].change, AlarmEvent::Change::ONSET);
    EXPECT_EQ(heard[0].episode.kind, AlarmKind::DATA_STOPPED);
    EXPECT_EQ(heard[0].episode.serial, SERIAL);
    EXPECT_GE(heard[0].episode.figure, 10);
    EXPECT_EQ(station->alarms_in_force().size(), 1u);

    sim.set_status(0);
    ASSERT_TRUE(serve_until([&] { return heard.size() >= 2; }));
    EXPECT_EQ(heard[1].change, AlarmEvent::Change::ENDED);
    EXPECT_EQ(heard[1].episode.kind, AlarmKind::DATA_STOPPED);
    EXPECT_TRUE(station->alarms_in_force().empty());
    EXPECT_EQ(heard.size(), 2u);
}

// The archive's disk stops answering while the watcher writes the storm's episode: the alarm
// still reaches the front-end, polling goes on, and the end of the run is not held.
TEST_F(AlarmWatcherTest, AStalledArchiveDiskHoldsNeitherTheAlarmNorTheEnd) {
    write_storm();
    sim.set_pressure(10030);
    ASSERT_TRUE(sim.start(ports.file("COM1")));
    std::vector<CycleReading> readings;
    station->attach(WindowlessSystem::PROGRAM_WINDOW);
    station->on_alarm([&](const AlarmEvent& event) { heard.push_back(event); });
    station->on_reading([&](const CycleReading& reading) { readings.push_back(reading); });
    StalledDisk disk;
    station->start({});
    ASSERT_TRUE(serve_until([&] { return !heard.empty(); }));
    EXPECT_EQ(heard[0].episode.kind, AlarmKind::STORM);
    ASSERT_TRUE(disk.wait_stuck());
    const std::size_t seen = readings.size();
    ASSERT_TRUE(serve_until([&] { return readings.size() >= seen + 3; })) << "polling goes on";
    const auto before = std::chrono::steady_clock::now();
    station->end();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    disk.release();
}

}  // namespace
