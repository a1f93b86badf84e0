// The bridge's settings from its config file and command line, and what it says of bad ones.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_folder.h"
#include "tools/vt310-mqtt/bridge_options.h"

namespace {
// The fixture's config path lies in a fresh temporary folder, so the default config file is
// missing until a test writes it.
class BridgeOptionsTest : public ::testing::Test {
protected:
    // Every parse uses the fixture's file as the default config path.
    ParsedOptions parse(const std::vector<std::string>& args) { return parse_bridge_options(args, config); }
    // Opening the stream truncates the file, so each call replaces the whole config.
    void write_config(const std::string& text) { std::ofstream(config) << text; }
    TempFolder folder;
    std::string config = folder.file("mqtt.conf");
};

TEST_F(BridgeOptionsTest, DefaultsWithoutAConfigFile) {
    const ParsedOptions parsed = parse({});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.host, "localhost");
    EXPECT_EQ(parsed.options.port, 1883);
    EXPECT_EQ(parsed.options.prefix, "vt310");
    EXPECT_EQ(parsed.options.qos, 1);
    EXPECT_FALSE(parsed.options.ha_discovery);
    EXPECT_FALSE(parsed.options.serial.has_value());
}

TEST_F(BridgeOptionsTest, TheCommandLineWinsOverTheConfigFile) {
    // The file's spaces around names and values, its comment line and its blank line are all
    // passed over. cafile, interval and ha-discovery come from the file alone.
    write_config("# broker\n  host = broker.lan \nport=8883\nprefix = home/vt310\nha-discovery = yes\n\n"
                 "cafile = /etc/ssl/ca.pem\nqos = 2\ninterval = 30\n");
    const ParsedOptions parsed = parse({"--port", "1884", "--qos=0", "--serial", "4294967295", "--ha-prefix", "ha"});
    EXPECT_EQ(parsed.options.interval, 30);
    // 86400 seconds is the top of the interval's range.
    EXPECT_EQ(parse({"--interval", "86400"}).options.interval, 86400);
    // The longest topic is the prefix plus 41 bytes: 65494 + 41 = 65535 fits, while the case of
    // 65495 below reaches 65536.
    EXPECT_EQ(parse({"--prefix", std::string(65494, 'p')}).error, "");  // its longest topic has 65535 bytes
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.host, "broker.lan");
    EXPECT_EQ(parsed.options.port, 1884);
    EXPECT_EQ(parsed.options.qos, 0);
    EXPECT_EQ(parsed.options.prefix, "home/vt310");
    EXPECT_EQ(parsed.options.ca_file, "/etc/ssl/ca.pem");
    EXPECT_TRUE(parsed.options.ha_discovery);
    EXPECT_EQ(parsed.options.ha_prefix, "ha");
    EXPECT_EQ(parsed.options.serial, 4294967295u);
}

TEST_F(BridgeOptionsTest, BadOptionsAndConfigLinesAreNamed) {
    // Command-line errors stand alone. Config errors carry the file's path and the line number,
    // counted from 1.
    const struct { std::vector<std::string> args; std::string config; std::string error; } cases[] = {
        {{"--password", "x"}, "", "the password is never given on the command line: --password-file FILE"},
        {{"--port", "0"}, "", "port needs a number from 1 to 65535"},
        {{"--port", "18a3"}, "", "port needs a number from 1 to 65535"},
        {{"--qos", "3"}, "", "qos needs 0, 1 or 2"},
        {{"--prefix", "vt310/#"}, "", "prefix needs a topic without + or #, not starting or ending with /"},
        {{"--prefix", "vt310/"}, "", "prefix needs a topic without + or #, not starting or ending with /"},
        {{"--serial", "-1"}, "", "serial needs a number from 0 to 4294967295"},
        {{"--prefix", "vt310\xff"}, "", "prefix is not valid UTF-8"},
        {{"--prefix", "vt\x01" "310"}, "", "prefix holds a control character"},
        {{"--prefix", std::string(70000, 'p')}, "", "prefix is too long: its topics would have 70041 bytes, and MQTT allows 65535"},
        {{"--prefix", std::string(65495, 'p')}, "", "prefix is too long: its topics would have 65536 bytes, and MQTT allows 65535"},
        {{"--ha-prefix", std::string(65500, 'h')}, "", "ha-prefix is too long: its topics would have 65540 bytes, and MQTT allows 65535"},
        {{"--client-id", "bridge\xc3"}, "", "client-id is not valid UTF-8"},
        {{"--user", "anna\x7f"}, "", "user holds a control character"},
        {{"--interval", "-1"}, "", "interval needs a number of seconds from 0 to 86400"},
        {{"--interval", "1.5"}, "", "interval needs a number of seconds from 0 to 86400"},
        {{}, "interval = 86401\n", "MQTT.CONF:1: interval needs a number of seconds from 0 to 86400"},
        {{}, std::string("# fine\nhost = a\0b\n", 18), "MQTT.CONF:2: a NUL byte"},
        {{}, "prefix = vt\x1b[2J\n", "MQTT.CONF:1: prefix holds a control character"},
        {{"--colour", "red"}, "", "unknown option --colour"},
        {{"--host"}, "", "--host needs a value"},
        {{"broker.lan"}, "", "unexpected argument broker.lan"},
        {{}, "host = a\nport 1883\n", "MQTT.CONF:2: expected name = value"},
        {{}, "password = s3cret\n", "MQTT.CONF:1: the password is read from a file: password-file FILE"},
        {{}, "ha-discovery = maybe\n", "MQTT.CONF:1: ha-discovery needs yes or no"},
        {{}, "colour = red\n", "MQTT.CONF:1: unknown setting colour"},
    };
    for (const auto& c : cases) {
        write_config(c.config);
        std::string expected = c.error;
        // MQTT.CONF, 9 characters, stands in the table for the fixture's real config path.
        if (const auto at = expected.find("MQTT.CONF"); at != std::string::npos) expected.replace(at, 9, config);
        EXPECT_EQ(parse(c.args).error, expected) << testing::PrintToString(c.args) << c.config;
    }
}

TEST_F(BridgeOptionsTest, ANamedConfigFileMustExistTheDefaultOneNeedNot) {
    EXPECT_EQ(parse({}).error, "");
    const std::string missing = folder.file("missing.conf");
    // A config file named on the command line must exist, and the error carries the system's own
    // message. The --config=FILE form works too.
    EXPECT_EQ(parse({"--config", missing}).error, "cannot read " + missing + ": No such file or directory");
    std::ofstream(missing) << "port = 1999\n";
    EXPECT_EQ(parse({"--config=" + missing}).options.port, 1999);
}

// Nothing but a small regular file is read, and nothing waits: a FIFO has no writer, a
// device never ends.
TEST_F(BridgeOptionsTest, TheConfigAndPasswordFilesAreSmallRegularFilesReadWithoutWaiting) {
    const std::string fifo = folder.file("fifo"), big = folder.file("big.conf");
    // The FIFO has no writer, so a plain blocking read of it would never return.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Two bytes more than CONFIG_FILE_LIMIT, so the file is too long both as config and as a
    // password file. The two messages give 16384 and 4096 bytes.
    std::ofstream(big) << "# " << std::string(CONFIG_FILE_LIMIT, '-') << "\nport = 1999\n";
    const struct { std::string file, why, password_why; } cases[] = {
        {"/dev/zero", "it is a device", "it is a device"},
        {fifo, "it is a FIFO", "it is a FIFO"},
        {folder.path().string(), "it is a folder", "it is a folder"},
        {big, "it is longer than 16384 bytes", "it is longer than 4096 bytes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse({"--config", c.file}).error, "cannot read " + c.file + ": " + c.why);
        BridgeOptions options;
        options.password_file = c.file;
        EXPECT_EQ(load_password(options), "cannot read the password file " + c.file + ": " + c.password_why);
    }
    // The default config file too: only a missing one is passed over.
    std::filesystem::create_directory(config);
    EXPECT_EQ(parse({}).error, "cannot read " + config + ": it is a folder");
}

TEST_F(BridgeOptionsTest, ThePasswordIsTheFirstLineOfItsFile) {
    BridgeOptions options;
    // With no file named, nothing is read and there is no error.
    EXPECT_EQ(load_password(options), "");  // no file named: no password
    options.password_file = folder.file("password");
    EXPECT_EQ(load_password(options), "cannot read the password file " + options.password_file + ": No such file or directory");
    std::ofstream(options.password_file) << "s3cret pass\r\nsecond line\n";
    EXPECT_EQ(load_password(options), "");
    // Only the first line is kept, without its CR LF; the space inside it stays.
    EXPECT_EQ(options.password, "s3cret pass");
}
}  // namespace
