#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8ToWindows1250, MapsPolishLettersAndFlattensSpaces) {
    const struct {
        std::string utf8;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"Data i Godzina\tx\r\n", "Data i Godzina\tx\r\n"},
        {"Ciśnienie Śnieg", "Ci\x9Cnienie \x8Cnieg"},
        {"ąęółżźćńĄĘÓŁŻŹĆŃ", "\xB9\xEA\xF3\xB3\xBF\x9F\xE6\xF1\xA5\xCA\xD3\xA3\xAF\x8F\xC6\xD1"},
        {"2:05:07\u202FPM", "2:05:07 PM"},
        {"1\u00A0013,2", "1 013,2"},
        {"5 €", "5 \x80"},
        // No Windows-1250 byte: one '?' per character, also for one outside the BMP.
        {"日本 \U0001F600 \u066B", "?? ? ?"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_to_windows1250(c.utf8), c.expected) << c.utf8;
}

TEST(Utf8ToWindows1250, IllFormedInputBecomesQuestionMarks) {
    EXPECT_EQ(utf8_to_windows1250("a\xFF" "b"), "a?b");
    EXPECT_EQ(utf8_to_windows1250("ok\xE2\x82"), "ok?");  // a character cut short at the end
    EXPECT_EQ(utf8_to_windows1250("\xC5"), "?");
    EXPECT_EQ(utf8_to_windows1250(std::string("a\0b", 3)), std::string("a\0b", 3));
    const std::string garbage = "\xC0\xAF\xED\xA0\x80\xF8\x88\x80\x80\x80";  // overlong, surrogate, 5-byte
    const std::string converted = utf8_to_windows1250(garbage);
    EXPECT_FALSE(converted.empty());
    EXPECT_EQ(converted.find_first_not_of('?'), std::string::npos) << converted;
}

TEST(Utf8Prefix, NeverSplitsACharacter) {
    const struct {
        std::string text;
        std::size_t max_bytes;
        std::string expected;
    } cases[] = {
        {"", 0, ""},
        {"abc", 3, "abc"},
        {"abcd", 3, "abc"},
        {"aś", 0, ""},
        {"aś", 2, "a"},        // cutting at 2 would keep half of the ś
        {"aś", 3, "aś"},
        {"a\xF0\x9F\x98\x80", 4, "a"},  // a four-byte character across the limit
        {"a\xF0\x9F\x98\x80", 5, "a\xF0\x9F\x98\x80"},
        // Stray continuation bytes are no character: the cut backs over three at most.
        {"a\x80\x80\x80\x80\x80", 5, "a\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_prefix(c.text, c.max_bytes), c.expected) << c.text << " " << c.max_bytes;
}

TEST(Windows1250ToUtf8, MapsEveryByteToWellFormedText) {
    const struct {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"VT-310A v2.1\r\n", "VT-310A v2.1\r\n"},
        {"Ci\x9Cnienie \x8Cnieg", "Ciśnienie Śnieg"},
        {"\xB9\xEA\xF3\xB3\xBF\x9F\xE6\xF1\xA5\xCA\xD3\xA3\xAF\x8F\xC6\xD1", "ąęółżźćńĄĘÓŁŻŹĆŃ"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        // Bytes the code page leaves undefined.
        {"x\x81\x83\x88\x90\x98y", "x\u0081\u0083\u0088\u0090\u0098y"},
    };
    for (const auto& c : cases) EXPECT_EQ(windows1250_to_utf8(c.bytes), c.expected) << c.bytes;
    // Every byte comes back through both conversions; only the no-break space is flattened.
    for (int byte = 1; byte < 256; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        EXPECT_EQ(utf8_to_windows1250(windows1250_to_utf8(one)), byte == 0xA0 ? " " : one) << byte;
    }
}

}  // namespace
