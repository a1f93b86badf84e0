#pragma once
// What the bridge is told: the broker, the names it publishes under, and which instrument it
// follows, from the config file and then the command line (which wins). The password is read
// from a file named in either: a command line is visible to every user of the machine.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct BridgeOptions {
    std::string host = "localhost";
    int port = 1883;
    std::string user;
    std::string password_file;
    std::string password;  // the first line of password_file, once it has been read
    std::string client_id;  // empty: "vt310-mqtt-" and the host name (and the serial, when given)
    std::string ca_file;    // set: the broker is reached over TLS and checked against this CA
    std::string prefix = "vt310";
    int qos = 1;
    bool ha_discovery = false;
    std::string ha_prefix = "homeassistant";
    std::optional<std::uint32_t> serial;  // follow only this instrument
};

struct ParsedOptions {
    BridgeOptions options;
    bool help = false;
    std::string error;  // set: the options or the config file cannot be used
};

// `default_config` is read when it exists and no --config names another file; a file named
// by --config must exist.
ParsedOptions parse_bridge_options(const std::vector<std::string>& args, const std::string& default_config);

// ${XDG_CONFIG_HOME:-~/.config}/vt310/mqtt.conf
std::string default_bridge_config_path();

// Loads the password from options.password_file; an error text when it cannot be read.
std::string load_password(BridgeOptions& options);

extern const char* const BRIDGE_USAGE;
