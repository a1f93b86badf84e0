// What vt310-web is told: the addresses it listens on, from the config file and the command
// line, and which of them only this machine reaches.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tools/vt310-web/web_options.h"

namespace {
// Each case is parsed, and a valid one must print back as exactly the text it came from, brackets
// and port included; loopback covers any 127.x.y.z, ::1 and the IPv4-mapped 127 form, while the
// wildcards and link-local do not.
TEST(WebOptions, ReadsListenAddressesAndKnowsTheLoopbackOnes) {
    struct Case {
        std::string text;
        bool valid;
        std::string host;
        int port;
        bool loopback;
    };
    // Refused: a host name, an unbracketed IPv6 address, a missing or empty port, 65536 past
    // sixteen bits, a signed or trailing-junk port, an unclosed bracket and an empty host; port 0
    // is accepted.
    const std::vector<Case> cases = {
        {"127.0.0.1:8310", true, "127.0.0.1", 8310, true},
        {"127.1.2.3:80", true, "127.1.2.3", 80, true},
        {"[::1]:8310", true, "::1", 8310, true},
        {"[::ffff:127.0.0.1]:1", true, "::ffff:127.0.0.1", 1, true},
        {"0.0.0.0:8310", true, "0.0.0.0", 8310, false},
        {"[::]:8310", true, "::", 8310, false},
        {"192.168.1.5:0", true, "192.168.1.5", 0, false},
        {"[fe80::1]:8310", true, "fe80::1", 8310, false},
        {"localhost:8310", false, "", 0, false},
        {"::1:8310", false, "", 0, false},
        {"127.0.0.1", false, "", 0, false},
        {"127.0.0.1:", false, "", 0, false},
        {"127.0.0.1:65536", false, "", 0, false},
        {"127.0.0.1:-1", false, "", 0, false},
        {"127.0.0.1:80x", false, "", 0, false},
        {"[::1:8310", false, "", 0, false},
        {":8310", false, "", 0, false},
    };
    for (const Case& each : cases) {
        const auto address = parse_listen_address(each.text);
        // A wrong validity ends the test here; for an invalid case the continue skips the field
        // checks, which need a parsed value.
        ASSERT_EQ(address.has_value(), each.valid) << each.text;
        if (!address) continue;
        EXPECT_EQ(address->host, each.host) << each.text;
        EXPECT_EQ(address->port, each.port) << each.text;
        EXPECT_EQ(is_loopback(*address), each.loopback) << each.text;
        EXPECT_EQ(address->text(), each.text);
    }
}

TEST(WebOptions, ListensOnlyOnLoopbackUnlessTold) {
    // No arguments and an empty config path give the defaults: two loopback addresses on port
    // 8310, IPv4 first.
    const ParsedWebOptions parsed = parse_web_options({}, "");
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    ASSERT_EQ(parsed.options.listen.size(), 2u);
    for (const ListenAddress& address : parsed.options.listen) {
        EXPECT_TRUE(is_loopback(address)) << address.text();
        EXPECT_EQ(address.port, 8310);
    }
    EXPECT_EQ(parsed.options.listen[0].text(), "127.0.0.1:8310");
    EXPECT_EQ(parsed.options.listen[1].text(), "[::1]:8310");
}

// The file's addresses are kept, unless the command line names its own, which replace them
// all; a bad line is named by its file and number.
TEST(WebOptions, TheCommandLineReplacesTheConfigFilesAddresses) {
    TempFolder folder;
    const std::string config = folder.file("web.conf");
    // A comment line and a serial line sit among the listen lines; the two listen lines are kept
    // in file order.
    std::ofstream(config) << "# the LAN\nlisten = 0.0.0.0:8310\nlisten = [::]:8310\nserial = 42\n";
    ParsedWebOptions parsed = parse_web_options({}, config);
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    ASSERT_EQ(parsed.options.listen.size(), 2u);
    EXPECT_EQ(parsed.options.listen[1].text(), "[::]:8310");
    EXPECT_EQ(parsed.options.serial, 42u);

    // The spaced and the = forms of --listen both count, and together they replace the file's two
    // addresses rather than join them, so the count stays two.
    parsed = parse_web_options({"--listen", "127.0.0.1:9000", "--listen=[::1]:9000"}, config);
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    ASSERT_EQ(parsed.options.listen.size(), 2u);
    EXPECT_EQ(parsed.options.listen[0].text(), "127.0.0.1:9000");
    EXPECT_EQ(parsed.options.listen[1].text(), "[::1]:9000");

    // The second line is no address, so the error must begin with the path and ":2:", its line
    // number; rfind at 0 tests that prefix.
    std::ofstream(config) << "listen = 0.0.0.0:8310\nlisten = everywhere\n";
    EXPECT_EQ(parse_web_options({}, config).error.rfind(config + ":2: listen needs", 0), 0u)
        << parse_web_options({}, config).error;
    // A default file that is not there is no error; a file named that is not there is.
    EXPECT_TRUE(parse_web_options({}, folder.file("none.conf")).error.empty());
    // A --config that names a missing file is refused, unlike the same missing file passed as the
    // default path just above.
    EXPECT_FALSE(parse_web_options({"--config", folder.file("none.conf")}, "").error.empty());
    // A zero serial is refused, --port is refused, and a trailing --listen with nothing after it
    // is an error.
    EXPECT_FALSE(parse_web_options({"--serial", "0"}, "").error.empty());
    EXPECT_FALSE(parse_web_options({"--port", "80"}, "").error.empty());
    EXPECT_FALSE(parse_web_options({"--listen"}, "").error.empty());
}
}  // namespace
