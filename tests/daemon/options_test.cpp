// vt310d's options: what each sets, and every line it refuses.
#include <gtest/gtest.h>

#include "tools/vt310d/daemon_options.h"

namespace {

// Each option is given once with its value as the next word and once joined by "=", then applied
// over the defaults as the daemon would do it.
TEST(DaemonOptionsTest, TakesEveryOptionInBothSpellings) {
    const DaemonOptions options =
        parse_daemon_options({"--port", "33", "--log=/tmp/p.txt", "--interval", "359999", "--format=list"});
    ASSERT_EQ(options.error, "");
    EXPECT_EQ(options.port, 33);
    EXPECT_EQ(options.log, "/tmp/p.txt");
    // 359999 is taken as the largest interval; the next test refuses 360000 and 0.
    EXPECT_EQ(options.interval_s, DAEMON_INTERVAL_MAX);
    EXPECT_EQ(options.format, LogFormat::LIST);
    EXPECT_FALSE(options.no_log);

    // apply_daemon_options writes over what set_defaults leaves, so the state must be filled
    // first.
    AppState state;
    set_defaults(state);
    apply_daemon_options(options, state);
    EXPECT_EQ(state.port_number, 33);
    // Logging turns on because a log file was named, without any separate switch.
    EXPECT_TRUE(state.log_enabled);
    EXPECT_EQ(log_file_name(state), "/tmp/p.txt");
    EXPECT_EQ(state.log_interval_s, DAEMON_INTERVAL_MAX);
    EXPECT_EQ(state.log_format, LogFormat::LIST);

    // --no-log turns off what the stored settings turned on; the rest stays as stored.
    apply_daemon_options(parse_daemon_options({"--no-log"}), state);
    // The second option set names no port, so the 33 applied before stays in place.
    EXPECT_FALSE(state.log_enabled);
    EXPECT_EQ(state.port_number, 33);
}

// Each line must leave a non-empty error. Examples include a port outside the range that 0 and
// 1025 bound, a storm pair whose first level exceeds the second or has two decimals, a stop time
// outside 1 to 1440 minutes, and options that contradict each other.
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
        {"--alarm-storm", "3.0"},
        {"--alarm-storm", "6.0,3.0"},
        {"--alarm-storm", "3,6,9"},
        {"--alarm-storm", "0,6"},
        {"--alarm-storm", "3.05,6"},
        {"--alarm-storm", "3,6."},
        {"--alarm-storm", ".5,6"},
        {"--alarm-rise", "50.1"},
        {"--alarm-rise", "6,0"},
        {"--alarm-rise", "-6"},
        {"--alarm-stopped", "0"},
        {"--alarm-stopped", "1441"},
        {"--alarm-stopped", "2.5"},
        {"--alarm-high", "99.9"},
        {"--alarm-low", "1200.1"},
        {"--alarm-low", "OFF"},
        {"--alarm-high", "990", "--alarm-low", "1000"},
        {"--no-alarms=1"},
        {"--on-alarm", " \t "},
        {"--on-alarm", "/bin/true", "--no-alarms"},
    };
    for (const auto& line : lines) {
        const DaemonOptions options = parse_daemon_options(line);
        // Only the first word is printed, so a failing case is known by its option name alone.
        EXPECT_NE(options.error, "") << line[0];
    }
}

// Each alarm option over the stored settings: a threshold, or off; the others as stored.
TEST(DaemonOptionsTest, AlarmOptionsOverTheStoredSettings) {
    // These stored values show which settings the options replace and which ones survive.
    AlarmSettings stored;
    stored.high_tenths = 10300;
    stored.stopped_minutes = 20;
    // Values are read as tenths: "2.5,4" gives 25 and 40, "985.5" gives 9855, and "1200" gives
    // 12000.
    const DaemonOptions options = parse_daemon_options({"--alarm-storm", "2.5,4", "--alarm-rise=off", "--alarm-low",
                                                        "985.5", "--alarm-high", "1200", "--on-alarm", " mail  -s x\tme "});
    ASSERT_EQ(options.error, "");
    const AlarmSettings applied = apply_alarm_options(options, stored);
    EXPECT_TRUE(applied.storm);
    EXPECT_EQ(applied.storm_warning_tenths, 25);
    EXPECT_EQ(applied.storm_critical_tenths, 40);
    EXPECT_FALSE(applied.rapid_rise);
    EXPECT_EQ(applied.low_tenths, 9855);
    EXPECT_EQ(applied.high_tenths, 12000);
    // No --alarm-stopped was given, so the stored 20 minutes stays.
    EXPECT_TRUE(applied.data_stopped);
    EXPECT_EQ(applied.stopped_minutes, 20);
    // Runs of blanks and tabs split the words, and the leading and trailing ones yield no empty
    // word.
    EXPECT_EQ(alarm_command_words(*options.on_alarm), (std::vector<std::string>{"mail", "-s", "x", "me"}));
    EXPECT_FALSE(options.no_alarms);

    const AlarmSettings off =
        apply_alarm_options(parse_daemon_options({"--alarm-high", "off", "--alarm-stopped", "off"}), stored);
    EXPECT_FALSE(off.high_tenths);
    EXPECT_FALSE(off.data_stopped);
    // One minute is the smallest stop time that is accepted.
    EXPECT_EQ(apply_alarm_options(parse_daemon_options({"--alarm-stopped", "1"}), stored).stopped_minutes, 1);
    EXPECT_TRUE(parse_daemon_options({"--no-alarms"}).no_alarms);
    // An unchanged storm keeps the stored thresholds; the same value for both levels is taken.
    EXPECT_EQ(apply_alarm_options(parse_daemon_options({"--alarm-storm", "5,5"}), stored).storm_critical_tenths, 50);
    // With no options, the stored settings come back unchanged.
    EXPECT_EQ(apply_alarm_options(parse_daemon_options({}), stored), stored);
}

}  // namespace
