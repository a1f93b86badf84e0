// vt310-web as its own process on loopback, spoken to byte for byte: what it refuses and how,
// what it holds up under (idle, trickling and pushed connections), and, beside vt310d and the
// simulator, the reading, the metrics and the push.
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/daemon/daemon_process.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/temp_folder.h"
#include "tests/web_server/web_process.h"
#include "tools/vt310-sim/simulator.h"

namespace {
using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto deadline = WebClock::now() + limit;
    while (!done()) {
        if (WebClock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class WebServerTest : public ::testing::Test {
protected:
    // No user's config, services or archive: each test's own folders.
    TempFolder scratch, services, data, ports, store, runtime;
    ScopedVariable config_variable{"XDG_CONFIG_HOME", scratch.path().c_str()};
    ScopedVariable data_variable{"XDG_DATA_HOME", data.path().c_str()};
    ScopedVariable services_variable{"VT310_DDE_DIR", services.path().c_str()};
    ScopedVariable ports_variable{"VT310_PORTS", ports.path().c_str()};
    ScopedVariable store_variable{"VT310_REGISTRY", store.path().c_str()};
    ScopedVariable runtime_variable{"XDG_RUNTIME_DIR", runtime.path().c_str()};
    ScopedVariable no_manager{"NOTIFY_SOCKET", nullptr};
    WebProcess web{scratch.file("web.out")};

    // Starts it on a free loopback port; the port, or -1.
    int start(std::vector<std::string> args = {}) {
        if (std::find(args.begin(), args.end(), "--listen") == args.end())
            args.insert(args.end(), {"--listen", "127.0.0.1:0"});
        if (std::find(args.begin(), args.end(), "--archive") == args.end())
            args.insert(args.end(), {"--archive", data.file("vt310/archive.sqlite")});
        if (!web.start(args)) return -1;
        return web.port();
    }
};

// Each bad request gets its status and nothing else: the paths that climb or hide behind an
// escape never reach a file, other methods are told what is allowed, and nothing takes a body.
TEST_F(WebServerTest, RefusesBadRequestsWithTheirStatus) {
    const int port = start();
    ASSERT_GT(port, 0) << web.output();
    struct Case {
        std::string request;
        int status;
    };
    const std::string end = " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    const std::vector<Case> cases = {
        {"GET /" + end, 200},
        {"GET /index.html" + end, 200},
        {"GET /api/reading?x=1&cache=2" + end, 200},
        {"GET /metrics" + end, 200},
        {"GET /../../etc/passwd" + end, 404},
        {"GET /%2e%2e/%2e%2e/etc/passwd" + end, 404},
        {"GET /%2E%2E%2F%2E%2E%2Fetc%2Fpasswd" + end, 404},
        {"GET /..%2f..%2fetc%2fpasswd" + end, 404},
        {"GET /..\\..\\etc\\passwd" + end, 404},
        {"GET /%5c..%5cetc%5cpasswd" + end, 404},
        {"GET /index.html%00.txt" + end, 404},
        {"GET /%69ndex.html" + end, 404},
        {"GET //etc/passwd" + end, 404},
        {"GET /api/../index.html" + end, 404},
        {"GET /no-such-file.js" + end, 404},
        {"GET /api/readings" + end, 404},
        {"GET http://elsewhere/etc/passwd" + end, 404},
        {"POST /api/reading" + end, 405},
        {"PUT /index.html" + end, 405},
        {"DELETE /" + end, 405},
        {"OPTIONS *" + end, 405},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello", 413},
        {"GET /api/reading?x=%zz" + end, 400},
        {"GET /api/reading?x=%00" + end, 400},
        {"GET /api/reading?x=%4" + end, 400},
        {"GET /api/stream?every=0" + end, 400},
        {"GET /api/stream?every=3601" + end, 400},
        {"GET /api/stream?every=soon" + end, 400},
        {"GET /?" + std::string(5000, 'a') + end, 414},
        {"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(40000, 'b') + "\r\nConnection: close\r\n\r\n", 431},
    };
    for (const Case& each : cases) {
        const HttpAnswer answer = raw_request(port, each.request);
        const std::string shown = each.request.substr(0, std::min<std::size_t>(each.request.find('\r'), 80));
        EXPECT_EQ(answer.status, each.status) << shown << "\n" << answer.head;
        if (answer.status == 405) {
            EXPECT_EQ(answer.header("Allow"), "GET, HEAD") << shown;
        }
        if (answer.status == 404) {
            EXPECT_EQ(answer.body.find("root:"), std::string::npos) << shown;
        }
        if (answer.status == 400) {
            EXPECT_FALSE(answer.body.empty()) << shown;
        }
    }
    EXPECT_EQ(web.stop(), 0) << web.output();
}

// What every answer carries, and HEAD answered as GET without the body.
TEST_F(WebServerTest, SetsItsHeadersAndAnswersHead) {
    const int port = start();
    ASSERT_GT(port, 0) << web.output();
    const HttpAnswer page = get(port, "/");
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page.header("Content-Security-Policy").rfind("default-src 'self'", 0), 0u) << page.head;
    EXPECT_EQ(page.header("X-Content-Type-Options"), "nosniff");
    const std::string tag = page.header("ETag");
    ASSERT_GE(tag.size(), 10u);
    EXPECT_EQ(tag.front(), '"') << "a strong tag";
    // Asked again with its tag: unchanged, no body.
    const HttpAnswer again =
        raw_request(port, "GET / HTTP/1.1\r\nHost: x\r\nIf-None-Match: " + tag + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.empty());

    const HttpAnswer head = get(port, "/", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    EXPECT_EQ(head.header("Content-Length"), page.header("Content-Length"));

    const HttpAnswer reading = get(port, "/api/reading");
    EXPECT_EQ(reading.header("Cache-Control"), "no-store");
    EXPECT_EQ(reading.header("Content-Type"), "application/json");
    EXPECT_EQ(reading.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(get(port, "/metrics").header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
}

// Three hundred connections that send nothing and a few that send their headers a byte at a
// time: a new request is still answered at once, and the tricklers are cut off.
TEST_F(WebServerTest, AnswersBesideIdleAndTricklingConnectionsAndCutsTheTricklers) {
    ScopedVariable header_time{"VT310_WEB_HEADER_TIME_MS", "1500"};
    const int port = start();
    ASSERT_GT(port, 0) << web.output();
    std::vector<std::unique_ptr<RawClient>> idle, tricklers;
    for (int i = 0; i < 300; ++i) {
        idle.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(idle.back()->ok()) << i;
    }
    for (int i = 0; i < 4; ++i) {
        tricklers.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(tricklers.back()->send("GET / HTTP/1.1\r\nHost: x\r\n"));
    }
    const auto asked = WebClock::now();
    const HttpAnswer answer = get(port, "/api/reading");
    EXPECT_EQ(answer.status, 200);
    EXPECT_LT(WebClock::now() - asked, 2s);

    // A byte every 50 ms never ends the headers: each trickler is closed within its time.
    const auto started = WebClock::now();
    int cut = 0;
    while (cut < 4 && WebClock::now() - started < 10s) {
        cut = 0;
        for (auto& trickler : tricklers) {
            trickler->send("X");
            trickler->read_until([](const std::string&) { return false; }, 1ms);
            cut += trickler->closed();
        }
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(cut, 4);
    EXPECT_GT(WebClock::now() - started, 1s) << "not before its time";
    for (auto& trickler : tricklers) EXPECT_TRUE(trickler->received().empty()) << trickler->received();
    EXPECT_EQ(get(port, "/").status, 200);
}

// At the cap, a new connection closes the one that has waited longest without a request, not
// the newcomer and not one being answered.
TEST_F(WebServerTest, TheOldestIdleConnectionMakesRoom) {
    ScopedVariable cap{"VT310_WEB_CONNECTIONS", "20"};
    const int port = start();
    ASSERT_GT(port, 0) << web.output();
    // A push stream is busy, never idle: it stays.
    RawClient stream(port);
    ASSERT_TRUE(stream.send("GET /api/stream HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(stream.read_for("event: reading"));
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 19; ++i) {
        idle.push_back(std::make_unique<RawClient>(port));
        // Each taken in turn: the server has it before the next comes.
        ASSERT_TRUE(idle.back()->send("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n"));
        ASSERT_TRUE(idle.back()->read_for("\r\n\r\n")) << i;
    }
    const HttpAnswer answer = get(port, "/api/reading");
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(eventually([&] {
        idle.front()->read_until([](const std::string&) { return false; }, 1ms);
        return idle.front()->closed();
    }, 5s));
    idle.back()->read_until([](const std::string&) { return false; }, 100ms);
    EXPECT_FALSE(idle.back()->closed());
    stream.read_until([](const std::string&) { return false; }, 100ms);
    EXPECT_FALSE(stream.closed());
}

// Push streams up to the cap; the next is told to come back later, and is taken once one left.
TEST_F(WebServerTest, RefusesPushStreamsOverTheCapUntilOneLeaves) {
    const int port = start();
    ASSERT_GT(port, 0) << web.output();
    std::vector<std::unique_ptr<RawClient>> streams;
    for (int i = 0; i < 256; ++i) {
        streams.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(streams.back()->send("GET /api/stream HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    for (auto& stream : streams) {
        ASSERT_TRUE(stream->read_for("event: reading\ndata: ")) << stream->received();
        EXPECT_NE(stream->received().find("retry: 3000\n"), std::string::npos);
        EXPECT_NE(stream->received().find("Content-Type: text/event-stream"), std::string::npos);
    }
    const HttpAnswer refused = get(port, "/api/stream");
    EXPECT_EQ(refused.status, 503);
    EXPECT_FALSE(refused.header("Retry-After").empty());
    // The rest of the server is not refused.
    EXPECT_EQ(get(port, "/api/reading").status, 200);
    streams.pop_back();
    EXPECT_TRUE(eventually([&] {
        RawClient again(port);
        again.send("GET /api/stream HTTP/1.1\r\nHost: x\r\n\r\n");
        return again.read_for("event: reading", 2s);
    }));
    EXPECT_EQ(web.stop(), 0) << "ends with its streams open";
}

// Only this machine reaches it unless told; an address of the network is said to be open to
// anyone who reaches it.
TEST_F(WebServerTest, WarnsWhenListeningBeyondLoopback) {
    {
        const int port = start();
        ASSERT_GT(port, 0) << web.output();
        EXPECT_EQ(web.output().find("readable by anyone"), std::string::npos) << web.output();
        EXPECT_EQ(web.stop(), 0);
    }
    WebProcess open{scratch.file("open.out")};
    ASSERT_TRUE(open.start({"--listen", "0.0.0.0:0", "--listen", "127.0.0.1:0", "--archive", data.file("a.sqlite")}));
    EXPECT_TRUE(open.wait_for("readable by anyone who reaches that address")) << open.output();
    EXPECT_EQ(open.stop(), 0);

    WebProcess wrong{scratch.file("wrong.out")};
    ASSERT_TRUE(wrong.start({"--listen", "localhost:80"}));
    EXPECT_TRUE(eventually([&] { return wrong.ended().has_value(); }));
    EXPECT_EQ(wrong.ended(), 2) << wrong.output();
}

// Told nothing, it listens on the loopback addresses only: the machine's own address on the
// network is refused.
TEST_F(WebServerTest, ListensOnlyOnLoopbackByDefault) {
    ASSERT_TRUE(web.start({"--archive", data.file("a.sqlite")}));
    ASSERT_TRUE(web.wait_for("listening on http://127.0.0.1:8310/", 5s) || web.ended()) << web.output();
    if (web.ended() && web.output().find("Address already in use") != std::string::npos)
        GTEST_SKIP() << "port 8310 is taken on this machine: " << web.output();
    EXPECT_EQ(web.port(), 8310) << web.output();
    std::string listened;
    for (std::size_t at = web.output().find("listening on "); at != std::string::npos;
         at = web.output().find("listening on ", at + 1))
        listened += web.output().substr(at, web.output().find('\n', at) - at) + "\n";
    EXPECT_TRUE(listened == "listening on http://127.0.0.1:8310/\nlistening on http://[::1]:8310/\n" ||
                listened == "listening on http://127.0.0.1:8310/\n")
        << listened;
    EXPECT_EQ(web.output().find("readable by anyone"), std::string::npos) << web.output();
    // Each of the machine's own IPv4 addresses beyond loopback is refused.
    ifaddrs* addresses = nullptr;
    ASSERT_EQ(getifaddrs(&addresses), 0);
    for (const ifaddrs* each = addresses; each; each = each->ifa_next) {
        if (!each->ifa_addr || each->ifa_addr->sa_family != AF_INET) continue;
        sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(each->ifa_addr);
        if ((ntohl(address.sin_addr.s_addr) >> 24) == 127) continue;
        address.sin_port = htons(8310);
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << each->ifa_name;
        close(fd);
    }
    freeifaddrs(addresses);
    EXPECT_EQ(web.stop(), 0);
}

// Beside vt310d and the simulator: the reading, its metrics in pascals, and a push of a new
// record at once.
TEST_F(WebServerTest, ServesTheLoggersReadingAndPushesItsRecords) {
    sim::Simulator sim;
    sim.set_serial_number(4242);
    ASSERT_TRUE(sim.start(ports.file("COM1")));
    DaemonProcess logger;
    ASSERT_TRUE(logger.start({"--port", "1", "--no-log"}));
    ASSERT_TRUE(logger.wait_for_line("VT-310 4242 identified on COM1")) << logger.all_lines();

    const int port = start();
    ASSERT_GT(port, 0) << web.output();
    ASSERT_TRUE(web.wait_for("following the instrument 4242")) << web.output();
    HttpAnswer reading;
    EXPECT_TRUE(eventually([&] {
        reading = get(port, "/api/reading");
        return reading.body.find("\"hpa\":1013.2") != std::string::npos;
    })) << reading.body;
    EXPECT_NE(reading.body.find("\"state\":\"live\""), std::string::npos) << reading.body;
    EXPECT_NE(reading.body.find("\"serial\":4242"), std::string::npos) << reading.body;
    // The page and what it names load from this origin only, and the browser is told to
    // keep it so.
    const HttpAnswer page = get(port, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body.find("://"), std::string::npos) << page.body;
    EXPECT_EQ(page.header("Content-Security-Policy").rfind("default-src 'self';", 0), 0u) << page.head;
    const HttpAnswer metrics = get(port, "/metrics");
    EXPECT_NE(metrics.body.find("\nvt310_pressure_pascals{serial=\"4242\"} 101320\n"), std::string::npos) << metrics.body;
    EXPECT_NE(metrics.body.find("vt310_up{serial=\"4242\"} 1"), std::string::npos) << metrics.body;

    RawClient stream(port);
    ASSERT_TRUE(stream.send("GET /api/stream HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(stream.read_for("\"hpa\":1013.2")) << stream.received();
    sim.set_pressure(10150);
    const auto changed = WebClock::now();
    EXPECT_TRUE(stream.read_for("\"hpa\":1015", 5s)) << stream.received();
    EXPECT_LT(WebClock::now() - changed, 2s) << "a poll cycle and its push";

    // A page that asks for less gets the newest reading at most once in its interval, while
    // the others get each poll cycle's.
    RawClient slow(port);
    ASSERT_TRUE(slow.send("GET /api/stream?every=2 HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(slow.read_for("event: reading"));
    const auto first = WebClock::now();
    stream.forget();
    const auto events = [](const std::string& text) {
        std::size_t count = 0;
        for (auto at = text.find("event: reading"); at != std::string::npos; at = text.find("event: reading", at + 1))
            ++count;
        return count;
    };
    ASSERT_TRUE(slow.read_until([&](const std::string& got) { return events(got) >= 2; }, 10s).size());
    EXPECT_EQ(events(slow.received()), 2u);
    EXPECT_GE(WebClock::now() - first, 1800ms);
    stream.read_until([](const std::string&) { return false; }, 1ms);
    EXPECT_GE(events(stream.received()), 2u) << "the others' pushes went on meanwhile";

    // The logger gone: the reading says so, pushed as well.
    stream.forget();
    logger.signal(SIGTERM);
    EXPECT_TRUE(stream.read_for("\"state\":\"gone\"")) << stream.received();
    EXPECT_EQ(web.stop(), 0) << web.output();
}

// An archive that is not there, or is no archive: the page is told in a sentence, with 200.
TEST_F(WebServerTest, AnArchiveItCannotReadGivesASentence) {
    std::ofstream(scratch.file("damaged.sqlite")) << std::string(4096, 'x');
    int run = 0;
    for (const std::string& archive : {data.file("missing/archive.sqlite"), scratch.file("damaged.sqlite")}) {
        WebProcess server{scratch.file("archive" + std::to_string(++run) + ".out")};
        ASSERT_TRUE(server.start({"--listen", "127.0.0.1:0", "--archive", archive}));
        const int port = server.port();
        ASSERT_GT(port, 0) << server.output();
        for (const char* target : {"/api/columns?serial=4242&span=24h", "/api/minutes?serial=4242",
                                          "/api/minutes.csv?serial=4242", "/api/events?serial=4242"}) {
            const HttpAnswer answer = get(port, target);
            EXPECT_EQ(answer.status, 200) << archive << " " << target << "\n" << answer.body;
            EXPECT_FALSE(answer.body.empty()) << archive << " " << target;
        }
        const HttpAnswer columns = get(port, "/api/columns?serial=4242");
        const bool told = columns.body.find("\"problem\":\"\"") == std::string::npos ||
                          columns.body.find("\"note\":\"\"") == std::string::npos;
        EXPECT_TRUE(told) << archive << ": a sentence, in problem or note\n" << columns.body;
        EXPECT_EQ(server.stop(), 0);
    }
}
// An archive whose disk does not answer (a FIFO no one writes: opening it waits for ever)
// holds only the archive's answers, which get 503 after their wait; the page, the reading,
// the metrics and the end go on.
TEST_F(WebServerTest, AStalledArchiveHoldsOnlyItsOwnAnswers) {
    const std::string archive = scratch.file("stalled.sqlite");
    ASSERT_EQ(mkfifo(archive.c_str(), 0600), 0);
    ScopedVariable wait{"VT310_WEB_ARCHIVE_WAIT_MS", "1000"};
    const int port = start({"--archive", archive});
    ASSERT_GT(port, 0) << web.output();
    RawClient columns(port);
    ASSERT_TRUE(columns.send("GET /api/columns?span=3h HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    for (const char* target : {"/", "/api/reading", "/metrics"}) {
        const auto asked = WebClock::now();
        EXPECT_EQ(get(port, target).status, 200) << target;
        EXPECT_LT(WebClock::now() - asked, 1s) << target;
    }
    const HttpAnswer late = parse_answer(columns.read_all());
    EXPECT_EQ(late.status, 503) << late.head;
    EXPECT_FALSE(late.header("Retry-After").empty());
    EXPECT_NE(late.body.find("archive"), std::string::npos) << late.body;
    // One more waits when the program is stopped: it is answered, and the end is not held.
    RawClient waiting(port);
    ASSERT_TRUE(waiting.send("GET /api/events HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    ASSERT_TRUE(eventually([&] { return get(port, "/api/reading").status == 200; }));
    const auto stopping = WebClock::now();
    EXPECT_EQ(web.stop(), 0) << web.output();
    EXPECT_LT(WebClock::now() - stopping, 5s);
}
}  // namespace
