// vt310-web: serves the VT-310 program's reading and archive as a web page. See --help and
// docs/web.md.
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string.h>  // sigabbrev_np
#include <vector>

#include "archive/archive_place.h"
#include "ipc/dde_places.h"
#include "platform/stop_signals.h"
#include "state/program_start.h"
#include "tools/vt310-web/archive_worker.h"
#include "tools/vt310-web/live_follower.h"
#include "tools/vt310-web/web_options.h"
#include "tools/vt310-web/web_server.h"

namespace {
int bad_options(const std::string& why) {
    std::fprintf(stderr, "vt310-web: %s\n(vt310-web --help tells the options)\n", why.c_str());
    return WEB_BAD_OPTIONS;
}

// Each connection is a descriptor: the default soft limit (1024) would cap them below what
// the server's own limit allows.
void raise_descriptor_limit() {
    rlimit limit = {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t wanted = 4096;
    if (limit.rlim_cur >= wanted) return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
}
}  // namespace

int main(int argc, char** argv) {
    start_program("vt310-web");
    ParsedWebOptions parsed = parse_web_options({argv + 1, argv + argc}, default_web_config_path());
    if (parsed.help) {
        std::fputs(WEB_USAGE, stdout);
        return WEB_STOPPED;
    }
    if (!parsed.error.empty()) return bad_options(parsed.error);

    const int stop_pipe = open_stop_pipe();
    if (stop_pipe < 0) return WEB_FAILED;
    raise_descriptor_limit();

    // The tests' seams: how long a client may take to send its headers, how long a query waits
    // for the archive and how often the archive's weather is read, in milliseconds; none is 0.
    const auto milliseconds_from = [](const char* name) { return milliseconds_from_environment(name, 1); };
    ServerLimits limits;
    if (const auto time = milliseconds_from("VT310_WEB_HEADER_TIME_MS")) limits.header_time = *time;
    if (const auto wait = milliseconds_from("VT310_WEB_ARCHIVE_WAIT_MS")) limits.archive_wait = *wait;
    // A count, read as the others: the cap on connections, lowered so a test need not open a thousand.
    if (const auto cap = milliseconds_from("VT310_WEB_CONNECTIONS")) limits.connections = static_cast<std::size_t>(cap->count());
    const auto weather_every = milliseconds_from("VT310_WEB_WEATHER_EVERY_MS").value_or(std::chrono::minutes(1));

    const WebOptions& options = parsed.options;
    auto state = std::make_shared<WebState>();
    int code = WEB_STOPPED;
    {
        ArchiveWorker archive(options.archive.empty() ? archive_path() : options.archive, state, weather_every);
        WebServer server(state, archive, limits, stdout, stderr);
        if (const std::string error = server.start(options.listen); !error.empty()) {
            std::fprintf(stderr, "vt310-web: %s\n", error.c_str());
            return WEB_FAILED;
        }
        {
            LiveFollower follower(dde_folder(), options.serial, *state,
                                  [&](std::optional<std::uint32_t> new_instrument) {
                                      if (new_instrument) archive.refresh_weather();
                                      server.reading_changed();
                                  },
                                  stdout);
            unsigned char signal_number = 0;
            for (;;) {
                pollfd fd{stop_pipe, POLLIN, 0};
                if (poll(&fd, 1, -1) > 0 && read(stop_pipe, &signal_number, 1) == 1) break;
            }
            const char* name = signal_number ? sigabbrev_np(signal_number) : nullptr;
            std::printf("%s\n", name ? (std::string("stopping on SIG") + name).c_str() : "stopping");
            std::fflush(stdout);
        }
    }
    return code;
}
