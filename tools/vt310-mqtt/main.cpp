// vt310-mqtt: publishes the reading of the VT-310 program to an MQTT broker. See --help and
// docs/mqtt.md.
#include <fcntl.h>
#include <mosquitto.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ipc/dde_places.h"
#include "state/program_start.h"
#include "tools/vt310-mqtt/bridge.h"
#include "tools/vt310-mqtt/bridge_options.h"

namespace {
int stop_pipe[2] = {-1, -1};

void on_stop_signal(int signal_number) {
    const auto byte = static_cast<unsigned char>(signal_number);
    [[maybe_unused]] const auto written = write(stop_pipe[1], &byte, 1);
}

// The tests' seams: how often the archive is read, and how long after Home Assistant's
// "online" the discovery documents go again, in milliseconds.
std::optional<std::chrono::milliseconds> milliseconds_from(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (*end || value < 0) return std::nullopt;
    return std::chrono::milliseconds(value);
}

int bad_options(const std::string& why) {
    std::fprintf(stderr, "vt310-mqtt: %s\n(vt310-mqtt --help tells the options)\n", why.c_str());
    return BRIDGE_BAD_OPTIONS;
}
}  // namespace

int main(int argc, char** argv) {
    start_program("vt310-mqtt");
    ParsedOptions parsed = parse_bridge_options({argv + 1, argv + argc}, default_bridge_config_path());
    if (parsed.help) {
        std::fputs(BRIDGE_USAGE, stdout);
        return BRIDGE_STOPPED;
    }
    if (!parsed.error.empty()) return bad_options(parsed.error);
    if (const std::string error = load_password(parsed.options); !error.empty()) return bad_options(error);
    if (const auto every = milliseconds_from("VT310_MQTT_ARCHIVE_EVERY_MS"); every && every->count() > 0)
        parsed.options.archive_every = *every;
    parsed.options.ha_status_delay = milliseconds_from("VT310_MQTT_HA_DELAY_MS");

    if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return BRIDGE_FAILED;
    struct sigaction stop = {};
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal_number, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);

    mosquitto_lib_init();
    int code;
    {
        Bridge bridge(std::move(parsed.options), dde_folder(), stdout);
        const std::string error = bridge.prepare();
        code = error.empty() ? bridge.run(stop_pipe[0]) : bad_options(error);
    }
    mosquitto_lib_cleanup();
    return code;
}
