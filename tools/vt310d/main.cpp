// vt310d: the VT-310 logger without windows, for a machine nobody logs in to. See --help and
// docs/vt310d.md.
#include <signal.h>
#include <sys/signalfd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "state/program_start.h"
#include "tools/vt310d/daemon_options.h"
#include "tools/vt310d/logger.h"

int main(int argc, char** argv) {
    start_program("vt310d");
    const DaemonOptions options = parse_daemon_options({argv + 1, argv + argc});
    if (!options.error.empty()) {
        std::fprintf(stderr, "vt310d: %s\n(vt310d --help tells the options)\n", options.error.c_str());
        return DAEMON_BAD_OPTIONS;
    }
    if (options.help) {
        std::fputs(DAEMON_USAGE, stdout);
        return DAEMON_STOPPED;
    }
    if (options.version) {
        std::printf("vt310d %s\n", VT310_VERSION);
        return DAEMON_STOPPED;
    }

    // The closing signals are blocked before any thread starts, so every thread inherits the
    // mask and they arrive only as reads of the descriptor on the event loop.
    sigset_t closing;
    sigemptyset(&closing);
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&closing, number);
    const int signals = pthread_sigmask(SIG_BLOCK, &closing, nullptr) == 0 ? signalfd(-1, &closing, SFD_CLOEXEC) : -1;
    if (signals < 0) {
        std::fprintf(stderr, "vt310d: the closing signals cannot be watched: %s\n", std::strerror(errno));
        return DAEMON_START_FAILED;
    }
    // A client that goes away mid-write must not end the logger.
    signal(SIGPIPE, SIG_IGN);
    return run_logger(options, signals, stderr);
}
