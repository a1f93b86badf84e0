// The command forms against a peer that answers byte for byte what each case gives. The
// answer is queued before the command is sent, so no thread is needed.
#include "link/command_protocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "tests/support/pty_peer.h"

namespace {
class CommandProtocol : public ::testing::Test {
protected:
    // ASSERT in SetUp stops the test before any exchange when the pseudo-terminal cannot be
    // opened.
    void SetUp() override { ASSERT_TRUE(port.open(peer.device())); }
    // Queues `answer`, runs `command` and returns its result; `sent` gets the line it wrote.
    bool run(const std::string& answer, const std::function<bool()>& command) {
        // Queued first, so the answer is already waiting when the command reads.
        peer.send(answer);
        const bool ok = command();
        // receive_line drops the line feed but keeps the carriage return, so a command sent as
        // "prs\r\n" reads back as "prs\r".
        sent = peer.receive_line(std::chrono::milliseconds(500));
        return ok;
    }
    PtyPeer peer;
    SerialPort port;
    std::string sent;
};

TEST_F(CommandProtocol, ExchangeKeepsTheLineEndAndReportsTheLineFeedPosition) {
    peer.send("err:0\r\n");
    std::string answer;
    // 6 is the line feed's index in "err:0\r\n": e=0, r=1, r=2, ':'=3, '0'=4, CR=5, LF=6.
    EXPECT_EQ(exchange(port, "err\r\n", answer, ANSWER_SHORT), 6);
    EXPECT_EQ(answer, "err:0\r\n");
    EXPECT_EQ(peer.receive_line(), "err\r");
}

TEST_F(CommandProtocol, ExchangeFailsWithoutALineFeedWithinTheLimitEvenIfOneFollows) {
    peer.send("err:000000000000\r\n");  // 15 bytes before the line feed
    std::string answer;
    // The limit runs out before the line feed arrives, so the exchange fails though one follows.
    EXPECT_EQ(exchange(port, "err\r\n", answer, ANSWER_SHORT), -1);
}

TEST_F(CommandProtocol, ExchangeGivesUpAfterOneSecondOfSilence) {
    std::string answer;
    const auto start = std::chrono::steady_clock::now();
    peer.send("err:");
    EXPECT_EQ(exchange(port, "err\r\n", answer, ANSWER_SHORT), -1);
    const auto waited = std::chrono::steady_clock::now() - start;
    // At least 900 ms shows the wait lasted about its second, with some slack for timing.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
}

TEST_F(CommandProtocol, AHangUpIsALostLineAtOnceNotATimeOut) {
    peer.hang_up();
    std::string answer;
    const auto start = std::chrono::steady_clock::now();
    // A hang-up ends the exchange well before the time-out would.
    EXPECT_EQ(exchange(port, "err\r\n", answer, ANSWER_SHORT), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST_F(CommandProtocol, StatusPressureAndClock) {
    std::uint32_t status = 0;
    EXPECT_TRUE(run("err:8\r\n", [&] { return read_status(port, status); }));
    EXPECT_EQ(status, 8u);
    EXPECT_TRUE(run("err:ff\r\n", [&] { return read_status(port, status); }));
    // Beyond the instrument's eight bits the word would read as the program's own states.
    EXPECT_FALSE(run("err:20000\r\n", [&] { return read_status(port, status); }));
    EXPECT_FALSE(run("err:100\r\n", [&] { return read_status(port, status); }));
    EXPECT_EQ(status, 0xFFu);
    std::int32_t pressure = 0;
    EXPECT_TRUE(run("prs:-5\r\n", [&] { return read_pressure(port, pressure); }));
    EXPECT_EQ(pressure, -5);
    EXPECT_EQ(sent, "prs\r");
    EXPECT_FALSE(run("prs:\r\n", [&] { return read_pressure(port, pressure); }));
    // This answer lacks the carriage return as well as fitting no 32 bits.
    EXPECT_FALSE(run("prs:3000000000\n", [&] { return read_pressure(port, pressure); }));  // over 32 bits
    EXPECT_FALSE(run("prs:10#32\r\n", [&] { return read_pressure(port, pressure); }));   // one noisy byte
    EXPECT_EQ(pressure, -5);

    // The answer carries no year, so time.year keeps the 2024 passed in.
    SystemTime time{2024, 1, 0, 1, 0, 0, 0, 0};
    EXPECT_TRUE(run("tim:15:3:14:5:9\r\n", [&] { return read_clock(port, time); }));
    EXPECT_EQ(time.year, 2024);
    EXPECT_EQ(time.day, 15);
    EXPECT_EQ(time.month, 3);
    EXPECT_EQ(time.hour, 14);
    EXPECT_EQ(time.minute, 5);
    EXPECT_EQ(time.second, 9);
    EXPECT_FALSE(run("tim:15:3:14:5\r\n", [&] { return read_clock(port, time); }));
    // A fifth field followed by a stray 'x' fails as well as a missing fifth field.
    EXPECT_FALSE(run("tim:15:3:14:5:9x\r\n", [&] { return read_clock(port, time); }));
}

TEST_F(CommandProtocol, HistoryPointsAndTheirWidth) {
    // Starts at 1, so reading 0 proves the value was written.
    std::uint32_t value = 1;
    EXPECT_TRUE(run("his:0\r\n", [&] { return read_history_point(port, 5, value); }));
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(sent, "his 5\r");
    EXPECT_FALSE(run("his:4294967296\n", [&] { return read_history_point(port, 5, value); }));
}

TEST_F(CommandProtocol, IdentificationNeedsTwentyCharacters) {
    std::string id;
    // The counts cover the whole answer, prefix and line end included: 3 + 15 + 2 = 20.
    EXPECT_FALSE(run("id:0123456789abcd\r\n", [&] { return read_identification(port, id); }));  // 19
    EXPECT_TRUE(run("id:0123456789abcde\r\n", [&] { return read_identification(port, id); }));  // 20
    std::uint16_t word = 0;
    EXPECT_TRUE(run("erd:-1\r\n", [&] { return read_serial_word(port, 0, word); }));
    // The echo -1 is stored as its 16-bit pattern, 0xFFFF.
    EXPECT_EQ(word, 0xFFFF);
    EXPECT_EQ(sent, "erd 0\r");
}

TEST_F(CommandProtocol, EchoesAreComparedWithTheValueSent) {
    // 1440 goes out in decimal and is echoed in hex as 5a0, that is 0x5A0 = 1440, in either letter
    // case. A decimal echo "1440" reads as 0x1440 and fails.
    EXPECT_TRUE(run("ime:5a0\r\n", [&] { return write_recording_interval(port, 1440); }));
    EXPECT_EQ(sent, "ime 1440\r");
    EXPECT_TRUE(run("ime:5A0\r\n", [&] { return write_recording_interval(port, 1440); }));
    EXPECT_FALSE(run("ime:1440\r\n", [&] { return write_recording_interval(port, 1440); }));
    EXPECT_TRUE(run("sts:3\r\n", [&] { return write_recording_mode(port, 3); }));
    EXPECT_FALSE(run("sts:1\r\n", [&] { return write_recording_mode(port, 3); }));
    // The echo is the value, not the register number.
    EXPECT_TRUE(run("rtc:0\r\n", [&] { return set_clock_register(port, RTC_SECOND, 0); }));
    // RTC_SECOND goes out as register 4, but the echo is the value 0, so an echo of 4 fails.
    EXPECT_EQ(sent, "rtc 4 0\r");
    EXPECT_FALSE(run("rtc:4\r\n", [&] { return set_clock_register(port, RTC_SECOND, 0); }));
}

TEST_F(CommandProtocol, EraseWantsItsAnswerToTheByte) {
    // Only the exact answer "xme:done\r\n" counts: capitals or a missing carriage return fail.
    EXPECT_TRUE(run("xme:done\r\n", [&] { return erase_memory(port); }));
    EXPECT_EQ(sent, "xme 2750\r");
    EXPECT_FALSE(run("XME:DONE\r\n", [&] { return erase_memory(port); }));
    EXPECT_FALSE(run("xme:done\n", [&] { return erase_memory(port); }));
}

// Builds "mem:<echo>", then 96 words as " %04X", then a lower-case check word equal to their
// 16-bit sum plus check_delta. Word i is first_word + i * 0x111, wrapping at 16 bits: from 0xF000,
// word 16 gives 0x10110, which becomes 0x0110.
std::string page_answer(int echo, std::uint16_t first_word, int check_delta = 0) {
    std::string answer = "mem:" + std::to_string(echo);
    std::uint16_t sum = 0;
    // Room for a blank, four hex digits and the terminating zero.
    char field[8];
    for (int i = 0; i < 96; ++i) {
        const std::uint16_t word = static_cast<std::uint16_t>(first_word + i * 0x111);
        sum = static_cast<std::uint16_t>(sum + word);
        std::snprintf(field, sizeof field, " %04X", word);
        answer += field;
    }
    std::snprintf(field, sizeof field, " %04x", static_cast<std::uint16_t>(sum + check_delta));
    return answer + field + "\r\n";
}

TEST_F(CommandProtocol, MemoryPagesAreCheckedWhole) {
    std::array<std::uint16_t, MEMORY_PAGE_WORDS> words{};
    EXPECT_TRUE(run(page_answer(127, 0xF000), [&] { return read_memory_page(port, 127, words); }));
    EXPECT_EQ(sent, "mem 127\r");
    EXPECT_EQ(words[0], 0xF000);
    EXPECT_EQ(words[95], static_cast<std::uint16_t>(0xF000 + 95 * 0x111));
    // A page fails on an echo of another page number and on a check word off by one.
    EXPECT_FALSE(run(page_answer(126, 0xF000), [&] { return read_memory_page(port, 127, words); }));
    EXPECT_FALSE(run(page_answer(127, 0xF000, 1), [&] { return read_memory_page(port, 127, words); }));
    std::string noisy_echo = page_answer(127, 0xF000);
    // Index 7 falls right after "mem:127", so the '#' sits between the echo and the first field.
    noisy_echo.insert(7, "#");  // "mem:127#" before the fields
    EXPECT_FALSE(run(noisy_echo, [&] { return read_memory_page(port, 127, words); }));
}

TEST(MemoryPageParsing, RejectsLinesThatBreakTheFieldPitch) {
    std::array<std::uint16_t, MEMORY_PAGE_WORDS> words{};
    const std::string good = page_answer(3, 0x1234);
    EXPECT_TRUE(parse_memory_page(good, words));
    // In "mem:3..." the first field's blank is at index 5 and its digits at 6 to 9.
    EXPECT_FALSE(parse_memory_page("mem:3\r\n", words));                     // no fields at all
    EXPECT_FALSE(parse_memory_page("mem:3", words));                         // no space
    // Cutting four characters removes "\r\n" and the check word's last two digits.
    EXPECT_FALSE(parse_memory_page(good.substr(0, good.size() - 4), words)); // check word cut
    std::string shifted = good;
    // Index 12 is inside the second field (indices 10 to 14), so every field after it is one
    // character late.
    shifted.insert(12, " ");  // one field one character late
    EXPECT_FALSE(parse_memory_page(shifted, words));
    std::string not_hex = good;
    // Index 8 is a digit of the first field.
    not_hex[8] = 'G';
    EXPECT_FALSE(parse_memory_page(not_hex, words));
    std::string trailing = good;
    // Inserted just before "\r\n", the '0' gives the check word a fifth digit.
    trailing.insert(trailing.size() - 2, "0");  // the check word's field runs on
    EXPECT_FALSE(parse_memory_page(trailing, words));
}
}  // namespace
