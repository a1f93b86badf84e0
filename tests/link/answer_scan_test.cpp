/*
 * Checks the two protocol scanners, table-driven: scan_answer returns how many fields it
 * converted, stopping at the first byte that breaks the pattern, and scan_whole_answer holds only
 * when the whole text has the pattern's form. Size modifiers set the range: %hd takes anything
 * that fits 16 bits either way (65535 and -1), %x and %lu take 32 bits unsigned, and %ld takes 32
 * bits signed. A number out of range converts nothing instead of wrapping. Blanks, a plus sign or
 * a 0x prefix in front of digits are not skipped. A second test shows that the numeric locale
 * changes nothing.
 */
#include "link/answer_scan.h"

#include <gtest/gtest.h>

#include <clocale>
#include <vector>

namespace {
// converted is scan_answer's count; values are the expected first fields, one per converted field.
struct ScanCase {
    const char* what;
    const char* text;
    const char* pattern;
    int converted;
    std::vector<std::int64_t> values;
    bool whole;  // what scan_whole_answer says: the answer has the pattern's form throughout
};

// Example: "0x1f" under %x converts only "0", stops at the 'x' and fails as a whole answer.
// "tim:15:3:14:5" converts four of five fields.
const ScanCase cases[] = {
    {"status hex", "err:1f\r\n", "err:%x\r\n", 1, {0x1f}, true},
    {"status upper-case hex", "err:1F\r\n", "err:%x\r\n", 1, {0x1f}, true},
    {"status 32 bits full", "err:ffffffff\r\n", "err:%x\r\n", 1, {0xffffffff}, true},
    {"status over 32 bits", "err:100000000\r\n", "err:%x\r\n", 0, {}, false},
    {"negative pressure", "prs:-5\r\n", "prs:%ld\r\n", 1, {-5}, true},
    {"pressure without digits", "prs:\r\n", "prs:%ld\r\n", 0, {}, false},
    {"pressure at the 32-bit edge", "prs:2147483647\r\n", "prs:%ld\r\n", 1, {2147483647}, true},
    {"pressure over 32 bits", "prs:2147483648\r\n", "prs:%ld\r\n", 0, {}, false},
    {"pressure far over 64 bits", "prs:99999999999999999999999\r\n", "prs:%ld\r\n", 0, {}, false},
    {"wrong prefix", "prz:10132\r\n", "prs:%ld\r\n", 0, {}, false},
    {"prefix is case-sensitive", "PRS:10132\r\n", "prs:%ld\r\n", 0, {}, false},
    {"history over 32 bits", "his:4294967296\r\n", "his:%lu\r\n", 0, {}, false},
    {"history with a minus sign", "his:-1\r\n", "his:%lu\r\n", 0, {}, false},
    {"history 32-bit maximum", "his:4294967295\r\n", "his:%lu\r\n", 1, {4294967295}, true},
    {"clock: five fields", "tim:15:3:14:5:0\r\n", "tim:%hd:%hd:%hd:%hd:%hd\r\n", 5, {15, 3, 14, 5, 0}, true},
    {"clock: four fields only", "tim:15:3:14:5\r\n", "tim:%hd:%hd:%hd:%hd:%hd\r\n", 4, {15, 3, 14, 5}, false},
    {"serial word as unsigned", "erd:65535\r\n", "erd:%hd", 1, {65535}, true},
    {"serial word as signed", "erd:-1\r\n", "erd:%hd", 1, {-1}, true},
    {"serial word over 16 bits", "erd:65536\r\n", "erd:%hd", 0, {}, false},
    {"interval echo upper-case", "ime:5A0\r\n", "ime:%hx\r\n", 1, {0x5a0}, true},
    {"16-bit hex over 16 bits", "ime:10000\r\n", "ime:%hx\r\n", 0, {}, false},
    {"trailing CR LF in the pattern asks for nothing", "sts:3", "sts:%hx\r\n", 1, {3}, false},
    {"echo unsigned rejects a sign", "rtc:-0\r\n", "rtc:%hu\r\n", 0, {}, false},
    // Corrupted answers: the scan alone takes the number up to the spoiled byte.
    {"noise inside the number", "prs:10#32\r\n", "prs:%ld\r\n", 1, {10}, false},
    {"a letter inside the number", "prs:1e5\r\n", "prs:%ld\r\n", 1, {1}, false},
    {"blank after the number", "prs:10132 \r\n", "prs:%ld\r\n", 1, {10132}, false},
    {"carriage return lost", "prs:10132\n", "prs:%ld\r\n", 1, {10132}, false},
    {"a second line end", "err:1f\r\r\n", "err:%x\r\n", 1, {0x1f}, false},
    {"clock with a sixth field", "tim:15:3:14:5:0:7\r\n", "tim:%hd:%hd:%hd:%hd:%hd\r\n", 5, {15, 3, 14, 5, 0}, false},
    {"serial word then noise", "erd:12 3\r\n", "erd:%hd", 1, {12}, false},
    // Noise in front of the digits: the instrument sends none of these bytes there.
    {"blank before the pressure", "prs: 10132\r\n", "prs:%ld\r\n", 0, {}, false},
    {"tab before the history point", "his:\t5\r\n", "his:%lu\r\n", 0, {}, false},
    {"line feed before the status", "err:\n1f\r\n", "err:%x\r\n", 0, {}, false},
    {"blank before a clock field", "tim:15: 3:14:5:0\r\n", "tim:%hd:%hd:%hd:%hd:%hd\r\n", 1, {15}, false},
    {"blank before a serial word", "erd: 12\r\n", "erd:%hd", 0, {}, false},
    {"plus sign before the pressure", "prs:+10132\r\n", "prs:%ld\r\n", 0, {}, false},
    {"blank after a minus sign", "prs:- 5\r\n", "prs:%ld\r\n", 0, {}, false},
    {"0x before the status", "err:0x1f\r\n", "err:%x\r\n", 1, {0}, false},
    {"0X before an interval echo", "ime:0X3C\r\n", "ime:%hx\r\n", 1, {0}, false},
    {"minus sign before hex", "sts:-1\r\n", "sts:%hx\r\n", 0, {}, false},
    {"hex digits where decimal ones belong", "rtc:1f\r\n", "rtc:%hu\r\n", 1, {1}, false},
};

TEST(AnswerScan, FollowsTheScanRulesWithoutWrappingAndTakesOnlyWholeAnswers) {
    for (const ScanCase& c : cases) {
        // Zeroed per case. Five slots cover the clock pattern, which has the most fields; only the
        // first values.size() slots are checked.
        std::int64_t fields[5] = {};
        EXPECT_EQ(scan_answer(c.text, c.pattern, fields), c.converted) << c.what;
        for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(fields[i], c.values[i]) << c.what << " field " << i;
        EXPECT_EQ(scan_whole_answer(c.text, c.pattern, fields), c.whole) << c.what;
    }
}

TEST(AnswerScan, IgnoresTheNumericLocale) {
    // A comma-decimal locale must change nothing in protocol numbers.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The string setlocale returns can be overwritten by the next call, so it is copied before the
    // locale changes.
    std::string saved = previous ? previous : "C";
    // If the system lacks this locale the call fails and the test runs in the current one.
    std::setlocale(LC_ALL, "pl_PL.UTF-8");
    std::int64_t field[1] = {};
    EXPECT_EQ(scan_answer("prs:-10132\r\n", "prs:%ld\r\n", field), 1);
    EXPECT_EQ(field[0], -10132);
    std::setlocale(LC_ALL, saved.c_str());
}
}  // namespace
