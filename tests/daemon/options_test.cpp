// vt310d's options: what each sets, and every line it refuses.
#include <gtest/gtest.h>

#include "tools/vt310d/daemon_options.h"

namespace {

TEST(DaemonOptionsTest, TakesEveryOptionInBothSpellings) {
    const DaemonOptions options =
        parse_daemon_options({"--port", "33", "--log=/tmp/p.txt", "--interval", "359999", "--format=list"});
    ASSERT_EQ(options.error, "");
    EXPECT_EQ(options.port, 33);
    EXPECT_EQ(options.log, "/tmp/p.txt");
    EXPECT_EQ(options.interval_s, DAEMON_INTERVAL_MAX);
    EXPECT_EQ(options.format, LogFormat::LIST);
    EXPECT_FALSE(options.no_log);

    AppState state;
    set_defaults(state);
    apply_daemon_options(options, state);
    EXPECT_EQ(state.port_number, 33);
    EXPECT_TRUE(state.log_enabled);
    EXPECT_EQ(log_file_name(state), "/tmp/p.txt");
    EXPECT_EQ(state.log_interval_s, DAEMON_INTERVAL_MAX);
    EXPECT_EQ(state.log_format, LogFormat::LIST);

    // --no-log turns off what the stored settings turned on; the rest stays as stored.
    apply_daemon_options(parse_daemon_options({"--no-log"}), state);
    EXPECT_FALSE(state.log_enabled);
    EXPECT_EQ(state.port_number, 33);
}

TEST(DaemonOptionsTest, RefusesBadLines) {
    const std::vector<std::vector<std::string>> lines = {
        {"--bogus"},
        {"-p", "1"},
        {"--port"},
        {"--port", "0"},
        {"--port", "1025"},
        {"--port", "3x"},
        {"--port", "-1"},
        {"--interval", "0"},
        {"--interval", "360000"},
        {"--format", "csv"},
        {"--log", ""},
        {"--log", std::string(LOG_FILE_NAME_SIZE, 'a')},
        {"--help=yes"},
        {"--log", "/tmp/x", "--no-log"},
    };
    for (const auto& line : lines) {
        const DaemonOptions options = parse_daemon_options(line);
        EXPECT_NE(options.error, "") << line[0];
    }
}

}  // namespace
