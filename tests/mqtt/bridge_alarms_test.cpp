// The alarms and the tendency on the broker, and the device's discovery document: the bridge
// as its own process, a real mosquitto on loopback, and an archive the test writes as the
// logger would have, with no program polling at all (its service gone, as after a pulled
// cable or a logger that died).
#include <gtest/gtest.h>
#include <mosquitto.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

#include "archive/archive_database.h"
#include "tests/mqtt/bridge_process.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_subscriber.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/temp_folder.h"

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// One retained or plain message, as Home Assistant or an earlier bridge sent it.
bool publish_once(int port, const std::string& topic, const std::string& payload, bool retain) {
    mosquitto* client = mosquitto_new(nullptr, true, nullptr);
    bool sent = false;
    mosquitto_publish_callback_set(client, [](mosquitto*, void* flag, int) { *static_cast<bool*>(flag) = true; });
    mosquitto_user_data_set(client, &sent);
    bool ok = mosquitto_connect(client, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS &&
              mosquitto_publish(client, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                                retain) == MOSQ_ERR_SUCCESS;
    const auto deadline = Clock::now() + 10s;
    while (ok && !sent && Clock::now() < deadline) ok = mosquitto_loop(client, 100, 1) == MOSQ_ERR_SUCCESS;
    mosquitto_disconnect(client);
    mosquitto_destroy(client);
    return ok && sent;
}

QJsonObject json(const std::optional<std::string>& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text.value_or(""))).object();
}

class BridgeAlarms : public ::testing::Test {
protected:
    BridgeAlarms() { mosquitto_lib_init(); }

    // The archive as the logger leaves it: a fall of 7 hPa over the last three hours of 4242,
    // with its storm in force at the critical level, and 77, silent for two days, its data
    // stopped in force since.
    void write_archive() {
        std::string problem, moved;
        auto db = ArchiveDatabase::open(archive, problem, moved);
        ASSERT_TRUE(db) << problem;
        const std::int64_t now = std::time(nullptr) / 60;
        std::vector<ArchivedRow> rows;
        for (std::int64_t m = now - 200; m < now; ++m) {
            const auto mean = static_cast<std::int32_t>(10132 + 70 * (now - 1 - m) / 199);
            rows.push_back({4242, {m, mean, mean, mean, 1, RowSource::LIVE}});
        }
        rows.push_back({77, {now - 2 * 1440, 10000, 10000, 10000, 1, RowSource::LIVE}});
        ASSERT_EQ(db->write(rows), ArchiveWrite::WRITTEN);
        AlarmEpisode storm;
        storm.serial = 4242;
        storm.kind = AlarmKind::STORM;
        storm.level = AlarmLevel::CRITICAL;
        storm.onset = now - 60;
        storm.figure = -64;
        AlarmEpisode stopped;
        stopped.serial = 77;
        stopped.kind = AlarmKind::DATA_STOPPED;
        stopped.onset = now - 2 * 1440 + 10;
        stopped.figure = 10;
        ASSERT_EQ(db->write_episodes({storm, stopped}), ArchiveWrite::WRITTEN);
    }

    TempFolder scratch, data, services;
    ScopedVariable data_home{"XDG_DATA_HOME", data.path().c_str()};
    ScopedVariable config_home{"XDG_CONFIG_HOME", scratch.path().c_str()};
    ScopedVariable dde_dir{"VT310_DDE_DIR", services.path().c_str()};
    ScopedVariable announce_delay{"VT310_MQTT_HA_DELAY_MS", "100"};
    const std::string archive = data.file("vt310/archive.sqlite");
    MosquittoBroker broker{scratch.path().string()};
    BridgeProcess bridge{scratch.file("bridge.out")};
};

TEST_F(BridgeAlarms, TheArchivesAlarmsAndTendencyGoOutWithTheDevicesDocument) {
    ASSERT_TRUE(broker.start()) << broker.error();
    ASSERT_NO_FATAL_FAILURE(write_archive());
    // What an earlier bridge left: the pressure's own document.
    const std::string old_document = "homeassistant/sensor/vt310_4242/pressure/config";
    ASSERT_TRUE(publish_once(broker.port(), old_document, "{\"name\":\"Pressure\"}", true));

    MqttSubscriber watching(broker.port(), "#");
    ASSERT_TRUE(eventually([&] { return watching.subscribed(); }));
    ASSERT_TRUE(bridge.start({"--host", "127.0.0.1", "--port", std::to_string(broker.port()), "--ha-discovery"}));
    const auto heard = [&] {
        std::string all = bridge.output() + "heard:\n";
        for (const MqttMessage& message : watching.messages()) all += message.topic + " " + message.payload + "\n";
        return all;
    };
    const auto last_is = [&](const std::string& topic, const std::string& payload) {
        return eventually([&] { return watching.last(topic) == payload; });
    };

    // No program runs: the archive alone tells of both instruments.
    EXPECT_TRUE(last_is("vt310/4242/alarm/storm", "ON")) << heard();
    EXPECT_TRUE(last_is("vt310/4242/alarm/data_stopped", "OFF")) << heard();
    EXPECT_TRUE(last_is("vt310/77/alarm/data_stopped", "ON")) << heard();
    EXPECT_TRUE(last_is("vt310/77/alarm/storm", "OFF")) << heard();
    const QJsonObject storm = json(watching.last("vt310/4242/alarm/storm/attributes"));
    EXPECT_EQ(storm["level"].toString(), "critical") << heard();
    EXPECT_DOUBLE_EQ(storm["figure"].toDouble(), -6.4);
    const QJsonObject tendency = json(watching.last("vt310/4242/tendency"));
    // 7 hPa over 200 minutes: the ten-minute means three hours apart differ by over 6 hPa.
    EXPECT_LT(tendency["change"].toDouble(), -6.0) << heard();
    EXPECT_GT(tendency["change"].toDouble(), -7.1);
    EXPECT_GE(tendency["code"].toInt(), 5) << heard();  // a code of falling
    EXPECT_LE(tendency["code"].toInt(), 8);
    EXPECT_FALSE(tendency["words"].toString().isEmpty());
    EXPECT_TRUE(json(watching.last("vt310/77/tendency"))["words"].isNull()) << heard();

    // One document per device, with the storm's binary sensor among its components; the old
    // pressure's document cleared.
    const std::string document_topic = "homeassistant/device/vt310_4242/config";
    ASSERT_TRUE(eventually([&] { return watching.last(document_topic).has_value(); })) << heard();
    const QJsonObject document = json(watching.last(document_topic));
    const QJsonObject components = document["components"].toObject();
    EXPECT_EQ(components["vt310_4242_storm"].toObject()["platform"].toString(), "binary_sensor") << heard();
    EXPECT_EQ(components["vt310_4242_storm"].toObject()["state_topic"].toString(), "vt310/4242/alarm/storm");
    EXPECT_EQ(components["vt310_4242_data_stopped"].toObject()["device_class"].toString(), "problem");
    EXPECT_EQ(document["device"].toObject()["serial_number"].toString(), "4242");
    EXPECT_TRUE(eventually([&] { return watching.last("homeassistant/device/vt310_77/config").has_value(); }));
    EXPECT_TRUE(last_is(old_document, "")) << heard();
    {
        MqttSubscriber newcomer(broker.port(), "homeassistant/#");
        ASSERT_TRUE(eventually([&] { return newcomer.subscribed(); }));
        EXPECT_TRUE(eventually([&] { return newcomer.last(document_topic).has_value(); }));
        EXPECT_FALSE(newcomer.last(old_document).has_value()) << "the old entity would be doubled";
    }

    // Home Assistant comes online: every device's document again, a moment later.
    const auto documents = [&] { return watching.payloads(document_topic).size(); };
    const std::size_t before = documents();
    ASSERT_TRUE(publish_once(broker.port(), "homeassistant/status", "online", false));
    EXPECT_TRUE(eventually([&] { return documents() > before; })) << heard();
    EXPECT_EQ(watching.payloads(document_topic).back(), watching.payloads(document_topic).front());
    EXPECT_EQ(bridge.stop(), 0) << heard();
}

}  // namespace
