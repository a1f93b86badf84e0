// The bridge beside the logger without windows: vt310d owns the simulator's port as its own
// process, the bridge as another follows its publishing service into a real broker on loopback,
// and follows it again once the logger has been stopped and started anew.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <functional>
#include <thread>

#include "barograph/barograph_archive.h"
#include "barograph/barograph_window.h"
#include "barograph/live_follower.h"
#include "tests/daemon/daemon_process.h"
#include "tests/mqtt/bridge_process.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_subscriber.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/temp_folder.h"
#include "tools/vt310-sim/simulator.h"

namespace {
using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto deadline = TestClock::now() + limit;
    while (!done()) {
        if (TestClock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The same, serving the window's events meanwhile.
bool served_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto deadline = TestClock::now() + limit;
    while (!done()) {
        if (TestClock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// The logger's and the bridge's places, each test's own: no user's settings, archive,
// sockets or bridge config, and no service manager.
class BridgeBesideTheLogger : public ::testing::Test {
protected:
    TempFolder ports, store, runtime, data, services, scratch;
    ScopedVariable ports_variable{"VT310_PORTS", ports.path().c_str()};
    ScopedVariable store_variable{"VT310_REGISTRY", store.path().c_str()};
    ScopedVariable runtime_variable{"XDG_RUNTIME_DIR", runtime.path().c_str()};
    ScopedVariable data_variable{"XDG_DATA_HOME", data.path().c_str()};
    ScopedVariable config_variable{"XDG_CONFIG_HOME", scratch.path().c_str()};
    ScopedVariable services_variable{"VT310_DDE_DIR", services.path().c_str()};
    ScopedVariable no_manager{"NOTIFY_SOCKET", nullptr};
    ScopedLocale locale{"C"};
};

TEST_F(BridgeBesideTheLogger, PublishesItsReadingsAndFollowsItThroughACableAndARestart) {
    MosquittoBroker broker(scratch.path().string());
    ASSERT_TRUE(broker.start()) << broker.error();
    sim::Simulator sim;
    sim.set_serial_number(4242);
    ASSERT_TRUE(sim.start(ports.file("COM1")));
    auto logger = std::make_unique<DaemonProcess>();
    ASSERT_TRUE(logger->start({"--port", "1", "--no-log"}));
    ASSERT_TRUE(logger->wait_for_line("VT-310 4242 identified on COM1")) << logger->all_lines();

    BridgeProcess bridge(scratch.file("bridge.out"));
    ASSERT_TRUE(bridge.start({"--host", "127.0.0.1", "--port", std::to_string(broker.port())}));
    MqttSubscriber watching(broker.port(), "vt310/#");
    const auto last_is = [&](const std::string& leaf, const std::string& payload) {
        return eventually([&] { return watching.last("vt310/4242/" + leaf) == payload; });
    };
    const auto heard = [&] {
        std::string all = bridge.output() + "heard:\n";
        for (const MqttMessage& message : watching.messages()) all += message.topic + " " + message.payload + "\n";
        return all + logger->all_lines();
    };
    ASSERT_TRUE(last_is("pressure", "1013.2")) << heard();
    EXPECT_TRUE(last_is("online", "1"));
    EXPECT_TRUE(last_is("status", "Pomiar --> OK")) << heard();

    // A newcomer is handed the reading at once: it is retained under the instrument's number.
    {
        MqttSubscriber newcomer(broker.port(), "vt310/4242/pressure");
        EXPECT_TRUE(eventually([&] {
            for (const MqttMessage& message : newcomer.messages())
                if (message.retained && message.payload == "1013.2") return true;
            return false;
        })) << heard();
    }

    // A pulled cable: the logger ends its service, the bridge says the instrument is away.
    sim.hang_up();
    ASSERT_TRUE(logger->wait_for_line("VT-310 4242 lost on COM1")) << logger->all_lines();
    EXPECT_TRUE(last_is("online", "0")) << heard();
    EXPECT_TRUE(last_is("pressure", ""));
    ASSERT_TRUE(sim.plug_in());
    EXPECT_TRUE(last_is("online", "1")) << heard();
    EXPECT_TRUE(last_is("pressure", "1013.2"));

    // The logger stopped as its service manager stops it, and started anew: the bridge stays
    // and follows the new owner of the port.
    logger->signal(SIGTERM);
    EXPECT_EQ(logger->exit_code(5s), 0) << logger->all_lines();
    EXPECT_TRUE(last_is("online", "0")) << heard();
    EXPECT_TRUE(last_is("pressure", ""));
    EXPECT_FALSE(bridge.ended().has_value()) << heard();
    sim.set_pressure(10150);
    logger = std::make_unique<DaemonProcess>();
    ASSERT_TRUE(logger->start({"--port", "1", "--no-log"}));
    ASSERT_TRUE(logger->wait_for_line("VT-310 4242 identified on COM1")) << logger->all_lines();
    EXPECT_TRUE(last_is("online", "1")) << heard();
    EXPECT_TRUE(last_is("pressure", "1015.0")) << heard();
    EXPECT_FALSE(bridge.ended().has_value()) << heard();

    EXPECT_EQ(bridge.stop(), 0) << heard();
    logger->signal(SIGTERM);
    EXPECT_EQ(logger->exit_code(5s), 0);
}

// An instrument whose clock is not set still measures: the logger archives its readings, and
// the barograph beside it and the bridge take them as the readings they are.
TEST_F(BridgeBesideTheLogger, AClockNotSetIsAReadingForTheBarographAndTheBridgeAsForTheArchive) {
    MosquittoBroker broker(scratch.path().string());
    ASSERT_TRUE(broker.start()) << broker.error();
    sim::Simulator sim;
    sim.set_serial_number(4242);
    sim.set_status(STATUS_RTC_NOT_SET);
    ASSERT_TRUE(sim.start(ports.file("COM1")));
    DaemonProcess logger;
    ASSERT_TRUE(logger.start({"--port", "1", "--no-log"}));
    ASSERT_TRUE(logger.wait_for_line("VT-310 4242 identified on COM1")) << logger.all_lines();

    BridgeProcess bridge(scratch.file("bridge.out"));
    ASSERT_TRUE(bridge.start({"--host", "127.0.0.1", "--port", std::to_string(broker.port())}));
    MqttSubscriber watching(broker.port(), "vt310/#");
    const std::string archive = data.file("vt310/archive.sqlite");
    BarographWindow window([archive] { return open_existing_archive(archive); });
    LiveFollower follower(window, services.path(), std::nullopt);

    EXPECT_TRUE(served_until([&] {
        return window.instrument() == 4242u && window.picture().live_minute && window.pressure_text() == "1013.2 hPa";
    })) << window.pressure_text() << "\n" << window.state_text();
    EXPECT_TRUE(served_until([&] {
        return watching.last("vt310/4242/pressure") == "1013.2" &&
               watching.last("vt310/4242/status") == "Zegar czasu rzeczywistego nieustawiony";
    })) << bridge.output();

    logger.signal(SIGTERM);
    EXPECT_EQ(logger.exit_code(5s), 0) << logger.all_lines();
    EXPECT_EQ(bridge.stop(), 0) << bridge.output();
    // The minutes the window drew live are the ones the logger archived.
    BarographWindow later([archive] { return open_existing_archive(archive); });
    later.wait_for_archive();
    EXPECT_EQ(later.instrument(), 4242u) << later.state_text();
    ASSERT_FALSE(later.picture().rows.empty()) << later.state_text();
    EXPECT_EQ(later.picture().rows.back().mean, 10132);
}

// The instrument's memory holds a fall of 7 hPa over the three hours ending now: the logger
// back-fills it into the archive, its watcher raises the storm at the critical level, which
// the journal has at its critical priority, and the bridge beside it publishes the storm on,
// with the device's discovery document holding the storm's binary sensor.
TEST_F(BridgeBesideTheLogger, AStormInTheInstrumentsMemoryReachesTheJournalAndTheBroker) {
    MosquittoBroker broker(scratch.path().string());
    ASSERT_TRUE(broker.start()) << broker.error();
    sim::Options options;
    options.serial_number = 4242;
    options.ramp_tenths_per_hour = -24;  // 7.2 hPa in three hours
    sim::Simulator sim(options);
    sim.set_recording(1, 3);
    sim.back_fill(200);
    ASSERT_TRUE(sim.start(ports.file("COM1")));
    NotifySocket journal(runtime.file("journal"));
    ASSERT_TRUE(journal.ok());
    ScopedVariable journal_variable{"VT310_JOURNAL_SOCKET", journal.path().c_str()};
    ScopedVariable archive_every{"VT310_MQTT_ARCHIVE_EVERY_MS", "500"};
    DaemonProcess logger;
    ASSERT_TRUE(logger.start({"--port", "1", "--no-log"}, true));
    BridgeProcess bridge(scratch.file("bridge.out"));
    ASSERT_TRUE(bridge.start({"--host", "127.0.0.1", "--port", std::to_string(broker.port()), "--ha-discovery"}));
    MqttSubscriber watching(broker.port(), "#");

    const auto entry = journal.wait_for("VT310_ALARM_LEVEL=critical\n", 180s);
    ASSERT_TRUE(entry) << logger.all_lines();
    for (const char* field : {"PRIORITY=2\n", "VT310_ALARM=storm\n", "VT310_SERIAL=4242\n"})
        EXPECT_NE(entry->text.find(field), std::string::npos) << field << " in " << entry->text;
    EXPECT_TRUE(eventually([&] { return watching.last("vt310/4242/alarm/storm") == "ON"; }, 60s)) << bridge.output();
    const auto document = QJsonDocument::fromJson(
        QByteArray::fromStdString(watching.last("homeassistant/device/vt310_4242/config").value_or(""))).object();
    const QJsonObject storm = document["components"].toObject()["vt310_4242_storm"].toObject();
    EXPECT_EQ(storm["platform"].toString(), "binary_sensor") << bridge.output();
    EXPECT_EQ(storm["state_topic"].toString(), "vt310/4242/alarm/storm");
    EXPECT_EQ(bridge.stop(), 0);
    logger.signal(SIGTERM);
    EXPECT_EQ(logger.exit_code(5s), 0) << logger.all_lines();
}

// A pulled cable for the stopped time (a minute here): data stopped is on in the journal's
// stream at its priority and on the broker, though the instrument's service is gone, and off
// at the first good reading after the plug.
TEST_F(BridgeBesideTheLogger, APulledCableIsDataStoppedUntilTheFirstGoodReading) {
    MosquittoBroker broker(scratch.path().string());
    ASSERT_TRUE(broker.start()) << broker.error();
    sim::Simulator sim;
    sim.set_serial_number(4242);
    ASSERT_TRUE(sim.start(ports.file("COM1")));
    ScopedVariable no_journal{"VT310_JOURNAL_SOCKET", runtime.file("no journal").c_str()};
    ScopedVariable archive_every{"VT310_MQTT_ARCHIVE_EVERY_MS", "500"};
    DaemonProcess logger;
    ASSERT_TRUE(logger.start({"--port", "1", "--no-log", "--alarm-stopped", "1"}, true));
    ASSERT_TRUE(logger.wait_for_line("VT-310 4242 identified on COM1")) << logger.all_lines();
    BridgeProcess bridge(scratch.file("bridge.out"));
    ASSERT_TRUE(bridge.start({"--host", "127.0.0.1", "--port", std::to_string(broker.port())}));
    MqttSubscriber watching(broker.port(), "vt310/#");
    const auto last_is = [&](const std::string& leaf, const std::string& payload, std::chrono::milliseconds limit = 20s) {
        return eventually([&] { return watching.last("vt310/4242/" + leaf) == payload; }, limit);
    };
    ASSERT_TRUE(last_is("alarm/data_stopped", "OFF")) << bridge.output();

    sim.hang_up();
    ASSERT_TRUE(logger.wait_for_line("<4>alarm data_stopped (warning)", 180s)) << logger.all_lines();
    EXPECT_TRUE(last_is("online", "0"));
    EXPECT_TRUE(last_is("alarm/data_stopped", "ON")) << bridge.output();
    ASSERT_TRUE(sim.plug_in());
    ASSERT_TRUE(logger.wait_for_line("<5>alarm data_stopped ended", 120s)) << logger.all_lines();
    EXPECT_TRUE(last_is("alarm/data_stopped", "OFF")) << bridge.output();
    EXPECT_EQ(bridge.stop(), 0);
    logger.signal(SIGTERM);
    EXPECT_EQ(logger.exit_code(5s), 0) << logger.all_lines();
}

}  // namespace
