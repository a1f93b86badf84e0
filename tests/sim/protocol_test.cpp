// The instrument's answers as the program sees them on the terminal.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <regex>

#include "tests/sim/sim_client.h"
#include "tools/vt310-sim/simulator.h"

namespace {

using namespace sim_test;

TEST(EncodeRecord, PacksTheFieldsAndANegatedByteSum) {
    struct Case {
        sim::Record record;
        std::array<std::uint16_t, 3> words;
    };
    // Worked by hand: day 25 splits into bit 4 (beside the hour) and 9 (beside the month);
    // check = NOT(0x94 + 0x27 + 0x1E + 0x8D + 0x9C = 0x202) = 0xFD.
    const Case cases[] = {
        {{10132, 30, 13, 25, 12}, {0x2794, 0x8D1E, 0x9CFD}},
        {{0, 0, 0, 5, 1}, {0x0000, 0x0000, 0x51AE}},
        {{0xFFFF, 59, 23, 31, 12}, {0xFFFF, 0x973B, 0xFC33}},
    };
    // In the second case only the byte 0x51 is non-zero, so the check is NOT 0x51 = 0xAE; in the
    // third the bytes sum to 0x3CC, and only the low byte of its complement, 0x33, is kept.
    for (const Case& c : cases) {
        const auto words = sim::encode_record(c.record);
        EXPECT_EQ(words[0], c.words[0]);
        EXPECT_EQ(words[1], c.words[1]) << std::hex << words[1];
        EXPECT_EQ(words[2], c.words[2]) << std::hex << words[2];
    }
}

// Each test calls begin once with its options; an ASSERT failing inside begin returns from begin
// alone, not from the test.
class Line : public ::testing::Test {
protected:
    void begin(sim::Options options = {}) {
        simulator = std::make_unique<sim::Simulator>(options);
        ASSERT_TRUE(simulator->start());
        client = std::make_unique<TerminalClient>(simulator->device_path());
        ASSERT_TRUE(client->is_open());
    }
    std::unique_ptr<sim::Simulator> simulator;
    std::unique_ptr<TerminalClient> client;
};

TEST_F(Line, AnswersEveryCommandInItsForm) {
    sim::Options options;
    options.status = 0x2A;
    options.serial_number = 0xFFFF0001;  // high word prints as a signed -1
    options.recording_interval_min = 30;
    begin(options);
    // Only minute 5 of the history changes, so his 5 answers 9999 while his 1 and his 180 still
    // answer the set pressure.
    simulator->set_history_value(5, 9999);

    // In order: the setting commands change what the later queries see.
    struct Exchange {
        const char* sent;
        const char* answer;
    };
    // Numbers in the ime answers are hex: 30 shows as 1e and 1440 as 5a0. An out-of-range ime or a
    // refused sts value still gets an answer, with the setting left as it was.
    const Exchange exchanges[] = {
        {"err\r\n", "err:2a\r\n"},
        {"err\n", "err:2a\r\n"},
        {"prs\r\n", "prs:10132\r\n"},
        {"his 1\r\n", "his:10132\r\n"},
        {"his 180\r\n", "his:10132\r\n"},
        {"his 5\r\n", "his:9999\r\n"},
        {"his 181\r\n", "?\r\n"},
        {"his 0\r\n", "?\r\n"},
        {"erd 0\r\n", "erd:-1\r\n"},
        {"erd 1\r\n", "erd:1\r\n"},
        {"erd 2\r\n", "?\r\n"},
        {"id\r\n", "id:VT-310A Barometr cyfrowy \r\n"},
        {"ime\r\n", "ime:1e\r\n"},
        {"ime 60\r\n", "ime:3c\r\n"},
        {"ime 0\r\n", "ime:3c\r\n"},
        {"ime 1441\r\n", "ime:3c\r\n"},
        {"ime 1440\r\n", "ime:5a0\r\n"},
        {"ime\r\n", "ime:5a0\r\n"},
        {"sts\r\n", "sts:0\r\n"},
        {"sts 3\r\n", "sts:3\r\n"},
        {"sts 2\r\n", "sts:3\r\n"},
        {"sts 1\r\n", "sts:1\r\n"},
        {"sts\r\n", "sts:1\r\n"},
        {"sts 0\r\n", "sts:0\r\n"},
        {"xme\r\n", "xme:0\r\n"},
        {"xme 2751\r\n", "xme:err\r\n"},
        {"xme 2750\r\n", "xme:done\r\n"},
        {"mem 128\r\n", "mem:-1\r\n"},
        {"mem -1\r\n", "mem:-1\r\n"},
        {"mem x\r\n", "mem:-1\r\n"},
        {"rtc 0 24\r\n", "rtc:65535\r\n"},
        {"rtc 2 0\r\n", "rtc:65535\r\n"},
        {"rtc 5 1\r\n", "rtc:65535\r\n"},
        {"err 1\r\n", "?\r\n"},
        {"ERR\r\n", "?\r\n"},
        {"\r\n", "?\r\n"},
    };
    // send puts each line on the wire as written, so the bare-LF err is tried alongside the CR LF
    // lines.
    for (const Exchange& e : exchanges) {
        ASSERT_TRUE(client->send(e.sent));
        EXPECT_EQ(client->read_line(), e.answer) << "for " << e.sent;
    }
    // The last accepted ime, 1440, is the interval the simulator keeps.
    EXPECT_EQ(simulator->recording_interval(), 1440);

    const std::string tim = client->ask("tim");
    std::smatch fields;
    // Day and month have no leading zero and cannot be 0; they are captured to compare with the
    // simulator's clock.
    ASSERT_TRUE(std::regex_match(tim, fields, std::regex(R"(tim:([1-9]\d?):([1-9]\d?):(\d+):(\d+):(\d+)\r\n)"))) << tim;
    const sim::Simulator::Clock clock = simulator->clock();
    EXPECT_EQ(std::stoi(fields[1]), clock.day);
    EXPECT_EQ(std::stoi(fields[2]), clock.month);

    // Every line is on record without its CR LF, the empty one included.
    EXPECT_EQ(simulator->received().size(), std::size(exchanges) + 1);
    // Entry 1 is the LF-only err, stored without its line feed.
    EXPECT_EQ(simulator->received()[1], "err");
}

TEST_F(Line, PressureWandersWithinTheDrift) {
    sim::Options options;
    options.drift = 50;
    begin(options);
    std::vector<int> seen;
    // Sixty samples, every third minute back to 180.
    for (int minutes = 1; minutes <= 180; minutes += 3) {
        const std::string answer = client->ask("his " + std::to_string(minutes));
        ASSERT_TRUE(answer.starts_with("his:")) << answer;
        seen.push_back(std::stoi(answer.substr(4)));
    }
    const auto [low, high] = std::minmax_element(seen.begin(), seen.end());
    // The drift bounds the wander to 50 tenths either side of 10132; the next checks want it to
    // come within 10 of each bound.
    EXPECT_GE(*low, 10132 - 50);
    EXPECT_LE(*high, 10132 + 50);
    // Three hours of history see the whole swing, not a pressure stuck at the set value.
    EXPECT_LE(*low, 10132 - 40);
    EXPECT_GE(*high, 10132 + 40);
}

TEST_F(Line, PagesShowTheStoredWordsAndTheirSum) {
    sim::Options options;
    options.recording_interval_min = 7;
    options.recording_mode = 3;
    options.drift = 30;
    begin(options);
    // 280 minutes at a 7-minute interval writes 40 records.
    simulator->advance_time(std::chrono::minutes(7 * 40));
    simulator->corrupt_record_check(3);  // a page answers what is stored, right or wrong

    // Page 0, page 1 and page 127; mem 128 is refused in the exchange test.
    for (const int page : {0, 1, 127}) {
        const std::string answer = client->ask("mem " + std::to_string(page));
        const std::string head = "mem:" + std::to_string(page);
        // For page 127: "mem:127" plus 97 fields of a space and four hex digits plus CR LF, 7 +
        // 485 + 2 = 494 characters.
        ASSERT_EQ(answer.size(), head.size() + 97 * 5 + 2) << answer;
        EXPECT_TRUE(answer.starts_with(head + " ")) << answer;
        EXPECT_TRUE(answer.ends_with("\r\n"));
        const std::vector<std::uint16_t> fields = page_fields(answer);
        ASSERT_EQ(fields.size(), 97u) << answer;

        const std::vector<std::uint16_t> memory = simulator->memory_words();
        const auto first = memory.begin() + page * sim::PAGE_WORDS;
        EXPECT_TRUE(std::equal(fields.begin(), fields.begin() + sim::PAGE_WORDS, first)) << "page " << page;
        // Summed in 32 bits, then only the low 16 bits are compared with the last field.
        const std::uint32_t sum = std::accumulate(fields.begin(), fields.begin() + sim::PAGE_WORDS, 0u);
        EXPECT_EQ(fields[96], sum & 0xFFFF) << "page " << page;
    }
}

}  // namespace
