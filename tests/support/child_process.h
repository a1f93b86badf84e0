#pragma once
// Starting a program of ours or a tool as its own process, for tests and benchmarks.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

// Starts `args` (the program's path first) with its output and errors appended to `output`,
// or sharing the caller's when it is empty; the child's pid, or -1.
inline pid_t spawn_process(std::vector<std::string> args, const std::string& output = {}) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

// A tool of ours as a user starts it: its own process, its output and errors in a file the
// test reads; stopped as its service manager would when the test is done with it.
class ToolProcess {
public:
    ToolProcess(std::string program, std::string output_file)
        : program_(std::move(program)), output_file_(std::move(output_file)) {}
    ~ToolProcess() { stop(); }
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    bool start(std::vector<std::string> args) {
        args.insert(args.begin(), program_);
        pid_ = spawn_process(std::move(args), output_file_);
        return pid_ > 0;
    }
    // The exit code (128 + the signal's number when a signal ended it) once it has ended.
    std::optional<int> ended() {
        if (pid_ > 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
            pid_ = -1;
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return code_;
    }
    // Sends SIGTERM; the exit code, or -1 when it took longer than `wait` (it is then killed,
    // so that a tool that does not stop fails its test instead of hanging it).
    int stop(std::chrono::milliseconds wait = std::chrono::seconds(30)) {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            const auto deadline = std::chrono::steady_clock::now() + wait;
            while (!ended() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!ended()) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
                code_ = -1;
            }
        }
        return code_.value_or(-1);
    }
    // Waits for the output to hold `text`; false after `wait` or when the tool has ended.
    bool wait_for(const std::string& text, std::chrono::milliseconds wait = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (output().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || ended()) return output().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    std::string output() const {
        std::ifstream file(output_file_);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    pid_t pid() const { return pid_; }

private:
    std::string program_;
    std::string output_file_;
    pid_t pid_ = -1;
    std::optional<int> code_;
};
