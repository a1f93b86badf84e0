/*
 * Tests parse_command_line, which reads a whitespace-separated line of interval, port, format and
 * store options and file names into an AppState, and is_dde_argument. The SettingsSandbox fixture,
 * used here as CommandLine, supplies state_ and root_, the store location that a "-d" line writes
 * to and load_settings reads from. A line is applied whole or not at all: one bad option leaves
 * the state just as set_defaults left it and saves nothing.
 */
#include "settings/command_line.h"
#include "settings/registry_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/settings/settings_sandbox.h"

namespace {

using CommandLine = SettingsSandbox;

TEST_F(CommandLine, ValidOptionsSetIntervalPortAndFormat) {
    struct Case {
        const char* line;
        std::uint32_t interval;
        std::int32_t port;
        std::int32_t format;
    };
    // Defaults: interval 60, no port, text format.
    const Case cases[] = {
        {"", 60, NO_VALUE, 0},
        {" \t\n\v\f\r ", 60, NO_VALUE, 0},
        {"-h01 -m30", 5400, NO_VALUE, 0},
        {"-m30 -m30", 3600, NO_VALUE, 0},
        {"-h00 -m00 -s00", 60, NO_VALUE, 0},
        {"-s01", 1, NO_VALUE, 0},
        {"-S05", 5, NO_VALUE, 0},
        {"-H99 -M59 -S59", 99 * 3600 + 59 * 60 + 59, NO_VALUE, 0},
        {"-p0", 60, NO_VALUE, 0},
        {"-p7", 60, 7, 0},
        {"-P9 -p3", 60, 3, 0},
        {"-f1", 60, NO_VALUE, 1},
        {"-f1 -f0", 60, NO_VALUE, 0},
        {"\t-F1\r\n-p2   -m01\f", 60, 2, 1},
    };
    // As the cases show, -h, -m and -s each add two-digit hours, minutes or seconds in either
    // letter case, so "-m30 -m30" gives 3600; a total of zero keeps the default 60; -p0 means no
    // port; and a later -p or -f wins.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        AppState state;
        set_defaults(state);
        // 1 means the line was accepted.
        ASSERT_EQ(parse_command_line(state, c.line), 1);
        EXPECT_EQ(state.log_interval_s, c.interval);
        EXPECT_EQ(state.port_number, c.port);
        EXPECT_EQ(state.log_format, c.format);
        EXPECT_EQ(state.log_enabled, 0);
        EXPECT_STREQ(state.log_file_name, DEFAULT_LOG_FILE);
    }
}

TEST_F(CommandLine, InvalidOptionRejectsTheWholeLine) {
    // Each is rejected for a wrong digit count, minutes or seconds of 60 or more, a format above
    // 1, a port of 10 or more, a missing number, a sign or trailing letter, an unknown or
    // non-ASCII letter, or a doubled dash.
    const char* options[] = {"-h1",  "-h100", "-m075", "-m60", "-s60", "-s5",  "-f2", "-f",  "-p10", "-p12",
                             "-p",   "-dx",   "-",     "-x",   "-h+1", "-h1a", "-h-1", "-ś",  "--h01"};
    for (const char* option : options) {
        SCOPED_TRACE(option);
        AppState state;
        set_defaults(state);
        // Options before and a file name after the bad one must not be applied either.
        const std::string line = std::string("new.txt -p5 -m10 ") + option + " -d";
        // 0 means the whole line was refused, so the file name, port and interval before the bad
        // option are not applied.
        EXPECT_EQ(parse_command_line(state, line), 0);
        EXPECT_STREQ(state.log_file_name, DEFAULT_LOG_FILE);
        EXPECT_EQ(state.log_enabled, 0);
        EXPECT_EQ(state.port_number, NO_VALUE);
        EXPECT_EQ(state.log_interval_s, 60u);
    }
    // root_ still does not exist, so the trailing -d stored nothing.
    EXPECT_FALSE(std::filesystem::exists(root_)) << "-d after a bad option saves nothing";
}

TEST_F(CommandLine, IntervalMustFitThirtyTwoBits) {
    // 12050 * 99 h + 96 h 28 min 15 s = 4294967295 s, the largest interval there is.
    std::string line;
    for (int i = 0; i < 12050; ++i) line += "-h99 ";
    line += "-h96 -m28 -s15";
    // Exactly the largest value is accepted.
    ASSERT_EQ(parse_command_line(state_, line), 1);
    EXPECT_EQ(state_.log_interval_s, 4294967295u);

    AppState state;
    set_defaults(state);
    // One more second would overflow 32 bits, so the whole line is refused and the fresh state
    // keeps 60.
    EXPECT_EQ(parse_command_line(state, line + " -s01"), 0);
    EXPECT_EQ(state.log_interval_s, 60u);
}

TEST_F(CommandLine, FileNamesEnableLoggingAndAreCutOnCharacterBoundaries) {
    struct Case {
        std::string line;
        std::string name;
    };
    // From the cases: the last name wins, quotes do not group words and stay in the name, a
    // non-matching marker text is an ordinary file name, and names over 259 bytes are cut back to
    // a whole UTF-8 character.
    const std::string a257(257, 'a');
    const Case cases[] = {
        {"first.txt second.txt", "second.txt"},
        {"\"quoted name.txt\"", "name.txt\""},
        {"Ciśnienie#12a", "Ciśnienie#12a"},
        {"Ciśnienie#-", "Ciśnienie#-"},
        {a257 + "xy" + "zz", a257 + "xy"},          // 261 bytes: cut to 259
        {a257 + "ś", a257 + "ś"},                    // exactly 259 bytes
        {a257 + "xś", a257 + "x"},                   // 260: cutting at 259 would split the ś
        {a257 + "\xF0\x9F\x98\x80", a257},           // a four-byte character across the limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppState state;
        set_defaults(state);
        // The 'q' fill shows whether parsing cleared the tail of the field.
        std::memset(state.log_file_name, 'q', LOG_FILE_NAME_SIZE - 1);
        ASSERT_EQ(parse_command_line(state, c.line), 1);
        EXPECT_EQ(state.log_enabled, 1);
        EXPECT_EQ(std::string(state.log_file_name), c.name);
        // The rest of the field is cleared, so no part of an older path reaches the store.
        EXPECT_EQ(std::string(state.log_file_name + c.name.size(), LOG_FILE_NAME_SIZE - c.name.size()),
                  std::string(LOG_FILE_NAME_SIZE - c.name.size(), '\0'));
    }
}

TEST_F(CommandLine, StoreFlagSavesTheLineResult) {
    // -d applies anywhere on the line and saves what the whole line produced.
    ASSERT_EQ(parse_command_line(state_, "-d -p6 log.txt"), 1);
    AppState loaded;
    set_defaults(loaded);
    // load_settings returns non-zero on success.
    ASSERT_NE(load_settings(loaded), 0);
    EXPECT_EQ(loaded.port_number, 6);
    EXPECT_EQ(loaded.log_enabled, 1);
    EXPECT_STREQ(loaded.log_file_name, "log.txt");
}

TEST(DdeArgument, IsTheMarkerFollowedOnlyByDigits) {
    struct Case {
        const char* text;
        bool dde;
    };
    const Case cases[] = {
        {"Ciśnienie#1234567", true}, {"Ciśnienie#", true},     {"Ciśnienie#12a", false},
        {"Ciśnienie#12 ", false},    {"Ciśnienie", false},     {"ciśnienie#1", false},
        {"Cisnienie#1", false},      {" Ciśnienie#1", false},  {"Ciśnienie#-1", true},
        {"Ciśnienie#-2147483648", true}, {"Ciśnienie#-", false}, {"Ciśnienie#--1", false},
        {"Ciśnienie#1-", false},     {"Ciśnienie#+1", false},  {"Ciśnienie#-1 ", false},
        {"", false},
    };
    // From the cases: exactly "Ciśnienie#" in that case, then digits with at most one leading '-';
    // no digits is accepted only without the '-', and no plus sign, spaces or trailing characters
    // are allowed.
    for (const Case& c : cases) EXPECT_EQ(is_dde_argument(c.text), c.dde) << c.text;
}

}  // namespace
