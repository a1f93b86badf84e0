// The publishing service inside the program: the real main window against the simulator on a
// pseudo-terminal, with real clients on the service's socket. Clients make their blocking
// calls on threads of their own while the test's thread serves the window's events.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <regex>

#include "ipc/dde.h"
#include "ipc/dde_client.h"
#include "state/messages.h"
#include "tests/gui/gui_wait.h"
#include "tests/gui/main_window_fixture.h"
#include "tests/support/scoped_locale.h"

namespace {
using namespace std::chrono_literals;
const std::string TOPIC = "Ciśnienie#12345678";

class PublishingTest : public MainWindowFixture {
protected:
    ~PublishingTest() override { close(); }  // while the service's folder is still there
    QString status_line() const { return label(ITEM_STATUS); }

    std::vector<DdeServicePair> pairs() {
        return from_client([this] { return dde_wild_connect(services.path(), "", "", CF_TEXT); });
    }
    bool published(const std::string& topic) {
        return serve_until([&] {
            const auto found = pairs();
            return found.size() == 1 && found[0].service == "VT310" && found[0].topic == topic;
        });
    }
    // The service is up and the first reading has been taken (the status line follows it).
    bool reading_published() {
        return published(TOPIC) && serve_until([&] { return status_line() == "Pomiar --> OK"; });
    }
    // The item's bytes as a client receives them, or what went wrong.
    std::string request(const std::string& item, const std::string& topic = TOPIC, std::uint16_t format = CF_TEXT) {
        return from_client([&]() -> std::string {
            DdeClient client;
            if (client.connect(services.path(), "VT310", topic) != DdeClientResult::OK) return "<no conversation>";
            std::string data;
            return client.request(item, format, data) == DdeClientResult::OK ? data : "<refused>";
        });
    }

    // The record item's bytes: `words`, the instrument's clock and the time the reading was
    // taken (within this test's run), and the NUL of CF_TEXT.
    bool record_is(const std::string& data, const std::string& words) const {
        std::smatch match;
        const std::regex form(words + " clock=(none|\\d{2,}-\\d{2,}T\\d{2,}:\\d{2,}:\\d{2,}) taken=(\\d+)");
        if (data.empty() || data.back() != '\0') return false;
        const std::string line = data.substr(0, data.size() - 1);
        if (!std::regex_match(line, match, form)) return false;
        const std::int64_t taken = std::stoll(match[2]);
        return taken >= started_ && taken <= static_cast<std::int64_t>(std::time(nullptr));
    }

    // Connects `client` to the program's topic and starts links on the items.
    DdeClientResult link(DdeClient& client, std::initializer_list<const char*> items) {
        return from_client([&] {
            DdeClientResult r = client.connect(services.path(), "VT310", TOPIC);
            for (const char* item : items)
                if (r == DdeClientResult::OK) r = client.advise_start(item, CF_TEXT);
            return r;
        });
    }
    // Reads updates until the conversation stops giving them; says why it stopped.
    DdeClientResult updates_until_the_end(DdeClient& client) {
        return from_client([&] {
            DdeUpdate update;
            DdeClientResult r;
            while ((r = client.next_update(update, 10s)) == DdeClientResult::OK) {}
            return r;
        });
    }

    TempFolder services;
    ScopedVariable dde_dir{"VT310_DDE_DIR", services.path().c_str()};
    const std::int64_t started_ = static_cast<std::int64_t>(std::time(nullptr));
};

class PublishingLocaleTest : public PublishingTest, public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(PublishingLocaleTest, ItemsBeforeTheFirstReadingAndAfterIt) {
    const auto [locale, reading] = GetParam();
    setenv("LC_ALL", locale, 1);
    sim.set_status(STATUS_CALIBRATION_ERROR);  // the instrument cannot measure: no reading yet
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(published(TOPIC));  // a wildcard connect yields exactly this pair
    ASSERT_TRUE(serve_until([&] { return status_line() == "Błąd kalibracji"; }));
    EXPECT_EQ(request("Wynik"), std::string("?????\0", 6));
    EXPECT_EQ(request("pomiar"), std::string("????? hPa\0", 10));
    EXPECT_EQ(request("STATUS"), std::string("B\xB3\xB9" "d kalibracji\0", 16));  // Windows-1250
    EXPECT_TRUE(record_is(request("Dane"), "serial=12345678 tenths=none status=8 good=0")) << request("Dane");

    sim.set_status(0);
    ASSERT_TRUE(serve_until([&] { return status_line() == "Pomiar --> OK"; }));
    EXPECT_EQ(request("Wynik"), std::string(reading) + '\0');
    EXPECT_EQ(request("Pomiar"), std::string(reading) + " hPa" + '\0');
    EXPECT_EQ(request("Status"), std::string("Pomiar --> OK\0", 14));
    // The record is the same in every locale: the reading as measured, and good.
    EXPECT_TRUE(record_is(request("dane"), "serial=12345678 tenths=10132 status=0 good=1")) << request("dane");
    // The topic is matched without regard to case, its "ś" included.
    EXPECT_EQ(request("Wynik", "CIŚNIENIE#12345678"), std::string(reading) + '\0');
}

INSTANTIATE_TEST_SUITE_P(Locales, PublishingLocaleTest,
                         ::testing::Values(std::pair{"pl_PL.UTF-8", "1013,2"}, std::pair{"en_US.UTF-8", "1013.2"}),
                         [](const auto& info) { return std::string(info.param.first).substr(0, 5); });

// "Status" and the record come from the reading's status word, whatever a window shows: a
// reading with the clock not set counts, and a note put on the status line is never published.
TEST_F(PublishingTest, StatusIsTheReadingsWordsTextAndAClockNotSetCountsGood) {
    sim.set_status(STATUS_RTC_NOT_SET);
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(published(TOPIC));
    ASSERT_TRUE(serve_until([&] { return status_line() == "Zegar czasu rzeczywistego nieustawiony"; }));
    EXPECT_EQ(request("Status"), std::string("Zegar czasu rzeczywistego nieustawiony\0", 39));
    EXPECT_TRUE(record_is(request("Dane"), "serial=12345678 tenths=10132 status=2 good=1")) << request("Dane");

    window->item_as<QLabel>(ITEM_STATUS)->setText("VT-310 12345678: /dev/ttyUSB0 → /dev/ttyUSB1");
    EXPECT_EQ(request("Status"), std::string("Zegar czasu rzeczywistego nieustawiony\0", 39));
}

TEST_F(PublishingTest, AnAdviseLinkGetsItsValueAtOnceAndThenEveryCycleWhileAStalledClientWaits) {
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(reading_published());
    // A client with links on all three items that never reads what it is sent.
    DdeClient stalled;
    ASSERT_EQ(link(stalled, {"Wynik", "Pomiar", "Status"}), DdeClientResult::OK);

    DdeClient client;
    sim.clear_received();
    ASSERT_EQ(link(client, {"Wynik"}), DdeClientResult::OK);
    DdeUpdate update;
    ASSERT_EQ(from_client([&] { return client.next_update(update, 100ms); }), DdeClientResult::OK);
    EXPECT_EQ(update.data, std::string("1013.2\0", 7));  // at once, not only after the next cycle

    // Then one update for every cycle (each cycle reads the clock once), the value unchanged.
    auto cycles = [&] {
        const auto heard = sim.received();
        return std::count(heard.begin(), heard.end(), "tim");
    };
    const auto first_cycles = cycles();
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(from_client([&] { return client.next_update(update, 5s); }), DdeClientResult::OK);
        EXPECT_EQ(update.data, std::string("1013.2\0", 7));
    }
    const auto counted = cycles() - first_cycles;
    EXPECT_GE(counted, 7);  // the cycle of the last update may still be reading its clock
    EXPECT_LE(counted, 9);
    sim.set_pressure(10150);
    ASSERT_EQ(from_client([&] {
                  while (client.next_update(update, 5s) == DdeClientResult::OK)
                      if (update.data == std::string("1015.0\0", 7)) return true;
                  return false;
              }),
              true);
    EXPECT_TRUE(serve_until([&] { return window->display()->state().text == "1015.0 hPa"; }));
}

TEST_F(PublishingTest, OtherTopicsFormatsPokesAndExecutesAreRefused) {
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(published(TOPIC));
    EXPECT_EQ(request("Wynik", "Ciśnienie#12345679"), "<no conversation>");
    EXPECT_EQ(request("Wynik", TOPIC, 13), "<refused>");
    EXPECT_EQ(request("Ciśnienie", TOPIC), "<refused>");
    const auto refused = from_client([&] {
        DdeClient client;
        std::vector<DdeClientResult> results;
        if (client.connect(services.path(), "VT310", TOPIC) != DdeClientResult::OK) return results;
        results = {client.advise_start("Wynik", 13), client.poke("Wynik", CF_TEXT, "1000,0"),
                   client.execute("[Close]")};
        return results;
    });
    EXPECT_EQ(refused, std::vector<DdeClientResult>(3, DdeClientResult::REFUSED));
}

TEST_F(PublishingTest, ALinkLossEndsTheServiceAndEachInstrumentBringsItsOwnTopic) {
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(published(TOPIC));
    DdeClient client;
    ASSERT_EQ(link(client, {"Pomiar"}), DdeClientResult::OK);
    sim.hang_up();
    EXPECT_EQ(updates_until_the_end(client), DdeClientResult::ENDED);
    EXPECT_TRUE(serve_until([&] { return pairs().empty(); }));

    ASSERT_TRUE(sim.plug_in());
    EXPECT_TRUE(published(TOPIC));  // the same instrument: the same topic

    // Another instrument; its serial number reads as a negative number.
    sim.hang_up();
    ASSERT_TRUE(serve_until([&] { return pairs().empty(); }));
    sim.set_serial_number(0x80000001u);
    ASSERT_TRUE(sim.plug_in());
    EXPECT_TRUE(published("Ciśnienie#-2147483647"));
    // Published at identification, before the first reading: "?????" until that comes.
    EXPECT_TRUE(serve_until([&] {
        const std::string value = request("Wynik", "Ciśnienie#-2147483647");
        EXPECT_TRUE(value == std::string("?????\0", 6) || value == std::string("1013.2\0", 7)) << value;
        return value == std::string("1013.2\0", 7);
    }));

    // 0x7FFFFFFF is a serial number like any other, and its loss still ends the service.
    sim.hang_up();
    ASSERT_TRUE(serve_until([&] { return pairs().empty(); }));
    sim.set_serial_number(0x7FFFFFFFu);
    ASSERT_TRUE(sim.plug_in());
    EXPECT_TRUE(published("Ciśnienie#2147483647"));
    sim.hang_up();
    EXPECT_TRUE(serve_until([&] { return pairs().empty(); }));
}

TEST_F(PublishingTest, ClosingTheWindowEndsTheServiceAndItsConversations) {
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(published(TOPIC));
    DdeClient client;
    ASSERT_EQ(link(client, {"Status"}), DdeClientResult::OK);
    windows().post_message(window->handle(), {MSG_CLOSE, 0, 0, {}});
    ASSERT_TRUE(serve_until([&] { return !window->isVisible(); }));
    EXPECT_EQ(updates_until_the_end(client), DdeClientResult::ENDED);
    EXPECT_TRUE(pairs().empty());
    ASSERT_FALSE(help.requests().empty());
    EXPECT_EQ(help.requests().back().kind, HelpRequest::QUIT);
}

TEST_F(PublishingTest, AServiceThatCannotStartIsReportedAndTheDisplayAndTheLogGoOn) {
    const std::string not_a_folder = services.file("file");
    std::ofstream(not_a_folder) << "x";
    ScopedVariable unusable("VT310_DDE_DIR", not_a_folder.c_str());
    TempFolder logs;
    const std::string log = logs.file("log.txt");
    set_log_file_name(state, log);
    state.log_enabled = true;
    state.log_interval_s = 1;
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(serve_until([&] { return !boxes.shown().empty(); }));
    const auto shown = boxes.shown();
    EXPECT_EQ(shown[0].text, "Błąd inicjalizacji DDE!");
    EXPECT_EQ(shown[0].caption, "Vorazare VT-310");
    EXPECT_EQ(shown[0].flags, MB_OK | MB_ICONERROR);
    EXPECT_EQ(shown[0].owner, window->handle());
    // After the box: new readings are shown and logged.
    sim.set_pressure(10150);
    EXPECT_TRUE(serve_until([&] { return display_text() == "1015.0 hPa"; }));
    EXPECT_TRUE(serve_until([&] {
        std::ifstream file(log);
        const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        return text.find("1015.0") != std::string::npos;
    }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(boxes.shown().size(), 1u);
}

TEST_F(PublishingTest, AClientStartingAndStoppingLinksInALoopFloodsNoOtherLink) {
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(reading_published());
    DdeClient reference, looping;
    ASSERT_EQ(link(reference, {"Wynik"}), DdeClientResult::OK);
    ASSERT_EQ(link(looping, {}), DdeClientResult::OK);
    auto cycles = [&] {
        const auto heard = sim.received();
        return std::count(heard.begin(), heard.end(), "tim");
    };
    const auto cycles_before = cycles();
    // Each start gets its own first value at once.
    const int firsts = from_client([&] {
        int got = 0;
        for (int i = 0; i < 200; ++i) {
            DdeUpdate first;
            if (looping.advise_start("Wynik", CF_TEXT) != DdeClientResult::OK) break;
            if (looping.next_update(first, 5s) == DdeClientResult::OK) ++got;
            if (looping.advise_stop("Wynik", CF_TEXT) != DdeClientResult::OK) break;
            while (looping.next_update(first, 0ms) == DdeClientResult::OK) {}  // a cycle's update met on the way
        }
        return got;
    });
    EXPECT_EQ(firsts, 200);
    // The reference's frames up to a request's answer: its first value and one a cycle.
    const long updates = from_client([&] {
        std::string data;
        reference.request("Wynik", CF_TEXT, data);
        long n = 0;
        DdeUpdate update;
        while (reference.next_update(update, 0ms) == DdeClientResult::OK) ++n;
        return n;
    });
    EXPECT_LE(updates, 1 + (cycles() - cycles_before) + 1);
}

// What a command of the client tool prints and its exit code.
struct ToolRun {
    std::string output;
    int code;
};

ToolRun run_tool(const std::string& arguments) {
    ToolRun run{{}, -1};
    FILE* pipe = popen((std::string(VT310_DDE_TOOL) + " " + arguments + " 2>/dev/null").c_str(), "r");
    if (!pipe) return run;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    const int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST_F(PublishingTest, TheClientToolsCommandLineAndExitCodes) {
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(reading_published());
    const struct { const char* arguments; std::string output; int code; } cases[] = {
        {"list", "VT310\t" + TOPIC + "\n", 0},
        {"request vt310 'CIŚNIENIE#12345678' wynik", "1013.2\n", 0},
        {"request VT310 'Ciśnienie#12345678' Pomiar", "1013.2 hPa\n", 0},
        {"advise VT310 'Ciśnienie#12345678' Status --count 3", "Pomiar --> OK\nPomiar --> OK\nPomiar --> OK\n", 0},
        {"advise VT310 'Ciśnienie#12345678' Wynik --count=2", "1013.2\n1013.2\n", 0},
        {"", "", 2},
        {"request VT310 'Ciśnienie#12345678'", "", 2},
        {"advise VT310 'Ciśnienie#12345678' Wynik --count 0", "", 2},
        {"fetch VT310", "", 2},
        {"request VT311 'Ciśnienie#12345678' Wynik", "", 3},
        {"request VT310 'Ciśnienie#1' Wynik", "", 4},
        {"request VT310 'Ciśnienie#12345678' Temperatura", "", 5},
        {"advise VT310 'Ciśnienie#12345678' Temperatura", "", 5},
        {"follow --serial 1", "", 3},
        {"follow --count", "", 2},
        {"follow --serial x", "", 2},
        {"follow --verbose 1", "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolRun run = from_client([&] { return run_tool(c.arguments); });
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.code, c.code);
    }
    // The reading as data, one line a cycle, the first at once.
    const ToolRun follow = from_client([&] { return run_tool("follow --serial 12345678 --count 2"); });
    EXPECT_EQ(follow.code, 0);
    EXPECT_TRUE(std::regex_match(
        follow.output, std::regex("(serial=12345678 tenths=10132 status=0 good=1 clock=\\S+ taken=\\d+\n){2}")))
        << follow.output;
    const ToolRun help = run_tool("--help");
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.output.find("vt310-dde advise SERVICE TOPIC ITEM [--count N]"), std::string::npos);
}

// The Python client of docs/dde-protocol.md, as a reader would copy it out.
TEST_F(PublishingTest, TheDocumentsPythonClientTalksToTheService) {
    std::ifstream document(VT310_SOURCE_DIR "/docs/dde-protocol.md");
    const std::string text{std::istreambuf_iterator<char>(document), std::istreambuf_iterator<char>()};
    std::smatch code;
    ASSERT_TRUE(std::regex_search(text, code, std::regex("```python\n([\\s\\S]*?)```")));
    const std::string script = services.file("client.py");
    std::ofstream(script) << code[1];

    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(reading_published());
    const auto python = [&](const std::string& arguments) {
        ToolRun run{{}, -1};
        FILE* pipe = popen(("python3 " + script + " " + arguments).c_str(), "r");
        char buffer[256];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
        if (pipe) run.code = pclose(pipe);
        return run;
    };
    EXPECT_EQ(from_client([&] { return python("list").output; }), "VT310\t" + TOPIC + "\n");
    EXPECT_EQ(from_client([&] { return python("request VT310 'Ciśnienie#12345678' Pomiar").output; }), "1013.2 hPa\n");
    EXPECT_EQ(from_client([&] { return python("advise VT310 'Ciśnienie#12345678' Wynik 2").output; }), "1013.2\n1013.2\n");
}
}  // namespace
