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
        LogFormat format;
    };
    // Defaults: interval 60, no port, text format.
    const Case cases[] = {
        {"", 60, NO_VALUE, LogFormat::TEXT},
        {" \t\n\v\f\r ", 60, NO_VALUE, LogFormat::TEXT},
        {"-h01 -m30", 5400, NO_VALUE, LogFormat::TEXT},
        {"-m30 -m30", 3600, NO_VALUE, LogFormat::TEXT},
        {"-h00 -m00 -s00", 60, NO_VALUE, LogFormat::TEXT},
        {"-s01", 1, NO_VALUE, LogFormat::TEXT},
        {"-S05", 5, NO_VALUE, LogFormat::TEXT},
        {"-H99 -M59 -S59", 99 * 3600 + 59 * 60 + 59, NO_VALUE, LogFormat::TEXT},
        {"-p0", 60, NO_VALUE, LogFormat::TEXT},
        {"-p7", 60, 7, LogFormat::TEXT},
        {"-P9 -p3", 60, 3, LogFormat::TEXT},
        {"-f1", 60, NO_VALUE, LogFormat::LIST},
        {"-f1 -f0", 60, NO_VALUE, LogFormat::TEXT},
        {"\t-F1\r\n-p2   -m01\f", 60, 2, LogFormat::LIST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        AppState state;
        set_defaults(state);
        ASSERT_EQ(parse_command_line(state, c.line), 1);
        EXPECT_EQ(state.log_interval_s, c.interval);
        EXPECT_EQ(state.port_number, c.port);
        EXPECT_EQ(state.log_format, c.format);
        EXPECT_FALSE(state.log_enabled);
        EXPECT_EQ(log_file_name(state), DEFAULT_LOG_FILE);
    }
}

TEST_F(CommandLine, InvalidOptionRejectsTheWholeLine) {
    const char* options[] = {"-h1",  "-h100", "-m075", "-m60", "-s60", "-s5",  "-f2", "-f",  "-p10", "-p12",
                             "-p",   "-dx",   "-",     "-x",   "-h+1", "-h1a", "-h-1", "-ś",  "--h01"};
    for (const char* option : options) {
        SCOPED_TRACE(option);
        AppState state;
        set_defaults(state);
        // Options before and a file name after the bad one must not be applied either.
        const std::string line = std::string("new.txt -p5 -m10 ") + option + " -d";
        EXPECT_EQ(parse_command_line(state, line), 0);
        EXPECT_EQ(log_file_name(state), DEFAULT_LOG_FILE);
        EXPECT_FALSE(state.log_enabled);
        EXPECT_EQ(state.port_number, NO_VALUE);
        EXPECT_EQ(state.log_interval_s, 60u);
    }
    EXPECT_FALSE(std::filesystem::exists(root_)) << "-d after a bad option saves nothing";
}

TEST_F(CommandLine, IntervalMustFitThirtyTwoBits) {
    // 12050 * 99 h + 96 h 28 min 15 s = 4294967295 s, the largest interval there is.
    std::string line;
    for (int i = 0; i < 12050; ++i) line += "-h99 ";
    line += "-h96 -m28 -s15";
    ASSERT_EQ(parse_command_line(state_, line), 1);
    EXPECT_EQ(state_.log_interval_s, 4294967295u);

    AppState state;
    set_defaults(state);
    EXPECT_EQ(parse_command_line(state, line + " -s01"), 0);
    EXPECT_EQ(state.log_interval_s, 60u);
}

TEST_F(CommandLine, FileNamesEnableLoggingAndAreCutOnCharacterBoundaries) {
    struct Case {
        std::string line;
        std::string name;
    };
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
        set_log_file_name(state, std::string(LOG_FILE_NAME_SIZE - 1, 'q'));
        ASSERT_EQ(parse_command_line(state, c.line), 1);
        EXPECT_TRUE(state.log_enabled);
        EXPECT_EQ(log_file_name(state), c.name) << "no part of the older, longer path is left";
    }
}

TEST_F(CommandLine, StoreFlagSavesTheLineResult) {
    ASSERT_EQ(parse_command_line(state_, "-d -p6 log.txt"), 1);
    AppState loaded;
    set_defaults(loaded);
    ASSERT_EQ(load_settings(loaded), SettingsLoad::LOADED);
    EXPECT_EQ(loaded.port_number, 6);
    EXPECT_TRUE(loaded.log_enabled);
    EXPECT_EQ(log_file_name(loaded), "log.txt");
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
    for (const Case& c : cases) EXPECT_EQ(is_dde_argument(c.text), c.dde) << c.text;
}

}  // namespace
