// vt310-mqtt: publishes the reading of the VT-310 program to an MQTT broker. See --help and
// docs/mqtt.md.
#include <mosquitto.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ipc/dde_places.h"
#include "platform/stop_signals.h"
#include "state/program_start.h"
#include "tools/vt310-mqtt/bridge.h"
#include "tools/vt310-mqtt/bridge_options.h"

namespace {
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
    // The tests' seams: how often the archive is read, and how long after Home Assistant's
    // "online" the discovery documents go again (0: at once), in milliseconds.
    if (const auto every = milliseconds_from_environment("VT310_MQTT_ARCHIVE_EVERY_MS", 1)) parsed.options.archive_every = *every;
    parsed.options.ha_status_delay = milliseconds_from_environment("VT310_MQTT_HA_DELAY_MS", 0);

    const int stop_pipe = open_stop_pipe();
    if (stop_pipe < 0) return BRIDGE_FAILED;

    mosquitto_lib_init();
    int code;
    {
        Bridge bridge(std::move(parsed.options), dde_folder(), stdout);
        const std::string error = bridge.prepare();
        code = error.empty() ? bridge.run(stop_pipe) : bad_options(error);
    }
    mosquitto_lib_cleanup();
    return code;
}
