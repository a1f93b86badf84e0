#pragma once
// The bridge as the user starts it: its own process, its output in a file the test reads.

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

class BridgeProcess {
public:
    explicit BridgeProcess(std::string output_file) : output_file_(std::move(output_file)) {}
    ~BridgeProcess() { stop(); }
    BridgeProcess(const BridgeProcess&) = delete;
    BridgeProcess& operator=(const BridgeProcess&) = delete;

    bool start(std::vector<std::string> args) {
        args.insert(args.begin(), VT310_MQTT_TOOL);
        pid_ = spawn_process(std::move(args), output_file_);
        return pid_ > 0;
    }
    // The exit code once the bridge has ended by itself.
    std::optional<int> ended() {
        if (pid_ > 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
            pid_ = -1;
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return code_;
    }
    // Stops it as its service manager would; its exit code.
    int stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return code_.value_or(-1);
    }
    pid_t pid() const { return pid_; }
    std::string output() const {
        std::ifstream file(output_file_);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

private:
    std::string output_file_;
    pid_t pid_ = -1;
    std::optional<int> code_;
};
