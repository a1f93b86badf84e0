#pragma once
// vt310d's run: the desktop program's core without its windows. The communication thread
// with its jobs and the log writer beside it, the publishing service on a poll loop on the
// calling thread, from the stored settings with the options laid over them; what a window
// would show goes to `err` as one line per change, and the service manager hears whether
// the link thread still makes progress.

#include <cstdio>

#include "tools/vt310d/daemon_options.h"

// Runs until a signal arrives on `signal_descriptor` (a signalfd of SIGTERM, SIGINT and
// SIGHUP, blocked in every thread), then ends in order: the service stopped, the workers
// joined, the log flushed and closed. An exit code of daemon_options.h.
int run_logger(const DaemonOptions& options, int signal_descriptor, std::FILE* err);
