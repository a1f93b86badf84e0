// The line itself: injected faults, restart silence, hang-up and plug-in, pacing, overlong
// lines.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <numeric>

#include "tests/sim/sim_client.h"
#include "tools/vt310-sim/simulator.h"

namespace {

using namespace sim_test;

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string link_target(const std::string& link) {
    char target[256];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

class Faults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(simulator.start());
        client = std::make_unique<TerminalClient>(simulator.device_path());
        ASSERT_TRUE(client->is_open());
    }
    sim::Simulator simulator;
    std::unique_ptr<TerminalClient> client;
};

TEST_F(Faults, TwistedAnswersAndThoseTheyPassBy) {
    // A twist that cannot show on a command waits for one where it can.
    simulator.inject_fault(sim::Fault::WRONG_ECHO);
    EXPECT_EQ(client->ask("err"), "err:0\r\n");
    EXPECT_TRUE(client->ask("mem 5").starts_with("mem:4 "));
    EXPECT_TRUE(client->ask("mem 5").starts_with("mem:5 ")) << "one answer only";

    simulator.inject_fault(sim::Fault::WRONG_ECHO, "ime");
    EXPECT_EQ(client->ask("ime 16"), "ime:11\r\n");
    EXPECT_EQ(client->ask("ime"), "ime:10\r\n") << "the setting itself was taken";

    simulator.inject_fault(sim::Fault::BAD_PAGE_CHECK);
    EXPECT_EQ(client->ask("mem 128"), "mem:-1\r\n");
    const std::vector<std::uint16_t> fields = page_fields(client->ask("mem 2"));
    ASSERT_EQ(fields.size(), 97u);
    const std::uint32_t sum = std::accumulate(fields.begin(), fields.begin() + sim::PAGE_WORDS, 0u);
    EXPECT_NE(fields[96], sum & 0xFFFF);
    EXPECT_EQ(simulator.memory_words()[2 * sim::PAGE_WORDS], fields[0]) << "the words themselves are right";

    simulator.inject_fault(sim::Fault::GARBAGE, "prs");
    const std::string garbage = client->ask("prs");
    EXPECT_EQ(garbage.size(), std::string("prs:10132\r\n").size());
    EXPECT_FALSE(garbage.starts_with("prs:"));
    EXPECT_TRUE(garbage.ends_with("\r\n"));
}

TEST_F(Faults, SilenceKeepsToItsCommandAndCount) {
    simulator.inject_fault(sim::Fault::SILENCE, "prs", 2);
    // The program's view: a missing answer shows as the next command's answer coming first.
    client->send("prs\r\nerr\r\nprs\r\nerr\r\nprs\r\n");
    EXPECT_EQ(client->read_line(), "err:0\r\n");
    EXPECT_EQ(client->read_line(), "err:0\r\n");
    EXPECT_EQ(client->read_line(), "prs:10132\r\n");
    EXPECT_EQ(simulator.received().size(), 5u);
}

TEST_F(Faults, BrokenAnswersLeaveTheLineAsTheyWould) {
    simulator.inject_fault(sim::Fault::NO_LINE_FEED, "err");
    client->send("err\r\n");
    const std::string overlong = client->read_bytes(5 + 600);
    EXPECT_EQ(overlong.size(), 605u);
    EXPECT_TRUE(overlong.starts_with("err:0"));
    EXPECT_EQ(overlong.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(client->ask("prs"), "prs:10132\r\n") << "nothing more came of the fault";

    // Half an answer and then nothing: the next answer runs straight on from the half.
    simulator.inject_fault(sim::Fault::MIDWAY_SILENCE, "mem");
    client->send("mem 0\r\nerr\r\n");
    const std::string joined = client->read_line();
    EXPECT_EQ(joined.size(), 492 / 2 + 7) << joined;
    EXPECT_TRUE(joined.starts_with("mem:0 "));
    EXPECT_TRUE(joined.ends_with("err:0\r\n"));
}

TEST_F(Faults, SlowBytesComeFarApart) {
    simulator.inject_fault(sim::Fault::SLOW_BYTES, "err");
    client->send("err\r\n");
    ASSERT_EQ(client->read_bytes(1), "e");
    const auto first = SteadyClock::now();
    ASSERT_EQ(client->read_bytes(1), "r");
    EXPECT_GE(SteadyClock::now() - first, 1400ms);
}

TEST_F(Faults, RestartIsDeafForASecond) {
    const auto sent = SteadyClock::now();
    client->send("rst\r\nerr\r\n");
    std::string answer;
    while (answer.empty() && SteadyClock::now() - sent < 10s) {
        client->send("err\r\n");
        answer = client->read_line(250ms);
    }
    EXPECT_EQ(answer, "err:0\r\n");
    EXPECT_GE(SteadyClock::now() - sent, 900ms);
    // Lines sent into the silence never reached the instrument.
    const std::vector<std::string> heard = simulator.received();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), "rst");
    EXPECT_LT(heard.size(), 4u);
}

TEST_F(Faults, OverlongLinesAreDroppedNotKept) {
    client->send(std::string(1500, 'x') + "\r\nerr\r\n");
    std::string line;
    for (int i = 0; i < 5 && line != "err:0\r\n"; ++i) line = client->read_line();
    EXPECT_EQ(line, "err:0\r\n");
    for (const std::string& heard : simulator.received()) EXPECT_LE(heard.size(), 600u);
    EXPECT_EQ(simulator.received().back(), "err");
}

// The program's end of a pulled adapter: POLLHUP, and a read that ends (0 or EIO).
void expect_hung_up(const TerminalClient& client) {
    pollfd p{client.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    char byte;
    const ssize_t n = ::read(client.fd(), &byte, 1);
    EXPECT_TRUE(n == 0 || (n < 0 && errno == EIO)) << n << " " << errno;
}

TEST(HangUp, AFaultedCommandPullsTheAdapterAndPlugInServesAgain) {
    TempFolder folder;
    const std::string link = folder.path() + "/ports/COM4";
    sim::Simulator simulator;
    ASSERT_TRUE(simulator.start(link));
    const std::string first = simulator.device_path();
    EXPECT_EQ(link_target(link), first);
    TerminalClient client(link);
    ASSERT_TRUE(client.is_open());

    simulator.inject_fault(sim::Fault::HANG_UP, "prs");
    EXPECT_EQ(client.ask("err"), "err:0\r\n");
    client.send("prs\r\n");
    expect_hung_up(client);
    // The terminal's number is free again at once, and another program may already have it,
    // so its path is not checked; the simulator no longer claims it.
    EXPECT_TRUE(simulator.device_path().empty());
    EXPECT_EQ(simulator.received().back(), "prs");

    ASSERT_TRUE(simulator.plug_in());
    EXPECT_EQ(link_target(link), simulator.device_path());
    TerminalClient again(link);
    ASSERT_TRUE(again.is_open());
    EXPECT_EQ(again.ask("prs"), "prs:10132\r\n");
}

TEST(HangUp, PullingAndRemovingByHand) {
    TempFolder folder;
    const std::string link = folder.path() + "/COM9";
    sim::Simulator simulator;
    ASSERT_TRUE(simulator.start(link));
    {
        TerminalClient client(link);
        ASSERT_TRUE(client.is_open());

        // The program closing and reopening its side is no hang-up.
        { TerminalClient brief(link); }
        EXPECT_EQ(client.ask("err"), "err:0\r\n");

        simulator.hang_up();
        expect_hung_up(client);
    }
    EXPECT_TRUE(exists(link)) << "the name stays until the link is removed";
    // The freed terminal number goes to the next program that asks for one; the name must
    // not lead there.
    const int other = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::unlockpt(other), 0);
    EXPECT_FALSE(TerminalClient(link).is_open());
    ::close(other);
    simulator.remove_link();
    EXPECT_FALSE(exists(link));

    ASSERT_TRUE(simulator.plug_in());
    TerminalClient again(link);
    EXPECT_EQ(again.ask("err"), "err:0\r\n");
    simulator.stop();
    EXPECT_FALSE(exists(link));
}

TEST(Pacing, AnAnswerTakesItsTimeOnTheLine) {
    sim::Options options;
    options.baud = 9600;
    sim::Simulator simulator(options);
    ASSERT_TRUE(simulator.start());
    TerminalClient client(simulator.device_path());

    const auto sent = SteadyClock::now();
    client.send("mem 5\r\n");
    const std::string answer = client.read_bytes(492);
    const auto took = SteadyClock::now() - sent;
    ASSERT_EQ(answer.size(), 492u);
    EXPECT_TRUE(answer.ends_with("\r\n"));
    // 10 bits a byte at 9600 baud; only a lower bound, as a busy machine is slower still.
    const auto line_time = std::chrono::microseconds(492LL * 10 * 1'000'000 / 9600);
    EXPECT_GE(took, line_time * 9 / 10);
    EXPECT_EQ(simulator.bytes_received(), 7u);
    EXPECT_EQ(simulator.bytes_sent(), 492u);

    // A long command keeps the line busy too: its answer waits until the command has crossed.
    const auto long_sent = SteadyClock::now();
    client.send(std::string(500, 'x') + "\r\n");
    EXPECT_EQ(client.read_line(), "?\r\n");
    EXPECT_GE(SteadyClock::now() - long_sent, std::chrono::microseconds(502LL * 10 * 1'000'000 / 9600) * 9 / 10);
}

}  // namespace
