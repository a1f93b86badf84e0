#pragma once
// What vt310-web is told: where it listens, which archive it reads and which instrument it
// follows, from the config file and then the command line (which wins).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// An address to listen on, as given ("127.0.0.1:8310", "[::1]:8310", "0.0.0.0:0").
struct ListenAddress {
    std::string host;  // the numeric address, without brackets
    int port = 8310;
    bool ipv6 = false;
    std::string text() const;  // as a user writes it back
};

struct WebOptions {
    // Empty: the loopback addresses of both families, so that nothing is readable from
    // another machine until the user says so.
    std::vector<ListenAddress> listen;
    std::string archive;  // the logger's archive; empty: where the program keeps it
    std::optional<std::uint32_t> serial;  // follow only this instrument
};

struct ParsedWebOptions {
    WebOptions options;
    bool help = false;
    std::string error;  // set: the options or the config file cannot be used
};

// `default_config` is read when it exists and no --config names another file; a file named
// by --config must exist. --listen on the command line replaces the config file's addresses.
ParsedWebOptions parse_web_options(const std::vector<std::string>& args, const std::string& default_config);

// ${XDG_CONFIG_HOME:-~/.config}/vt310/web.conf
std::string default_web_config_path();

// The numeric address and port of "ADDR:PORT" ("[v6]:PORT" for IPv6); none when it is not one.
std::optional<ListenAddress> parse_listen_address(const std::string& text);
// Whether only this machine reaches the address (127.0.0.0/8, ::1).
bool is_loopback(const ListenAddress& address);

// The addresses listened on when none is given.
std::vector<ListenAddress> default_listen_addresses();

enum WebExit {
    WEB_STOPPED = 0,
    WEB_FAILED = 1,  // no address could be listened on
    WEB_BAD_OPTIONS = 2,
};

extern const char* const WEB_USAGE;
