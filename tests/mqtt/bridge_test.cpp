// The bridge between the program and an MQTT broker, all of it real: the main window against
// the simulator on a pseudo-terminal, a mosquitto broker on loopback, the bridge as its own
// process and a subscriber. The test's thread serves the window's events while it waits.
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <thread>

#include "ipc/dde.h"
#include "ipc/dde_client.h"
#include "state/app_state.h"
#include "tests/gui/gui_wait.h"
#include "tests/gui/main_window_fixture.h"
#include "tests/mqtt/bridge_process.h"
#include "tools/vt310-mqtt/bridge.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_subscriber.h"
#include "tests/support/scoped_locale.h"

namespace {
using namespace std::chrono_literals;
const std::string SERIAL = "12345678";

std::string topic(const std::string& leaf, const std::string& serial = SERIAL) { return "vt310/" + serial + "/" + leaf; }

class BridgeTest : public MainWindowFixture {
protected:
    ~BridgeTest() override {
        bridge.stop();
        close();  // while the service's folder is still there
    }

    // The broker, the program against the simulator, and the bridge with `options`.
    void start(std::vector<std::string> options = {}) {
        ASSERT_TRUE(broker.start()) << broker.error();
        ASSERT_TRUE(sim.start(com_link(1)));
        open();
        start_bridge(std::move(options));
    }
    void start_bridge(std::vector<std::string> options = {}) {
        options.insert(options.begin(), {"--port", std::to_string(broker.port()), "--host", "127.0.0.1"});
        ASSERT_TRUE(bridge.start(options));
    }
    std::unique_ptr<MqttSubscriber> subscriber(const std::string& filter = "vt310/#") {
        auto made = std::make_unique<MqttSubscriber>(broker.port(), filter, broker.ca_file());
        EXPECT_TRUE(serve_until([&] { return made->subscribed(); }));
        return made;
    }
    bool last_is(const MqttSubscriber& s, const std::string& topic, const std::string& payload,
                 std::chrono::milliseconds limit = 20s) {
        return serve_until([&] { return s.last(topic) == payload; }, limit);
    }
    // What a newcomer is given at once: the retained messages of the reading of the instrument
    // (the archive's alarms and tendency beside them, of whichever instruments the archive
    // the tests share heard of, are the alarms tests').
    std::map<std::string, std::string> retained(const MqttSubscriber& s) {
        std::map<std::string, std::string> found;
        for (const auto& message : s.messages())
            if (message.retained && message.topic.find(SERIAL) != std::string::npos &&
                message.topic.find("/alarm/") == std::string::npos && !message.topic.ends_with("/tendency"))
                found[message.topic] = message.payload;
        return found;
    }
    std::size_t cycles() const {
        const auto heard = sim.received();
        return static_cast<std::size_t>(std::count(heard.begin(), heard.end(), "tim"));
    }

    TempFolder scratch;
    TempFolder services;
    ScopedVariable dde_dir{"VT310_DDE_DIR", services.path().c_str()};
    ScopedVariable config_home{"XDG_CONFIG_HOME", scratch.path().c_str()};  // no user's config
    MosquittoBroker broker{scratch.path().string()};
    BridgeProcess bridge{scratch.file("bridge.out")};
};

TEST_F(BridgeTest, RetainedValuesComeEveryPollCycleWithADecimalPointWhateverTheDesktopsLocale) {
    ScopedLocale polish("pl_PL.UTF-8");
    ASSERT_NO_FATAL_FAILURE(start());
    const auto watching = subscriber();
    ASSERT_TRUE(last_is(*watching, topic("pressure"), "1013.2")) << bridge.output();
    EXPECT_TRUE(last_is(*watching, topic("online"), "1"));
    EXPECT_TRUE(last_is(*watching, topic("status"), "Pomiar --> OK"));
    EXPECT_TRUE(last_is(*watching, topic("display"), "1013,2 hPa"));  // as the window shows it

    // One pressure message for every cycle (each cycle reads the clock once), the value unchanged.
    // The status goes out when it changes, not every cycle.
    const std::size_t first_messages = watching->payloads(topic("pressure")).size();
    const std::size_t first_statuses = watching->payloads(topic("status")).size();
    const std::size_t first_cycles = cycles();
    ASSERT_TRUE(serve_until([&] { return watching->payloads(topic("pressure")).size() >= first_messages + 8; }));
    const std::size_t counted = cycles() - first_cycles;
    EXPECT_GE(counted, 7u);
    EXPECT_LE(counted, 9u);
    EXPECT_EQ(watching->payloads(topic("status")).size(), first_statuses);

    sim.set_pressure(-5);  // a negative reading below one, with the locale's comma
    EXPECT_TRUE(last_is(*watching, topic("pressure"), "-0.5"));
    EXPECT_TRUE(last_is(*watching, topic("display"), "-0,5 hPa"));

    // A newcomer is given every value at once; the bridge said which instrument it follows.
    const auto newcomer = subscriber();
    EXPECT_TRUE(serve_until([&] { return retained(*newcomer).size() == 4; }));
    EXPECT_EQ(retained(*newcomer), (std::map<std::string, std::string>{{topic("pressure"), "-0.5"},
                                                                       {topic("online"), "1"},
                                                                       {topic("status"), "Pomiar --> OK"},
                                                                       {topic("display"), "-0,5 hPa"}}));
    EXPECT_NE(bridge.output().find("following the instrument 12345678"), std::string::npos) << bridge.output();

    // A normal stop says so, and leaves nothing on the broker that looks live.
    EXPECT_EQ(bridge.stop(), 0);
    EXPECT_NE(bridge.output().find("stopping on SIGTERM"), std::string::npos) << bridge.output();
    EXPECT_EQ(bridge.output().find("lost the broker"), std::string::npos) << bridge.output();
    EXPECT_TRUE(last_is(*watching, topic("online"), "0"));
    // The clearings follow "online" through the broker: each is waited for in turn.
    for (const char* leaf : {"pressure", "status", "display"}) EXPECT_TRUE(last_is(*watching, topic(leaf), "")) << leaf;
}

// More cycles than the bridge lets wait for the broker at once: a publication it counted
// wrongly would stop the flow after a few seconds.
class BridgeQosTest : public BridgeTest, public ::testing::WithParamInterface<int> {};

TEST_P(BridgeQosTest, EveryQualityOfServiceKeepsUpWithThePollCycles) {
    ASSERT_NO_FATAL_FAILURE(start({"--qos", std::to_string(GetParam())}));
    const auto watching = subscriber();
    EXPECT_TRUE(serve_until([&] { return watching->payloads(topic("pressure")).size() >= 24; }, 30s))
        << watching->payloads(topic("pressure")).size() << " messages\n" << bridge.output();
}

INSTANTIATE_TEST_SUITE_P(Levels, BridgeQosTest, ::testing::Values(0, 2),
                         [](const auto& info) { return "QoS" + std::to_string(info.param); });

TEST_F(BridgeTest, AnUnpluggedInstrumentGoesOfflineAndAnotherOneIsFollowedWithItsOwnLastWill) {
    ASSERT_NO_FATAL_FAILURE(start());
    const auto watching = subscriber();
    ASSERT_TRUE(last_is(*watching, topic("pressure"), "1013.2")) << bridge.output();

    ASSERT_TRUE(last_is(*watching, topic("status"), "Pomiar --> OK"));
    sim.hang_up();
    EXPECT_TRUE(last_is(*watching, topic("online"), "0"));
    // Retained empty messages: a late subscriber finds no reading and no live-looking status.
    for (const char* leaf : {"pressure", "status", "display"}) EXPECT_TRUE(last_is(*watching, topic(leaf), "")) << leaf;
    ASSERT_TRUE(sim.plug_in());
    EXPECT_TRUE(last_is(*watching, topic("online"), "1"));
    EXPECT_TRUE(last_is(*watching, topic("pressure"), "1013.2"));
    EXPECT_TRUE(last_is(*watching, topic("status"), "Pomiar --> OK"));
    EXPECT_TRUE(last_is(*watching, topic("display"), "1013.2 hPa"));

    // Another instrument, whose serial number the service writes as negative.
    sim.hang_up();
    ASSERT_TRUE(last_is(*watching, topic("online"), "0"));
    sim.set_serial_number(0x80000001u);
    ASSERT_TRUE(sim.plug_in());
    const std::string other = "2147483649";
    EXPECT_TRUE(last_is(*watching, topic("online", other), "1")) << bridge.output();
    EXPECT_TRUE(last_is(*watching, topic("pressure", other), "1013.2"));
    EXPECT_EQ(watching->last(topic("online")), "0");

    // A bridge that dies leaves the broker to say so, for the instrument it followed last.
    kill(bridge.pid(), SIGKILL);
    EXPECT_TRUE(last_is(*watching, topic("online", other), "0"));
    EXPECT_EQ(watching->last(topic("online")), "0");
}

TEST_F(BridgeTest, AProgramThatSendsNothingWhileItsLinkStaysOpenIsNotLiveUntilItSendsAgain) {
    ASSERT_NO_FATAL_FAILURE(start());
    const auto watching = subscriber();
    ASSERT_TRUE(last_is(*watching, topic("pressure"), "1013.2")) << bridge.output();
    ASSERT_TRUE(last_is(*watching, topic("status"), "Pomiar --> OK"));

    // The window's thread serves nothing, as in a program stopped with SIGSTOP: its service
    // sends no update and its connections stay open.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (watching->last(topic("display")) != "" && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(watching->last(topic("online")), "0") << bridge.output();
    for (const char* leaf : {"pressure", "status", "display"}) EXPECT_EQ(watching->last(topic(leaf)), "") << leaf;
    EXPECT_NE(bridge.output().find("the instrument 12345678 has sent nothing for"), std::string::npos) << bridge.output();

    EXPECT_TRUE(last_is(*watching, topic("online"), "1")) << bridge.output();
    EXPECT_TRUE(last_is(*watching, topic("pressure"), "1013.2"));
    EXPECT_TRUE(last_is(*watching, topic("status"), "Pomiar --> OK"));
    EXPECT_FALSE(bridge.ended().has_value());
}

TEST_F(BridgeTest, AnIntervalHoldsThePressureBackButNotAChangeOfStatusOrPresence) {
    ASSERT_NO_FATAL_FAILURE(start({"--interval", "60"}));
    const auto watching = subscriber();
    ASSERT_TRUE(last_is(*watching, topic("pressure"), "1013.2")) << bridge.output();  // the first at once

    sim.set_pressure(10150);
    ASSERT_TRUE(last_is(*watching, topic("display"), "1015.0 hPa"));
    const std::size_t later = cycles() + 4;
    ASSERT_TRUE(serve_until([&] { return cycles() >= later; }));
    // Held back: no pressure but the first went out. When the bridge came while the program
    // still waited for its first reading, the empty reading went first and the first pressure
    // may have gone again with the status's change to a good reading.
    std::vector<std::string> sent;
    for (const std::string& payload : watching->payloads(topic("pressure")))
        if (!payload.empty()) sent.push_back(payload);
    EXPECT_FALSE(sent.empty());
    for (const std::string& payload : sent) EXPECT_EQ(payload, "1013.2") << bridge.output();

    sim.set_status(STATUS_OVER_RANGE);
    EXPECT_TRUE(last_is(*watching, topic("status"), "Przekroczenie zakresu pomiaru"));
    EXPECT_TRUE(last_is(*watching, topic("pressure"), "1015.0", 10s));

    sim.hang_up();
    EXPECT_TRUE(last_is(*watching, topic("online"), "0"));
    EXPECT_TRUE(last_is(*watching, topic("pressure"), "", 10s));
    ASSERT_TRUE(sim.plug_in());
    EXPECT_TRUE(last_is(*watching, topic("online"), "1"));
    EXPECT_TRUE(last_is(*watching, topic("pressure"), "1015.0", 10s));
}

// Options that passed no check at start: whatever the client library still refuses is said,
// once for each topic, and what it takes goes out all the same.
TEST_F(BridgeTest, APublicationTheClientLibraryRefusesIsSaidOnceAndTheRestGoesOut) {
    ASSERT_TRUE(broker.start()) << broker.error();
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    mosquitto_lib_init();
    BridgeOptions options;
    options.host = "127.0.0.1";
    options.port = broker.port();
    options.prefix = "vt\x01" "310";
    options.ha_discovery = true;
    const std::string out_file = scratch.file("in-process.out"), err_file = scratch.file("in-process.err");
    std::FILE* out = std::fopen(out_file.c_str(), "w");
    std::FILE* err = std::fopen(err_file.c_str(), "w");
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    {
        Bridge in_process(options, services.path(), out, err);
        ASSERT_EQ(in_process.prepare(), "");
        auto running = std::async(std::launch::async, [&] { return in_process.run(stop[0]); });
        const auto watching = subscriber("homeassistant/#");
        EXPECT_TRUE(serve_until([&] {
            return watching->last("homeassistant/device/vt310_12345678/config").has_value();
        }));
        const std::size_t later = cycles() + 4;
        EXPECT_TRUE(serve_until([&] { return cycles() >= later; }));
        const char byte = SIGTERM;
        ASSERT_EQ(write(stop[1], &byte, 1), 1);
        ASSERT_TRUE(serve_until([&] { return running.wait_for(0ms) == std::future_status::ready; }));
        EXPECT_EQ(running.get(), 0);
    }
    std::fclose(out);
    std::fclose(err);
    ::close(stop[0]);
    ::close(stop[1]);
    std::ifstream file(err_file);
    const std::string said{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    for (const char* leaf : {"online", "pressure", "status", "display"}) {
        const std::string line = std::string("vt310-mqtt: the client library refuses to publish on vt\x01" "310/12345678/") +
                                 leaf + ": Malformed UTF-8\n";
        std::size_t count = 0;
        for (auto at = said.find(line); at != std::string::npos; at = said.find(line, at + 1)) ++count;
        EXPECT_EQ(count, 1u) << leaf << " in:\n" << said;
    }
}

TEST(BridgeClient, AClientIdTheLibraryRefusesIsNamedWithItsReason) {
    mosquitto_lib_init();
    BridgeOptions options;
    options.client_id = "bridge\xff";
    Bridge refusing(options, "", stdout);
    EXPECT_EQ(refusing.prepare(), "the client library refuses the client id bridge\xff: it is not valid UTF-8");
}

TEST_F(BridgeTest, ABrokerThatRestartsIsGivenEveryRetainedValueAgain) {
    ASSERT_NO_FATAL_FAILURE(start({"--ha-discovery"}));
    {
        const auto watching = subscriber("#");
        ASSERT_TRUE(last_is(*watching, topic("pressure"), "1013.2")) << bridge.output();
        const auto discovery = watching->last("homeassistant/device/vt310_12345678/config");
        ASSERT_TRUE(discovery.has_value());
        for (const char* field : {"\"device_class\":\"atmospheric_pressure\"", "\"unit_of_measurement\":\"hPa\"",
                                  "\"default_entity_id\":\"sensor.vt310_12345678_pressure\"", "\"expire_after\":30",
                                  "\"state_topic\":\"vt310/12345678/pressure\"",
                                  "\"availability_topic\":\"vt310/12345678/online\""})
            EXPECT_NE(discovery->find(field), std::string::npos) << field << " in " << *discovery;
    }
    broker.stop();  // it keeps nothing: every retained message is gone with it
    ASSERT_TRUE(serve_until([&] { return bridge.output().find("lost the broker") != std::string::npos; }))
        << bridge.output();
    ASSERT_TRUE(broker.start()) << broker.error();
    {
        // Told again, with the bridge's next try: messages that come live are not flagged
        // as retained, so the proof is a newcomer after them.
        const auto watching = subscriber("#");
        // The archive's topics go too, of every instrument it heard of lately: each of the
        // reading's is waited for.
        ASSERT_TRUE(serve_until(
            [&] {
                for (const std::string& t : {topic("pressure"), topic("status"), topic("display"), topic("online"),
                                             std::string("homeassistant/device/vt310_12345678/config")})
                    if (!watching->last(t)) return false;
                return true;
            },
            30s))
            << bridge.output();
    }
    const auto newcomer = subscriber("#");
    EXPECT_TRUE(serve_until([&] { return retained(*newcomer).size() == 5; })) << bridge.output();
    const auto values = retained(*newcomer);
    EXPECT_EQ(values.count("homeassistant/device/vt310_12345678/config"), 1u);
    EXPECT_EQ(values.count(topic("pressure")), 1u);
    EXPECT_EQ(values.count(topic("status")), 1u);
    EXPECT_EQ(values.count(topic("display")), 1u);
    EXPECT_EQ(values.count(topic("online")), 1u);
    EXPECT_NE(bridge.output().find("connected to the broker at 127.0.0.1:" + std::to_string(broker.port())),
              std::string::npos);
    EXPECT_FALSE(bridge.ended().has_value());
}

TEST_F(BridgeTest, AHungBrokerLeavesTheProgramAndItsOtherClientsAtTheirPace) {
    ASSERT_NO_FATAL_FAILURE(start());
    const auto watching = subscriber();
    ASSERT_TRUE(last_is(*watching, topic("pressure"), "1013.2")) << bridge.output();
    DdeClient client;
    ASSERT_EQ(from_client([&] {
                  DdeClientResult r = client.connect(services.path(), "VT310", "Ciśnienie#" + SERIAL);
                  return r == DdeClientResult::OK ? client.advise_start("Wynik", CF_TEXT) : r;
              }),
              DdeClientResult::OK);

    broker.pause();
    // Every cycle still reaches the other client and the window while the bridge's broker is
    // stuck, for more cycles than the bridge lets wait for the broker's answer.
    auto updates = std::async(std::launch::async, [&] {
        DdeUpdate update;
        int count = 0;
        while (count < 24 && client.next_update(update, 5s) == DdeClientResult::OK) ++count;
        return count;
    });
    const std::size_t first_cycles = cycles();
    sim.set_pressure(10150);
    EXPECT_TRUE(serve_until([&] { return display_text() == "1015.0 hPa"; }));
    ASSERT_TRUE(serve_until([&] { return updates.wait_for(0ms) == std::future_status::ready; }, 60s));
    EXPECT_EQ(updates.get(), 24);
    EXPECT_LE(cycles() - first_cycles, 26u);

    broker.resume();
    EXPECT_TRUE(last_is(*watching, topic("pressure"), "1015.0")) << bridge.output();
    EXPECT_FALSE(bridge.ended().has_value());
}

TEST_F(BridgeTest, ABrokerOverTlsIsReachedThroughItsCaAndNotWithoutIt) {
    ASSERT_TRUE(broker.use_tls()) << broker.error();
    ASSERT_NO_FATAL_FAILURE(start({"--cafile", broker.ca_file()}));
    const auto watching = subscriber();
    EXPECT_TRUE(last_is(*watching, topic("pressure"), "1013.2")) << bridge.output();

    // A broker whose certificate is not the CA's is an outage, said once and tried again.
    BridgeProcess doubting(scratch.file("doubting.out"));
    ASSERT_TRUE(doubting.start({"--port", std::to_string(broker.port()), "--cafile", "/etc/ssl/certs/ca-certificates.crt",
                                "--client-id", "doubting"}));
    EXPECT_TRUE(serve_until([&] { return doubting.output().find("TLS error") != std::string::npos; }))
        << doubting.output();
    EXPECT_FALSE(doubting.ended().has_value());
}

TEST_F(BridgeTest, ARefusedPasswordEndsTheFirstConnectionWithAClearMessageAndTheRightOneIsTaken) {
    MosquittoBroker guarded(scratch.path().string(), {{"vt310", "s3cret pass"}});
    ASSERT_TRUE(guarded.start()) << guarded.error();
    const std::string wrong = scratch.file("wrong"), right = scratch.file("right");
    std::ofstream(wrong) << "guess\n";
    std::ofstream(right) << "s3cret pass\n";
    const std::string port = std::to_string(guarded.port());

    BridgeProcess refused(scratch.file("refused.out"));
    ASSERT_TRUE(refused.start({"--port", port, "--user", "vt310", "--password-file", wrong}));
    ASSERT_TRUE(serve_until([&] { return refused.ended().has_value(); }));
    EXPECT_EQ(refused.ended(), 3);
    EXPECT_NE(refused.output().find("the broker at localhost:" + port + " refused the connection"), std::string::npos)
        << refused.output();

    // The same from the config file, with the right password.
    std::filesystem::create_directories(scratch.path() / "vt310");
    std::ofstream(scratch.file("vt310/mqtt.conf")) << "# the desk's broker\nport = " << port
                                                  << "\nuser = vt310\npassword-file = " << right << "\n";
    BridgeProcess taken(scratch.file("taken.out"));
    ASSERT_TRUE(taken.start({}));
    EXPECT_TRUE(serve_until([&] { return taken.output().find("connected to the broker") != std::string::npos; }))
        << taken.output();
    EXPECT_EQ(taken.stop(), 0);
}
}  // namespace
