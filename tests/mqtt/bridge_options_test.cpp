// The bridge's settings from its config file and command line, and what it says of bad ones.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_folder.h"
#include "tools/vt310-mqtt/bridge_options.h"

namespace {
class BridgeOptionsTest : public ::testing::Test {
protected:
    ParsedOptions parse(const std::vector<std::string>& args) { return parse_bridge_options(args, config); }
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
    write_config("# broker\n  host = broker.lan \nport=8883\nprefix = home/vt310\nha-discovery = yes\n\n"
                 "cafile = /etc/ssl/ca.pem\nqos = 2\n");
    const ParsedOptions parsed = parse({"--port", "1884", "--qos=0", "--serial", "4294967295", "--ha-prefix", "ha"});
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
    const struct { std::vector<std::string> args; const char* config; std::string error; } cases[] = {
        {{"--password", "x"}, "", "the password is never given on the command line: --password-file FILE"},
        {{"--port", "0"}, "", "port needs a number from 1 to 65535"},
        {{"--port", "18a3"}, "", "port needs a number from 1 to 65535"},
        {{"--qos", "3"}, "", "qos needs 0, 1 or 2"},
        {{"--prefix", "vt310/#"}, "", "prefix needs a topic without + or #, not starting or ending with /"},
        {{"--prefix", "vt310/"}, "", "prefix needs a topic without + or #, not starting or ending with /"},
        {{"--serial", "-1"}, "", "serial needs a number from 0 to 4294967295"},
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
        if (const auto at = expected.find("MQTT.CONF"); at != std::string::npos) expected.replace(at, 9, config);
        EXPECT_EQ(parse(c.args).error, expected) << testing::PrintToString(c.args) << c.config;
    }
}

TEST_F(BridgeOptionsTest, ANamedConfigFileMustExistTheDefaultOneNeedNot) {
    EXPECT_EQ(parse({}).error, "");
    const std::string missing = folder.file("missing.conf");
    EXPECT_EQ(parse({"--config", missing}).error, "cannot read " + missing + ": No such file or directory");
    std::ofstream(missing) << "port = 1999\n";
    EXPECT_EQ(parse({"--config=" + missing}).options.port, 1999);
}

TEST_F(BridgeOptionsTest, ThePasswordIsTheFirstLineOfItsFile) {
    BridgeOptions options;
    EXPECT_EQ(load_password(options), "");  // no file named: no password
    options.password_file = folder.file("password");
    EXPECT_EQ(load_password(options), "cannot read the password file " + options.password_file + ": No such file or directory");
    std::ofstream(options.password_file) << "s3cret pass\r\nsecond line\n";
    EXPECT_EQ(load_password(options), "");
    EXPECT_EQ(options.password, "s3cret pass");
}
}  // namespace
