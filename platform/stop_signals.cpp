/*
 * Turns the closing signals into bytes on a non-blocking pipe that a poll loop can watch, and
 * reads millisecond settings from the environment. open_stop_pipe fills the shared pipe before
 * installing the handler that writes to it.
 */
#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace {
int stop_pipe[2] = {-1, -1};

void on_stop_signal(int signal_number) {
    const auto byte = static_cast<unsigned char>(signal_number);
    // The result is dropped: a full pipe already holds a waiting byte, and a handler can do no
    // more.
    [[maybe_unused]] const auto written = write(stop_pipe[1], &byte, 1);
}
}  // namespace

int open_stop_pipe() {
    if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    struct sigaction stop = {};
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal_number, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return stop_pipe[0];
}

std::optional<std::chrono::milliseconds> milliseconds_from_environment(const char* name, long long least) {
    const char* text = std::getenv(name);
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    // A non-empty *end rejects trailing text, so "250ms" gives none and "250" with least 100 gives
    // 250 ms.
    if (*end || value < least) return std::nullopt;
    return std::chrono::milliseconds(value);
}
