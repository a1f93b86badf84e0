#pragma once
// The test's side of stalling_disk_preload: a disk that stops answering under one folder of a
// program run as a process of its own. The environment for the child is set in this process
// (children spawned afterwards inherit it); stall() and release() may follow each other any
// number of times.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

class StallingDisk {
public:
    // Files under `stalled` stall; the FIFOs live in `control`, a folder of their own.
    StallingDisk(const std::filesystem::path& stalled, const std::filesystem::path& control)
        : gate_((control / "gate").string()) {
        const std::string stuck = (control / "stuck").string();
        ::mkfifo(stuck.c_str(), 0600);
        // Read and write: the open neither waits for a writer nor sees an end of file when
        // one goes.
        stuck_ = ::open(stuck.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ::setenv("LD_PRELOAD", STALLING_DISK_PRELOAD, 1);
        ::setenv("VT310_STALLED_FOLDER", std::filesystem::canonical(stalled).c_str(), 1);
        ::setenv("VT310_STALL_CONTROL", control.c_str(), 1);
        // A sanitized child checks that its runtime comes first; the preloaded library does.
        if (const char* options = ::getenv("ASAN_OPTIONS"))
            saved_asan_options_ = options;
        ::setenv("ASAN_OPTIONS", (saved_asan_options_.value_or("") + ":verify_asan_link_order=0").c_str(), 1);
    }
    ~StallingDisk() {
        release();
        if (stuck_ >= 0) ::close(stuck_);
        for (const char* name : {"LD_PRELOAD", "VT310_STALLED_FOLDER", "VT310_STALL_CONTROL"})
            ::unsetenv(name);
        if (saved_asan_options_) ::setenv("ASAN_OPTIONS", saved_asan_options_->c_str(), 1);
        else ::unsetenv("ASAN_OPTIONS");
    }
    StallingDisk(const StallingDisk&) = delete;
    StallingDisk& operator=(const StallingDisk&) = delete;

    bool ok() const { return stuck_ >= 0; }

    // From now on every write or sync of a file under the folder blocks.
    bool stall() {
        drain();
        return ::mkfifo(gate_.c_str(), 0600) == 0;
    }

    // The file of the next call that blocked since the last stall (a call on each file that
    // blocks is told), or nothing after `wait`.
    std::optional<std::string> wait_stuck(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        std::size_t end;
        while ((end = told_.find('\n')) == std::string::npos) {
            const auto left = std::max<std::chrono::milliseconds::rep>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                       .count());
            pollfd readable{stuck_, POLLIN, 0};
            if (::poll(&readable, 1, static_cast<int>(left)) <= 0) return std::nullopt;
            char lines[4096];
            const ssize_t n = ::read(stuck_, lines, sizeof lines);
            if (n > 0) told_.append(lines, static_cast<std::size_t>(n));
        }
        std::string file = told_.substr(0, end);
        told_.erase(0, end + 1);
        return file;
    }

    // The blocked calls go on, and later ones go through at once.
    void release() {
        // Opening for writing lets every open for reading waiting on the gate return; with
        // the gate gone, a call that saw it a moment ago finds nothing to wait on.
        const int opened = ::open(gate_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ::unlink(gate_.c_str());
        if (opened >= 0) ::close(opened);
    }

private:
    void drain() {
        char lines[4096];
        while (::read(stuck_, lines, sizeof lines) > 0) {
        }
        told_.clear();
    }

    std::string gate_;
    int stuck_ = -1;
    std::string told_;  // read from `stuck`, not yet returned
    std::optional<std::string> saved_asan_options_;
};
