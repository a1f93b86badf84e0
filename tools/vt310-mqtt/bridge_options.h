#pragma once
// What the bridge is told: the broker, the names it publishes under, and which instrument it
// follows, from the config file and then the command line (which wins). The password is read
// from a file named in either: a command line is visible to every user of the machine.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/config_file.h"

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
    int interval = 0;  // seconds between pressure publications at most; 0: every poll cycle
    std::string archive;  // the logger's archive; empty: where the program keeps it
    // Not options: how often the archive is read for the alarms and the tendency, and how
    // long after Home Assistant's "online" the discovery documents go again (none: a random
    // few seconds, so that many publishers do not answer at once). Tests shorten them.
    std::chrono::milliseconds archive_every{60000};
    std::optional<std::chrono::milliseconds> ha_status_delay;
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

// Applies the lines of a config file's `text` ("name = value", blank lines and # comments);
// an error text naming `file` and the line when one cannot be used.
std::string apply_bridge_config(BridgeOptions& options, std::string_view text, const std::string& file);

// Loads the password from options.password_file; an error text when it cannot be read.
std::string load_password(BridgeOptions& options);

// The most the bridge reads of its config file and of its password file: what a user writes
// there is a few lines, and anything larger is not one of them.
constexpr std::size_t CONFIG_FILE_LIMIT = 16384;
constexpr std::size_t PASSWORD_FILE_LIMIT = 4096;

extern const char* const BRIDGE_USAGE;
