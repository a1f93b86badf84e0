#pragma once
// What a tool that runs until it is told to stop sets up first: the closing signals turned
// into a byte to poll for beside its own descriptors, and the environment's seams by which
// its tests shorten its waits.

#include <chrono>
#include <optional>

// Makes SIGTERM, SIGINT and SIGHUP each write its number (one byte) to a pipe, and ignores
// SIGPIPE, so that a peer gone mid-write is an error to handle and not the end of the
// process; the pipe's read end (non-blocking), or -1 when no pipe could be made. Once per
// process, before any thread starts.
int open_stop_pipe();

// The environment variable `name` as a whole number of milliseconds, at least `least`; none
// when it is unset, empty, not a number or smaller.
std::optional<std::chrono::milliseconds> milliseconds_from_environment(const char* name, long long least);
